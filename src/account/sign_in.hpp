// The work behind the account commands: sign-in with an optional saved login, sign-up,
// sign-out, the two account mails, and the account view at start. Addresses are used
// with white space trimmed at both ends; passwords exactly as typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/account_client.hpp"
#include "account/session.hpp"
#include "base/error.hpp"

namespace vt::account {

// Restores the session from the stored refresh token when none is held (failures
// ignored, their side effects kept), then gives the account view.
AuthState restore_and_report(AccountClient& client);

// An empty password uses the saved login's when it was saved for the same address
// (ASCII letters compared without case). `remember` saves the login that signed in,
// or deletes any saved login.
base::Result<AuthState> sign_in(AccountClient& client, std::string_view email,
                                std::string_view password, bool remember);

// Creates the account. True when the service e-mailed a confirmation link; false when
// it signed the new account in at once (the session is then held).
base::Result<bool> sign_up(AccountClient& client, std::string_view email,
                           std::string_view password);

// Forgets the session and the stored refresh token, then tells the service (its answer
// is ignored). The saved login stays. Never fails.
AuthState sign_out(AccountClient& client);

base::Status resend_confirmation(AccountClient& client, std::string_view email);
base::Status request_password_reset(AccountClient& client, std::string_view email);

// The saved login's address, for the sign-in form; the password never leaves.
std::optional<std::string> saved_login_email(AccountClient& client);

}  // namespace vt::account
