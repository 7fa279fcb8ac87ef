/*
 * Adds the account commands to the command table; each handler passes its arguments to an account
 * function and turns the result into JSON or an error. The handlers share the account client and
 * the prepared plans held in the application state. Those that replace or end the session on
 * request also clear the plans: sign-in and sign-up after they succeed, sign-out before it starts.
 */
#include "app/account_commands.hpp"

#include "account/sign_in.hpp"
#include "app/app_state.hpp"

namespace vt::app {

namespace {

using nlohmann::json;
// AuthState is a typed record: ordered, so its members keep their declared order.
using AuthStateResult = base::Result<nlohmann::ordered_json>;

account::AccountClient& client(CommandEnv& env) {
  return env.state.account;
}

// A new session may be another account's, and a session can end without sign-out
// (a refused refresh empties it), so plans prepared before it must not survive it.
void forget_previous_sessions_plans(CommandEnv& env) {
  planning::clear_prepared_plans(env.state.plans);
}

// Success becomes JSON null, as these commands have nothing to tell but a failure.
base::Result<json> null_or_error(base::Status status) {
  if (!status) return base::fail(std::move(status.error()));
  return json();
}

}  // namespace

void add_account_commands(std::vector<Command>& table) {
  table.push_back({"auth_saved_login",
                   CommandMode::Sync,
                   {},
                   [](CommandEnv& env, const CommandArgs&) -> base::Result<json> {
                     // The page gets null when no login is saved.
                     auto email = account::saved_login_email(client(env));
                     return email ? json(*email) : json();
                   }});
  // Asking for the state can itself start a refresh, when a configured client holds no session. If
  // that fails, the page sees it only in the view, not as an error.
  table.push_back({"auth_state",
                   CommandMode::Task,
                   {},
                   [](CommandEnv& env, const CommandArgs&) -> AuthStateResult {
                     return account::auth_state_to_json(account::restore_and_report(client(env)));
                   }});
  table.push_back(
      {"auth_sign_in",
       CommandMode::Task,
       {{"email", ArgType::String}, {"password", ArgType::String}, {"remember", ArgType::Boolean}},
       [](CommandEnv& env, const CommandArgs& args) -> AuthStateResult {
         auto state = account::sign_in(client(env), args.string("email"), args.string("password"),
                                       args.boolean("remember"));
         if (!state) return base::fail(std::move(state.error()));
         // Reached only once the new session is stored, so a refused sign-in keeps the plans of
         // the session still held. Signing in again to the same account clears them as well.
         forget_previous_sessions_plans(env);
         return account::auth_state_to_json(*state);
       }});
  table.push_back({"auth_sign_up",
                   CommandMode::Task,
                   {{"email", ArgType::String}, {"password", ArgType::String}},
                   [](CommandEnv& env, const CommandArgs& args) -> base::Result<json> {
                     auto confirmation = account::sign_up(client(env), args.string("email"),
                                                          args.string("password"));
                     if (!confirmation) return base::fail(std::move(confirmation.error()));
                     // False means that sign_up() has stored a session. While a confirmation is
                     // pending, the earlier session stays and so do its plans.
                     if (!*confirmation) forget_previous_sessions_plans(env);
                     return json{{"confirmationRequired", *confirmation}};
                   }});
  table.push_back({"auth_sign_out",
                   CommandMode::Task,
                   {},
                   [](CommandEnv& env, const CommandArgs&) -> AuthStateResult {
                     // First, so that no preview prepared under this account survives it.
                     planning::clear_prepared_plans(env.state.plans);
                     // sign_out() returns a plain view, so there is no error to pass on, even if
                     // the service never answered.
                     return account::auth_state_to_json(account::sign_out(client(env)));
                   }});
  // This command and the next take the address from the page, not from the session, so they need
  // no sign-in. They leave session and plans as they are.
  table.push_back({"auth_request_password_reset",
                   CommandMode::Task,
                   {{"email", ArgType::String}},
                   [](CommandEnv& env, const CommandArgs& args) -> base::Result<json> {
                     return null_or_error(
                         account::request_password_reset(client(env), args.string("email")));
                   }});
  table.push_back({"auth_resend_confirmation",
                   CommandMode::Task,
                   {{"email", ArgType::String}},
                   [](CommandEnv& env, const CommandArgs& args) -> base::Result<json> {
                     return null_or_error(
                         account::resend_confirmation(client(env), args.string("email")));
                   }});
}

}  // namespace vt::app
