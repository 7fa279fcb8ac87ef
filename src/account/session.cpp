/*
 * Keeps the session slot in memory and the stored refresh token in step. require_session is the
 * way in and falls back on ensure_session, which trades the stored token for a new session.
 * refresh_lock is taken before token_lock; token_lock covers changes to the slot and the stored
 * token together, but is released during the network call. The slot's generation then shows
 * whether a sign-in or sign-out happened meanwhile.
 */
#include "account/session.hpp"

namespace vt::account {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::string> email_of(const nlohmann::json& user) {
  if (!user.is_object()) return std::nullopt;
  const auto email = user.find("email");
  if (email == user.end() || !email->is_string()) return std::nullopt;
  return email->get<std::string>();
}

// The lifetime counts from the moment the reply is handled, on a steady clock that changes to the
// system time do not move.
Session session_from(const TokenResponse& reply) {
  return {reply.access_token, email_of(reply.user), expiry_after(Clock::now(), reply.expires_in)};
}

base::Status please_sign_in() {
  return base::fail(base::ErrorCode::AuthRequired, "Please sign in");
}

// Saves the reply's refresh token, then holds its session; token_lock is held.
base::Status save_and_hold(AccountClient& client, const TokenResponse& reply) {
  if (auto saved = client.credentials.save_refresh_token(reply.refresh_token); !saved) {
    return saved;
  }
  client.session.replace(session_from(reply));
  return base::ok();
}

// A refresh that a sign-in or sign-out overtook leaves their outcome in place.
base::Status overtaken(const AccountClient& client) {
  // A sign-in leaves a fresh session and so succeeds; a sign-out leaves none.
  return session_is_fresh(client) ? base::ok() : please_sign_in();
}

}  // namespace

Clock::time_point expiry_after(Clock::time_point now, std::uint64_t seconds) {
  // Comparing with the room left avoids an overflow in the addition. With 100 s of room, 99 gives
  // now + 99 s, while 100 or more gives the last instant.
  const auto room =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
  if (seconds >= static_cast<std::uint64_t>(room.count())) return Clock::time_point::max();
  return now + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

bool session_is_fresh(const AccountClient& client) {
  return client.session.is_fresh(Clock::now());
}

base::Status store_session(AccountClient& client, TokenResponse reply) {
  std::lock_guard tokens(client.token_lock);
  return save_and_hold(client, reply);
}

AuthState current_auth_state(const AccountClient& client) {
  const auto session = client.session.copy();
  return {client.config.has_value(), session.has_value(), session ? session->email : std::nullopt};
}

nlohmann::ordered_json auth_state_to_json(const AuthState& state) {
  nlohmann::ordered_json out = {{"configured", state.configured}, {"signedIn", state.signed_in}};
  if (state.email) out["email"] = *state.email;
  return out;
}

base::Status ensure_session(AccountClient& client) {
  std::lock_guard refresh(client.refresh_lock);
  // Checked again under the lock: a caller that waited behind another refresh finds its result and
  // sends nothing.
  if (session_is_fresh(client)) return base::ok();

  std::uint64_t generation = 0;
  std::optional<std::string> token;
  {
    // Token and generation are read under one lock so that they belong to the same sign-in.
    std::lock_guard tokens(client.token_lock);
    generation = client.session.generation();
    token = client.credentials.load_refresh_token();
  }
  if (!token) return please_sign_in();

  auto reply =
      call_auth_endpoint(client, "token?grant_type=refresh_token", {{"refresh_token", *token}});
  token.reset();
  if (reply) {
    auto decoded = decode_token_response(reply->body);
    if (!decoded) return base::fail(base::ErrorCode::AuthFailed, "Unexpected sign-in response");
    std::lock_guard tokens(client.token_lock);
    if (client.session.generation() != generation) return overtaken(client);
    return save_and_hold(client, *decoded);
  }
  // An unreachable service says nothing about the token, so it is kept. Any other error counts as
  // a refusal below.
  if (reply.error().code == base::ErrorCode::Network) return base::fail(std::move(reply.error()));

  std::lock_guard tokens(client.token_lock);
  // The refusal concerns the token that was sent; a newer sign-in may have stored another, which
  // must not be deleted.
  if (client.session.generation() != generation) return overtaken(client);
  client.credentials.delete_refresh_token();
  client.session.take();
  return base::fail(base::ErrorCode::AuthRequired, "Your sign-in expired. Please sign in again.");
}

base::Status require_session(AccountClient& client) {
  if (!client.config) return base::fail(not_configured_error());
  if (session_is_fresh(client)) return base::ok();
  return ensure_session(client);
}

std::optional<Session> end_session(AccountClient& client) {
  std::lock_guard tokens(client.token_lock);
  auto session = client.session.take();
  client.credentials.delete_refresh_token();
  return session;
}

}  // namespace vt::account
