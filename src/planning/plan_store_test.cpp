/*
 * Exercises the life of a stored plan: it goes in under a random token, can be taken out once, and
 * is gone afterwards. The helpers build a plan of a given kind and store it, and the tests then
 * take it back with the right token, a wrong one, a kind that is not allowed, or from several
 * threads at once. Refusals are compared as whole errors, code and sentence together. Each test
 * makes its own PlanStore, so no token or plan carries over from one to another.
 */
#include "planning/plan_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <vector>

namespace vt::planning {
namespace {

const base::AppError kExpired = {base::ErrorCode::AuthRequired,
                                 "This preview has expired. Review the changes again."};
const base::AppError kOtherKind = {
    base::ErrorCode::AuthRequired,
    "This preview is for a different kind of change. Nothing was written."};

// The plan starts as an arrangement, and the other kinds only swap the part. The uninstall part
// names one app, so a test can tell that the contents survived and not just the kind.
Plan plan_of(PlanKind kind) {
  Plan plan{"dev-0123456789ab", "/data/s1", "b", "t", ArrangementPart{}};
  if (kind == PlanKind::Restore) plan.part = RestorePart{};
  if (kind == PlanKind::Uninstall) plan.part = UninstallPart{{{"com.example.a", "A"}}};
  return plan;
}

// The helper returns a value, so it can't use ASSERT, which needs a void function. A failed store
// is reported by EXPECT and yields an empty token, and the caller goes on.
std::string store(PlanStore& plans, PlanKind kind, bool acknowledge = false) {
  auto token = store_prepared_plan(plans, plan_of(kind), "udid-1", acknowledge);
  EXPECT_TRUE(token);
  return token.value_or("");
}

TEST(PlanStore, StoresUnderAFreshUuidAndHandsThePlanBackOnce) {
  PlanStore plans;
  const std::string token = store(plans, PlanKind::Uninstall, true);
  // The pattern fixes the version digit to 4 and the variant digit to 8, 9, a or b, the marks of a
  // random UUID, and accepts lower-case hex only.
  EXPECT_TRUE(std::regex_match(
      token, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_NE(store(plans, PlanKind::Uninstall), token);

  auto taken = take_prepared_plan(plans, token, {PlanKind::Uninstall});
  ASSERT_TRUE(taken);
  EXPECT_EQ(plan_kind(taken->plan), PlanKind::Uninstall);
  EXPECT_EQ(taken->udid, "udid-1");
  EXPECT_TRUE(taken->needs_acknowledgement);
  EXPECT_EQ(taken->plan.device_ref, "dev-0123456789ab");
  EXPECT_EQ(std::get<UninstallPart>(taken->plan.part).apps,
            (std::vector<UninstallApp>{{"com.example.a", "A"}}));
}

TEST(PlanStore, TokensThatFindNothing) {
  // Each case stores one plan, does something, then takes `token` with `allowed`.
  const struct {
    const char* name;
    PlanKind stored;
    // Gets the stored token and returns the one to take, which may be another text or the same one
    // after the store has changed.
    std::function<std::string(PlanStore&, const std::string& token)> before;
    std::initializer_list<PlanKind> allowed;
    base::AppError error;
    bool then_expired;  // a further take of the same token
  } cases[] = {
      {"second take",
       PlanKind::Arrangement,
       [](PlanStore& plans, const std::string& token) {
         // This take must succeed, so that the refusal the case expects can only come from the
         // token being used up.
         EXPECT_TRUE(take_prepared_plan(plans, token, {PlanKind::Arrangement}));
         return token;
       },
       {PlanKind::Arrangement},
       kExpired,
       true},
      {"uninstall token taken for apply",
       PlanKind::Uninstall,
       [](PlanStore&, const std::string& token) { return token; },
       {PlanKind::Arrangement, PlanKind::Restore},
       kOtherKind,
       true},
      {"apply token taken for uninstall",
       PlanKind::Arrangement,
       [](PlanStore&, const std::string& token) { return token; },
       {PlanKind::Uninstall},
       kOtherKind,
       true},
      {"no kind allowed",
       PlanKind::Restore,
       [](PlanStore&, const std::string& token) { return token; },
       {},
       kOtherKind,
       true},
      {"empty token",
       PlanKind::Arrangement,
       [](PlanStore&, const std::string&) { return ""; },
       {PlanKind::Arrangement},
       kExpired,
       false},
      {"letter case differs",
       PlanKind::Arrangement,
       [](PlanStore&, const std::string& token) {
         std::string upper = token;
         // toupper is undefined for negative values other than EOF, hence the cast through
         // unsigned char.
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       },
       {PlanKind::Arrangement},
       kExpired,
       false},
      {"after clearing",
       PlanKind::Arrangement,
       [](PlanStore& plans, const std::string& token) {
         clear_prepared_plans(plans);
         return token;
       },
       {PlanKind::Arrangement},
       kExpired,
       true},
  };
  for (const auto& c : cases) {
    PlanStore plans;
    const std::string stored = store(plans, c.stored);
    const std::string token = c.before(plans, stored);
    auto taken = take_prepared_plan(plans, token, c.allowed);
    ASSERT_FALSE(taken) << c.name;
    EXPECT_EQ(taken.error(), c.error) << c.name;
    // Refused for its kind, the plan is spent; under a wrong token it is still there.
    const auto again = take_prepared_plan(plans, stored, {c.stored});
    // `!again` is true when the plan is gone. The second take uses the stored token and the plan's
    // own kind, so neither can be the cause of a refusal.
    EXPECT_EQ(!again, c.then_expired) << c.name;
  }
}

TEST(PlanStore, RestoreAndArrangementPlansBothPassTheApplyCommit) {
  PlanStore plans;
  for (PlanKind kind : {PlanKind::Arrangement, PlanKind::Restore}) {
    auto taken =
        take_prepared_plan(plans, store(plans, kind), {PlanKind::Arrangement, PlanKind::Restore});
    ASSERT_TRUE(taken);
    EXPECT_EQ(plan_kind(taken->plan), kind);
  }
}

TEST(PlanStore, WithoutARandomTokenNothingIsStored) {
  int drawn = 0;
  // The first draw fails and each later one gives the same text, so the test knows the token in
  // advance.
  PlanStore plans([&drawn]() -> base::Result<std::string> {
    if (drawn++ == 0)
      return base::fail(base::ErrorCode::Host, "Could not create a random identifier");
    return "only-token";
  });
  const auto refused = store_prepared_plan(plans, plan_of(PlanKind::Arrangement), "u", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            (base::AppError{base::ErrorCode::Host, "Could not create a random identifier"}));
  // The next plan gets the next token, and only its own plan is behind it.
  ASSERT_EQ(store_prepared_plan(plans, plan_of(PlanKind::Restore), "u", false), "only-token");
  EXPECT_EQ(plan_kind(take_prepared_plan(plans, "only-token", {PlanKind::Restore})->plan),
            PlanKind::Restore);
  // Both kinds are allowed here, so the arrangement refused earlier would show up if it had been
  // kept under this token.
  EXPECT_FALSE(take_prepared_plan(plans, "only-token", {PlanKind::Arrangement, PlanKind::Restore}));
}

TEST(PlanStore, OfThreadsRacingForOneTokenExactlyOneGetsThePlan) {
  for (int round = 0; round < 20; ++round) {
    PlanStore plans;
    const std::string token = store(plans, PlanKind::Arrangement);
    std::atomic<int> winners = 0;
    std::atomic<int> expired = 0;
    // Holds the threads back until all eight exist; otherwise the first could finish its take
    // before the last had started.
    std::atomic<bool> go = false;
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        auto taken = take_prepared_plan(plans, token, {PlanKind::Arrangement});
        (taken ? winners : expired) += 1;
        if (!taken) {
          EXPECT_EQ(taken.error(), kExpired);
        }
      });
    }
    go = true;
    // Destroying a jthread joins it, so the counters are final below and nothing still refers to
    // this round's locals.
    threads.clear();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_EQ(expired.load(), 7);
  }
}

}  // namespace
}  // namespace vt::planning
