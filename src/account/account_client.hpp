// The client of the hosted account service: its configuration, the one HTTPS client
// of every account and data request, the in-memory session slot, the locks that order
// refreshes and sign-outs, and the authentication requests (paths under "/auth/v1/").
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "account/credentials.hpp"
#include "base/error.hpp"
#include "platform/credential_store.hpp"
#include "platform/https_client.hpp"

namespace vt::account {

struct AccountConfig {
  std::string base_url;  // begins with "https://", no trailing "/"
  std::string publishable_key;
};

// The two settings, from VT_ACCOUNT_URL and VT_ACCOUNT_KEY, or the built-in values.
struct AccountSettings {
  std::string base_url;
  std::string publishable_key;
};
AccountSettings account_settings();

// The configuration the settings give, or none when sign-in is not configured (a
// placeholder, a URL that is not https, an empty key or a server-side secret key).
std::optional<AccountConfig> make_account_config(std::string_view base_url,
                                                 std::string_view publishable_key);

// The signed-in state. The refresh token is never held in memory.
struct Session {
  std::string access_token;
  std::optional<std::string> email;
  std::chrono::steady_clock::time_point expires_at;
};

// The session slot: locked only to test, copy, replace or empty it. Its generation
// counts every change, so that a refresh can tell that a sign-in or sign-out came
// while its request was out, and leave their outcome alone.
class SessionSlot {
 public:
  std::optional<Session> copy() const;
  std::uint64_t generation() const;
  // A fresh session has more than 60 seconds to run at `now`.
  bool is_fresh(std::chrono::steady_clock::time_point now) const;
  void replace(Session session);
  // Empties the slot and gives back what it held.
  std::optional<Session> take();

 private:
  mutable std::mutex mutex_;
  std::optional<Session> session_;
  std::uint64_t generation_ = 0;
};

class AccountClient {
 public:
  AccountClient(std::optional<AccountConfig> config, platform::HttpsClient http_client,
                std::shared_ptr<platform::CredentialStore> store,
                std::chrono::milliseconds request_time_limit = std::chrono::seconds(20));

  const std::optional<AccountConfig> config;
  const platform::HttpsClient http_client;
  const std::chrono::milliseconds request_time_limit;  // from sending to the whole body
  SessionSlot session;
  // Held across one whole refresh, so a burst of gates makes one refresh request.
  std::mutex refresh_lock;
  // Held across reading or writing the stored refresh token together with the slot's
  // generation, never across a request: it orders refreshes against sign-outs.
  std::mutex token_lock;
  Credentials credentials;
};

// The application's client: settings from the environment, the HTTPS client's trust
// store from SSL_CERT_FILE, the platform's credential store. Ends the process with
// exit code 101 ("http client") when the HTTPS client cannot be set up.
AccountClient new_account_client();

// A reply of the authentication interface: its JSON value (null when the body is not
// JSON or could not be read) and the body as received, for decoders that check more
// than the value shows.
struct AuthReply {
  nlohmann::json value;
  std::string body;
};

// POSTs `body` to base_url + "/auth/v1/" + path. A 2xx reply is returned; any other
// status becomes map_auth_error's AppError; no reply head is NETWORK.
base::Result<AuthReply> call_auth_endpoint(const AccountClient& client, std::string_view path,
                                           const nlohmann::json& body,
                                           std::optional<std::string_view> bearer = std::nullopt);

// The answer of every account request while sign-in is not configured.
base::AppError not_configured_error();

// The AppError for an error reply of the authentication interface.
base::AppError map_auth_error(long status, const nlohmann::json& body);

// The request's header list with the publishable key, and the bearer when given.
platform::HttpHeaders service_headers(const AccountConfig& config,
                                      std::optional<std::string_view> bearer);

}  // namespace vt::account
