/*
 * Takes update_settings through unset, empty and set variables by changing the test process's own
 * environment.
 */
#include "app/update_settings.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace vt::app {
namespace {

TEST(UpdateSettings, BuiltInValuesUnlessAVariableReplacesThem) {
  unsetenv("QEL_LAB_UPDATE_ENDPOINT");
  setenv("QEL_LAB_UPDATE_PUBKEY", "", 1);  // empty counts as unset
  const UpdateSettings built_in = update_settings();
  EXPECT_EQ(built_in.endpoint, "https://vellumtide.app/updates/latest.json");
  // The key is written as two adjacent literals that the compiler joins; the length shows that
  // both halves are there.
  EXPECT_EQ(built_in.pubkey.size(), 152u);
  EXPECT_EQ(built_in.install_mode, "passive");

  setenv("QEL_LAB_UPDATE_ENDPOINT", "https://127.0.0.1:8443/updates/latest.json", 1);
  setenv("QEL_LAB_UPDATE_PUBKEY", "a2V5", 1);
  const UpdateSettings replaced = update_settings();
  EXPECT_EQ(replaced.endpoint, "https://127.0.0.1:8443/updates/latest.json");
  EXPECT_EQ(replaced.pubkey, "a2V5");
  // Cleared so that later tests in this process see the built-in values.
  unsetenv("QEL_LAB_UPDATE_ENDPOINT");
  unsetenv("QEL_LAB_UPDATE_PUBKEY");
}

}  // namespace
}  // namespace vt::app
