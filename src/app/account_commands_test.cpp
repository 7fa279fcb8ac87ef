#include "app/account_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "../../tests/support/account_standin.hpp"
#include "app/app_state.hpp"

namespace vt::app {
namespace {

// The command environment needs a sink, but these tests look only at answers and plans.
class NullEvents : public EventSink {
 public:
  void emit(std::string_view, nlohmann::json) override {}
};

TEST(AccountCommands, SignOutDropsEveryPreparedPlanAndNeverFails) {
  ::setenv("VT_CREDENTIAL_STORE", "memory", 1);
  AppState state;
  NullEvents events;
  CommandEnv env{state, events};
  // Stored directly and with no sign-in before it, so the test shows that sign-out clears plans
  // even when there is no session to end.
  const auto token = planning::store_prepared_plan(state.plans, {}, "udid", false);
  ASSERT_TRUE(token);
  std::vector<Command> table;
  add_account_commands(table);
  const auto sign_out = std::find_if(table.begin(), table.end(),
                                     [](const Command& c) { return c.name == "auth_sign_out"; });
  ASSERT_NE(sign_out, table.end());
  const auto answer = sign_out->body(env, CommandArgs({}));
  ASSERT_TRUE(answer);
  EXPECT_FALSE(nlohmann::json::parse(answer->text)["signedIn"].get<bool>());
  EXPECT_FALSE(state.plans.take(*token));
}

// Throws instead of returning null, so callers can use the result at once and a misspelt name
// shows up in the failure. The reference points into the table, which must not grow while it is in
// use.
const Command& command_named(const std::vector<Command>& table, std::string_view name) {
  const auto found =
      std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
  if (found == table.end()) throw std::runtime_error("no command " + std::string(name));
  return *found;
}

// Every session stored, by a sign-in or by a sign-up that signs in at once, may be
// another account's: the plans prepared before it are dropped, whether or not the
// last session ended by signing out.
TEST(AccountCommands, APlanDoesNotOutliveTheSessionItWasPreparedUnder) {
  vt::testing::AccountStandin standin;
  standin.control("user", {{"email", "first@example.com"}, {"password", "pw-first"}});
  standin.control("user", {{"email", "second@example.com"}, {"password", "pw-second"}});
  ::setenv("VT_ACCOUNT_URL", standin.url().c_str(), 1);
  ::setenv("VT_ACCOUNT_KEY", standin.key().c_str(), 1);
  ::setenv("SSL_CERT_FILE", standin.ca_file().c_str(), 1);
  ::setenv("VT_CREDENTIAL_STORE", "memory", 1);
  AppState state;
  NullEvents events;
  CommandEnv env{state, events};
  std::vector<Command> table;
  add_account_commands(table);
  const auto sign_in = [&](const char* email, const char* password) {
    return command_named(table, "auth_sign_in")
        .body(env, CommandArgs({{"email", email}, {"password", password}, {"remember", false}}));
  };
  // Gives the first case a session to replace.
  ASSERT_TRUE(sign_in("first@example.com", "pw-first"));

  // The cases run in order on one application state, so each starts from the session the last one
  // left. The refused sign-in negates its result, because there the call counts as successful when
  // the command fails.
  const struct {
    const char* name;
    std::function<bool()> call;  // whether the call succeeded
    bool plan_kept;
  } cases[] = {
      {"sign-in as another account",
       [&] { return sign_in("second@example.com", "pw-second").has_value(); }, false},
      {"sign-in again as the same account",
       [&] { return sign_in("second@example.com", "pw-second").has_value(); }, false},
      {"refused sign-in", [&] { return !sign_in("second@example.com", "wrong"); }, true},
      {"sign-up that waits for its confirmation mail",
       [&] {
         return command_named(table, "auth_sign_up")
             .body(env, CommandArgs({{"email", "third@example.com"}, {"password", "pw-third-1"}}))
             .has_value();
       },
       true},
      {"sign-up that signs in at once",
       [&] {
         // Switched on only here: the case before it needs a service that asks for confirmation,
         // so the two cannot change places.
         standin.control("settings", {{"autoconfirm", true}});
         return command_named(table, "auth_sign_up")
             .body(env, CommandArgs({{"email", "fourth@example.com"}, {"password", "pw-fourth-1"}}))
             .has_value();
       },
       false},
  };
  for (const auto& c : cases) {
    // A new plan for each case, since the previous one was dropped by its command or taken below.
    const auto token = planning::store_prepared_plan(state.plans, {}, "udid", false);
    ASSERT_TRUE(token);
    EXPECT_TRUE(c.call()) << c.name;
    // Taking the plan shows its fate: one that was kept comes back, one that was dropped gives an
    // error.
    auto taken =
        planning::take_prepared_plan(state.plans, *token, {planning::PlanKind::Arrangement});
    EXPECT_EQ(taken.has_value(), c.plan_kept) << c.name;
  }
  ::unsetenv("VT_ACCOUNT_URL");
  ::unsetenv("VT_ACCOUNT_KEY");
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace vt::app
