/*
 * Turns the two account settings into a checked configuration, keeps the signed-in session in a
 * mutex-guarded slot, and posts authentication requests to the hosted service. Settings pass from
 * account_settings through make_account_config into the client that new_account_client builds;
 * when the check refuses them the client still exists, but call_auth_endpoint answers that sign-in
 * is not configured. A reply outside 2xx goes through map_auth_error, which chooses the error code
 * and the message. The slot changes its session and its generation under one lock, so neither is
 * seen half updated.
 */
#include "account/account_client.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/json_text.hpp"
#include "base/trim.hpp"
#include "base/unicode_case.hpp"
#include "platform/env.hpp"

namespace vt::account {

namespace {

// The hosted project's values are not part of this source; a build without the
// settings answers that sign-in is not configured.
constexpr std::string_view kBuiltInBaseUrl = "https://YOUR_PROJECT_REF.supabase.co";
constexpr std::string_view kBuiltInPublishableKey = "YOUR_PUBLISHABLE_KEY";
// How the service marks the keys meant for servers only, which a client must not hold.
constexpr std::string_view kSecretKeyPrefix = "sb_secret_";

// Stands for every failure in which no reply head arrived; the cause that the HTTPS client gives
// is not passed on.
constexpr std::string_view kNetworkMessage =
    "Could not reach the sign-in service. Check your internet connection.";

}  // namespace

// Each setting falls back by itself, so a URL from the environment can be paired with the built-in
// key. Both built-in texts contain "YOUR_", which make_account_config refuses, so here sign-in
// needs both variables.
AccountSettings account_settings() {
  return {platform::env_nonempty("VT_ACCOUNT_URL").value_or(std::string(kBuiltInBaseUrl)),
          platform::env_nonempty("VT_ACCOUNT_KEY").value_or(std::string(kBuiltInPublishableKey))};
}

std::optional<AccountConfig> make_account_config(std::string_view base_url,
                                                 std::string_view publishable_key) {
  // Trimming has to come before the slash loop, since a space after the last slash would stop it
  // at once. The loop removes every trailing slash because call_auth_endpoint appends "/auth/v1/"
  // itself.
  std::string_view url = base::trim_unicode_space(base_url);
  while (url.ends_with('/')) url.remove_suffix(1);
  const std::string_view key = base::trim_unicode_space(publishable_key);
  if (url.find("YOUR_") != std::string_view::npos) return std::nullopt;
  if (key.find("YOUR_") != std::string_view::npos) return std::nullopt;
  if (url.size() < 8 || !url.starts_with("https://")) return std::nullopt;
  // The key was trimmed above, so one made of blanks is empty here, and leading blanks cannot hide
  // the secret prefix from starts_with.
  if (key.empty() || key.starts_with(kSecretKeyPrefix)) return std::nullopt;
  return AccountConfig{std::string(url), std::string(key)};
}

// Returns a copy made under the lock, so the caller can go on using it after another thread
// replaces or empties the slot.
std::optional<Session> SessionSlot::copy() const {
  std::lock_guard lock(mutex_);
  return session_;
}

std::uint64_t SessionSlot::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

// The comparison is strict: a session with exactly 60 seconds left is not fresh, and neither is an
// empty slot.
bool SessionSlot::is_fresh(std::chrono::steady_clock::time_point now) const {
  std::lock_guard lock(mutex_);
  return session_ && now + std::chrono::seconds(60) < session_->expires_at;
}

void SessionSlot::replace(Session session) {
  std::lock_guard lock(mutex_);
  session_ = std::move(session);
  ++generation_;
}

// The generation rises even when the slot was already empty, so a refresh that is out at that
// moment still sees that a sign-out came.
std::optional<Session> SessionSlot::take() {
  std::lock_guard lock(mutex_);
  ++generation_;
  return std::exchange(session_, std::nullopt);
}

// The parameters hide the members of the same names, so each std::move takes from the parameter.
// The configuration, HTTPS client and time limit are const members and stay fixed for the client's
// life.
AccountClient::AccountClient(std::optional<AccountConfig> config, platform::HttpsClient http_client,
                             std::shared_ptr<platform::CredentialStore> store,
                             std::chrono::milliseconds request_time_limit)
    : config(std::move(config)),
      http_client(std::move(http_client)),
      request_time_limit(request_time_limit),
      credentials(std::move(store)) {}

AccountClient new_account_client() {
  platform::HttpsClient http = platform::HttpsClient::from_environment();
  if (!http.usable()) {
    std::fputs("http client: the HTTPS client could not be set up\n", stderr);
    std::exit(101);
  }
  const AccountSettings settings = account_settings();
  // The client holds mutexes and can be neither copied nor moved. Returning the unnamed object
  // builds it directly in the caller's storage; a named local returned here would not compile.
  return AccountClient(make_account_config(settings.base_url, settings.publishable_key),
                       std::move(http), platform::default_credential_store());
}

platform::HttpHeaders service_headers(const AccountConfig& config,
                                      std::optional<std::string_view> bearer) {
  platform::HttpHeaders headers = {{"apikey", config.publishable_key}};
  if (bearer) headers.emplace_back("Authorization", "Bearer " + std::string(*bearer));
  return headers;
}

base::AppError not_configured_error() {
  return base::make_error(base::ErrorCode::AuthNotConfigured,
                          "Sign-in is not configured on this PC yet");
}

base::Result<AuthReply> call_auth_endpoint(const AccountClient& client, std::string_view path,
                                           const nlohmann::json& body,
                                           std::optional<std::string_view> bearer) {
  if (!client.config) return base::fail(not_configured_error());
  platform::HttpsRequest request;
  request.method = "POST";
  request.url = client.config->base_url + "/auth/v1/" + std::string(path);
  request.headers = service_headers(*client.config, bearer);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = base::json_text(body);
  request.time_limit = client.request_time_limit;

  // No reply head means there is no status to map, so this is the one failure that does not go
  // through map_auth_error.
  auto response = client.http_client.send(request);
  if (!response) return base::fail(base::ErrorCode::Network, kNetworkMessage);
  AuthReply reply;
  // With an incomplete body the value stays null and the text empty, but the status still decides
  // between success and error below.
  if (response->body_complete) {
    // The last argument turns parse exceptions off: text that is not JSON gives a discarded value,
    // which becomes null on the next line. Parsing comes before the body is moved into the reply.
    reply.value = nlohmann::json::parse(response->body, nullptr, false);
    if (reply.value.is_discarded()) reply.value = nullptr;
    reply.body = std::move(response->body);
  }
  // Success depends on the status alone. A 204 with an empty body is returned with a null value,
  // so callers must check the value before reading members from it.
  if (response->status >= 200 && response->status <= 299) return reply;
  return base::fail(map_auth_error(response->status, reply.value));
}

namespace {

// The first key that holds a string wins, even an empty string. A value of another type is passed
// over: {"error_description": 7, "msg": "From msg"} gives "From msg". A body that is not an object
// gives empty text.
std::string service_text(const nlohmann::json& body) {
  if (!body.is_object()) return "";
  for (const char* key : {"error_description", "msg", "message", "error"}) {
    const auto found = body.find(key);
    if (found != body.end() && found->is_string()) return found->get<std::string>();
  }
  return "";
}

std::optional<std::string> service_code(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto found = body.find("error_code");
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool says_invalid_login(std::string_view text) {
  return base::to_lower_case(text).find("invalid login") != std::string::npos;
}

}  // namespace

// The rules run from top to bottom and the first match returns, so their order is part of the
// result. Codes are compared exactly, including case, and a missing or non-string code counts as
// empty and matches none of them.
base::AppError map_auth_error(long status, const nlohmann::json& body) {
  const std::string text = service_text(body);
  const std::string code = service_code(body).value_or("");
  constexpr std::string_view kIncorrect = "Email or password is incorrect.";
  if (code == "invalid_credentials")
    return base::make_error(base::ErrorCode::InvalidCredentials, kIncorrect);
  // Catches replies that carry only text. It stands before the email_not_confirmed rule, so a 400
  // with that code and the message "Invalid login" is still reported as wrong credentials. With
  // status 401 the same text falls through and is shown as the service wrote it.
  if (status == 400 && says_invalid_login(text)) {
    return base::make_error(base::ErrorCode::InvalidCredentials, kIncorrect);
  }
  if (code == "email_not_confirmed") {
    return base::make_error(base::ErrorCode::EmailNotConfirmed,
                            "Confirm your email first, using the link we emailed you. Check your "
                            "spam folder too.");
  }
  if (code == "user_already_exists") {
    return base::make_error(base::ErrorCode::AuthFailed,
                            "An account with this email already exists. Try signing in.");
  }
  if (code == "weak_password") {
    return base::make_error_owned(base::ErrorCode::AuthFailed,
                                  "Choose a stronger password. " + text);
  }
  if (code == "over_request_rate_limit" || code == "over_email_send_rate_limit") {
    return base::make_error(base::ErrorCode::AuthFailed,
                            "Too many attempts. Wait a minute and try again.");
  }
  if (!text.empty()) return base::make_error(base::ErrorCode::AuthFailed, text);
  // Reached when the body gave no usable text, for example an HTML error page: a 502 then reads
  // "Sign-in service returned an error (502 Bad Gateway)."
  return base::make_error_owned(
      base::ErrorCode::AuthFailed,
      "Sign-in service returned an error (" + platform::http_status_text(status) + ").");
}

}  // namespace vt::account
