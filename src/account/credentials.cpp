/*
 * Maps each account secret to one entry of the store, addressed by a service name and a user name.
 * Loading the refresh token falls back to the legacy service and moves what it finds by way of
 * save_refresh_token. The saved login is a single JSON object, so e-mail and password are written
 * and removed together. The class holds nothing but the shared store and takes no lock itself.
 */
#include "account/credentials.hpp"

#include "base/json_text.hpp"

namespace vt::account {

using platform::CredentialFault;

namespace {

// The store by the name it has on this system.
#ifdef _WIN32
constexpr std::string_view kStoreUnavailable = "Windows Credential Manager is unavailable";
constexpr std::string_view kSaveFailed = "Could not save the sign-in to Windows Credential Manager";
#else
constexpr std::string_view kStoreUnavailable = "The keyring (Secret Service) is unavailable";
constexpr std::string_view kSaveFailed = "Could not save the sign-in to the keyring";
#endif

}  // namespace

Credentials::Credentials(std::shared_ptr<platform::CredentialStore> store)
    : store_(std::move(store)) {}

std::optional<std::string> Credentials::load_refresh_token() {
  // A read that yields no value, whatever the cause, falls through to the legacy name.
  if (auto current = store_->read(kCredentialService, kRefreshTokenUser)) return *current;
  auto legacy = store_->read(kLegacyCredentialService, kRefreshTokenUser);
  if (!legacy) return std::nullopt;
  // The legacy entry goes only once the token is safe under the current name.
  if (save_refresh_token(*legacy)) {
    (void)store_->remove(kLegacyCredentialService, kRefreshTokenUser);
  }
  // Returned even when the move failed; the legacy entry is then still there, and the next call
  // tries again.
  return *legacy;
}

base::Status Credentials::save_refresh_token(std::string_view token) {
  auto written = store_->write(kCredentialService, kRefreshTokenUser, token);
  if (written) return base::ok();
  if (written.error() == CredentialFault::Unaddressable) {
    return base::fail(base::ErrorCode::Host, kStoreUnavailable);
  }
  return base::fail(base::ErrorCode::Host, kSaveFailed);
}

void Credentials::delete_refresh_token() {
  (void)store_->remove(kLegacyCredentialService, kRefreshTokenUser);
  (void)store_->remove(kCredentialService, kRefreshTokenUser);
}

std::optional<SavedLogin> Credentials::load_saved_login() {
  auto secret = store_->read(kCredentialService, kSavedLoginUser);
  if (!secret) return std::nullopt;
  // The false argument turns exceptions off: malformed text gives a discarded value, which the
  // object check below rejects.
  const auto value = nlohmann::json::parse(*secret, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto email = value.find("email");
  const auto password = value.find("password");
  if (email == value.end() || !email->is_string()) return std::nullopt;
  if (password == value.end() || !password->is_string()) return std::nullopt;
  return SavedLogin{email->get<std::string>(), password->get<std::string>()};
}

void Credentials::save_saved_login(std::string_view email, std::string_view password) {
  // Keeps insertion order, so the stored text begins with the e-mail; the test compares that text
  // exactly.
  nlohmann::ordered_json login;
  login["email"] = email;
  login["password"] = password;
  (void)store_->write(kCredentialService, kSavedLoginUser, base::json_text(login));
}

void Credentials::delete_saved_login() {
  (void)store_->remove(kCredentialService, kSavedLoginUser);
}

}  // namespace vt::account
