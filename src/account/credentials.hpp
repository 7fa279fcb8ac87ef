// The account's two secrets in the OS credential store: the refresh token, which keeps
// the user signed in across restarts, and the optional saved login. A refresh token
// left under the program's former service name is moved to the current one the first
// time it is read. Only saving the refresh token reports failures.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/credential_store.hpp"

namespace vt::account {

inline constexpr std::string_view kCredentialService = "Vellumtide";
inline constexpr std::string_view kLegacyCredentialService = "Ombrelune";
inline constexpr std::string_view kRefreshTokenUser = "supabase-refresh-token";
inline constexpr std::string_view kSavedLoginUser = "saved-login";

// The e-mail address and password of the last sign-in that asked to be remembered.
// The password never leaves the backend.
struct SavedLogin {
  std::string email;
  std::string password;
};

class Credentials {
 public:
  explicit Credentials(std::shared_ptr<platform::CredentialStore> store);

  // The current entry, else the legacy one (moved to the current name on the way).
  std::optional<std::string> load_refresh_token();
  base::Status save_refresh_token(std::string_view token);
  // Both names; failures, a missing entry included, are ignored.
  void delete_refresh_token();

  std::optional<SavedLogin> load_saved_login();
  void save_saved_login(std::string_view email, std::string_view password);
  void delete_saved_login();

 private:
  std::shared_ptr<platform::CredentialStore> store_;
};

}  // namespace vt::account
