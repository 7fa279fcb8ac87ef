// The session gate and what surrounds it: storing a session from a token reply,
// renewing it with the stored refresh token, ending it, and the account view.
//
// Every device command and data request starts with
//
//     if (auto gate = account::require_session(env.state.account); !gate) return
//         base::fail(std::move(gate.error()));
//
// and returns the gate's AppError unchanged, before it touches the phone, a file or a
// prepared plan. A caller that then needs the access token copies it from the slot
// (client.session.copy()); a sign-out may have emptied it in between.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "account/account_client.hpp"
#include "account/token_response.hpp"
#include "base/error.hpp"

namespace vt::account {

// What the page is shown of the account.
struct AuthState {
  bool configured = false;
  bool signed_in = false;  // a session is held, fresh or not
  std::optional<std::string> email;
};

// True when a session is held with more than 60 seconds to run.
bool session_is_fresh(const AccountClient& client);

// Saves the reply's refresh token, then holds its session. A credential store that
// refuses the token leaves the slot as it was.
base::Status store_session(AccountClient& client, TokenResponse reply);

AuthState current_auth_state(const AccountClient& client);

// {"configured", "signedIn", then "email" when there is one}.
nlohmann::ordered_json auth_state_to_json(const AuthState& state);

// Renews the session with the stored refresh token unless another task just did.
// One refresh runs at a time. A refused refresh signs the user out; an unreachable
// service leaves everything as it was.
base::Status ensure_session(AccountClient& client);

// The session gate: succeeds at once with a fresh session, else refreshes. Fails with
// AUTH_NOT_CONFIGURED, AUTH_REQUIRED ("Please sign in" or "Your sign-in expired.
// Please sign in again."), NETWORK, AUTH_FAILED "Unexpected sign-in response" or the
// credential store's HOST error.
base::Status require_session(AccountClient& client);

// Forgets the session and deletes the stored refresh token, so that no refresh under
// way can sign the user in again; gives back the session that was held, for the
// logout request.
std::optional<Session> end_session(AccountClient& client);

// The instant `seconds` after `now`, or the clock's last instant when that is later.
std::chrono::steady_clock::time_point expiry_after(std::chrono::steady_clock::time_point now,
                                                   std::uint64_t seconds);

}  // namespace vt::account
