/*
 * Carries out the account actions by calling the auth endpoint and then bringing session, stored
 * token and saved login in line with the answer. Sign-in and sign-up share one path: the call,
 * decode_token_response() on the raw body, then store_session(). Sign-in touches the saved login
 * for `remember` only after the session is stored, so a failed save of the session leaves it
 * alone. Views are read back from the client with current_auth_state(), not built from the reply.
 */
#include "account/sign_in.hpp"

#include "account/token_response.hpp"
#include "base/trim.hpp"

namespace vt::account {

namespace {

using nlohmann::json;

bool same_address(std::string_view a, std::string_view b) {
  const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

base::Status as_status(base::Result<AuthReply> reply) {
  if (!reply) return base::fail(std::move(reply.error()));
  return base::ok();
}

}  // namespace

AuthState restore_and_report(AccountClient& client) {
  // A held session is left alone even when it is stale.
  if (client.config && !client.session.copy()) (void)ensure_session(client);
  return current_auth_state(client);
}

base::Result<AuthState> sign_in(AccountClient& client, std::string_view typed_email,
                                std::string_view typed_password, bool remember) {
  const std::string email(base::trim_unicode_space(typed_email));
  std::string password(typed_password);
  bool uses_saved_password = false;
  if (password.empty()) {
    const auto saved = client.credentials.load_saved_login();
    if (!saved || !same_address(saved->email, email)) {
      return base::fail(base::ErrorCode::AuthFailed, "Enter your password.");
    }
    password = saved->password;
    uses_saved_password = true;
  }

  auto reply = call_auth_endpoint(client, "token?grant_type=password",
                                  {{"email", email}, {"password", password}});
  if (!reply) {
    // Only a refusal of the saved password deletes it. A mistyped password or a network failure
    // leaves the saved login in place.
    if (uses_saved_password && reply.error().code == base::ErrorCode::InvalidCredentials) {
      client.credentials.delete_saved_login();
      return base::fail(base::ErrorCode::SavedLoginInvalid,
                        "The saved password no longer works. Enter your password.");
    }
    return base::fail(std::move(reply.error()));
  }
  // Decodes the raw body, because a value already parsed no longer shows that a key was given
  // twice.
  auto decoded = decode_token_response(reply->body);
  if (!decoded) return base::fail(base::ErrorCode::AuthFailed, "Unexpected sign-in response");
  if (auto stored = store_session(client, std::move(*decoded)); !stored) {
    return base::fail(std::move(stored.error()));
  }
  if (remember) {
    // `password` may be the saved one by now, so signing in with an empty field and `remember`
    // keeps the login.
    client.credentials.save_saved_login(email, password);
  } else {
    client.credentials.delete_saved_login();
  }
  return current_auth_state(client);
}

base::Result<bool> sign_up(AccountClient& client, std::string_view typed_email,
                           std::string_view password) {
  const std::string email(base::trim_unicode_space(typed_email));
  auto reply = call_auth_endpoint(client, "signup", {{"email", email}, {"password", password}});
  if (!reply) return base::fail(std::move(reply.error()));
  // Without an access token the account waits for its confirmation. A token reply that does not
  // decode is reported the same way, and no session is stored.
  if (!reply->value.is_object() || !reply->value.contains("access_token")) return true;
  auto decoded = decode_token_response(reply->body);
  if (!decoded) return true;
  if (auto stored = store_session(client, std::move(*decoded)); !stored) {
    return base::fail(std::move(stored.error()));
  }
  return false;
}

AuthState sign_out(AccountClient& client) {
  // end_session() hands back the session it removed, so its access token can still authorise the
  // logout call. With none held, nothing is sent.
  if (const auto session = end_session(client)) {
    (void)call_auth_endpoint(client, "logout", json::object(), session->access_token);
  }
  return current_auth_state(client);
}

base::Status resend_confirmation(AccountClient& client, std::string_view email) {
  return as_status(call_auth_endpoint(
      client, "resend", {{"email", base::trim_unicode_space(email)}, {"type", "signup"}}));
}

base::Status request_password_reset(AccountClient& client, std::string_view email) {
  return as_status(
      call_auth_endpoint(client, "recover", {{"email", base::trim_unicode_space(email)}}));
}

std::optional<std::string> saved_login_email(AccountClient& client) {
  auto saved = client.credentials.load_saved_login();
  if (!saved) return std::nullopt;
  return std::move(saved->email);
}

}  // namespace vt::account
