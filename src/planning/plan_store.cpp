/*
 * Keeps plans in a map under a mutex and hands each out at most once per insertion. Storing makes
 * the token first and then inserts; taking removes the plan before its kind is compared, so a
 * refused plan is not put back.
 */
#include "planning/plan_store.hpp"

#include <algorithm>

namespace vt::planning {

PlanKind plan_kind(const Plan& plan) {
  // The variant index is cast directly, so the alternatives and the enum values must stay in the
  // same order.
  return static_cast<PlanKind>(plan.part.index());
}

void PlanStore::insert(std::string token, PreparedPlan plan) {
  std::lock_guard lock(mutex_);
  plans_.insert_or_assign(std::move(token), std::move(plan));
}

std::optional<PreparedPlan> PlanStore::take(std::string_view token) {
  // Declared outside the locked block so that the plan is moved out, and the node freed, after the
  // mutex is released.
  std::unordered_map<std::string, PreparedPlan>::node_type node;
  {
    std::lock_guard lock(mutex_);
    node = plans_.extract(std::string(token));
  }
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

void PlanStore::clear() {
  // Declared before the lock, so it is destroyed after the lock: the old plans are freed with the
  // mutex already released.
  std::unordered_map<std::string, PreparedPlan> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(plans_);
}

base::Result<std::string> store_prepared_plan(PlanStore& store, Plan plan, std::string_view udid,
                                              bool needs_acknowledgement) {
  auto token = store.new_token();
  if (!token) return base::fail(std::move(token.error()));
  // The token is copied into the map here, as it is still needed for the return value.
  store.insert(*token, PreparedPlan{std::move(plan), std::string(udid), needs_acknowledgement});
  return std::move(*token);
}

base::Result<PreparedPlan> take_prepared_plan(PlanStore& store, std::string_view token,
                                              std::initializer_list<PlanKind> allowed_kinds) {
  auto taken = store.take(token);
  if (!taken) {
    return base::fail(base::ErrorCode::AuthRequired,
                      "This preview has expired. Review the changes again.");
  }
  if (std::ranges::find(allowed_kinds, plan_kind(taken->plan)) == allowed_kinds.end()) {
    return base::fail(base::ErrorCode::AuthRequired,
                      "This preview is for a different kind of change. Nothing was written.");
  }
  return std::move(*taken);
}

void clear_prepared_plans(PlanStore& store) {
  store.clear();
}

}  // namespace vt::planning
