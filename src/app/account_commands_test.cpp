#include "app/account_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_state.hpp"

namespace vt::app {
namespace {

class NullEvents : public EventSink {
 public:
  void emit(std::string_view, nlohmann::json) override {}
};

TEST(AccountCommands, SignOutDropsEveryPreparedPlanAndNeverFails) {
  ::setenv("VT_CREDENTIAL_STORE", "memory", 1);
  AppState state;
  NullEvents events;
  CommandEnv env{state, events};
  const auto token = planning::store_prepared_plan(state.plans, {}, "udid", false);
  ASSERT_TRUE(token);
  std::vector<Command> table;
  add_account_commands(table);
  const auto sign_out = std::find_if(table.begin(), table.end(),
                                     [](const Command& c) { return c.name == "auth_sign_out"; });
  ASSERT_NE(sign_out, table.end());
  const auto answer = sign_out->body(env, CommandArgs({}));
  ASSERT_TRUE(answer);
  EXPECT_FALSE((*answer)["signedIn"].get<bool>());
  EXPECT_FALSE(state.plans.take(*token));
}

}  // namespace
}  // namespace vt::app
