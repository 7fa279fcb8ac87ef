#include "planning/plan_store.hpp"

#include <gtest/gtest.h>

namespace vt::planning {
namespace {

TEST(PlanStore, TokensWorkOnceAndNotAfterClearing) {
  PlanStore store;
  store.insert("t1", {"udid-1", PlanKind::Restore, true});
  store.insert("t2", {"udid-2", PlanKind::Uninstall, true});
  const auto taken = store.take("t1");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->udid, "udid-1");
  EXPECT_FALSE(store.take("t1"));
  clear_prepared_plans(store);
  EXPECT_FALSE(store.take("t2"));
}

}  // namespace
}  // namespace vt::planning
