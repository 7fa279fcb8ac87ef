#include "planning/plan_store.hpp"

namespace vt::planning {

void PlanStore::insert(std::string token, PreparedPlan plan) {
  std::lock_guard lock(mutex_);
  plans_.insert_or_assign(std::move(token), std::move(plan));
}

std::optional<PreparedPlan> PlanStore::take(const std::string& token) {
  std::unordered_map<std::string, PreparedPlan>::node_type node;
  {
    std::lock_guard lock(mutex_);
    node = plans_.extract(token);
  }
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

void PlanStore::clear() {
  std::unordered_map<std::string, PreparedPlan> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(plans_);
}

void clear_prepared_plans(PlanStore& store) {
  store.clear();
}

}  // namespace vt::planning
