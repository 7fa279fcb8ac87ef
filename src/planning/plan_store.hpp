// Prepared plans, each held under a one-time token until a commit takes it or the
// user signs out.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vt::planning {

enum class PlanKind { Arrangement, Restore, Uninstall };

struct PreparedPlan {
  std::string udid;  // the phone it was prepared for
  PlanKind kind = PlanKind::Arrangement;
  bool needs_acknowledgement = false;
};

class PlanStore {
 public:
  void insert(std::string token, PreparedPlan plan);
  // Removes and returns the plan: a token works once.
  std::optional<PreparedPlan> take(const std::string& token);
  void clear();

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, PreparedPlan> plans_;
};

// Drops every prepared plan; tokens handed out before are not found afterwards.
void clear_prepared_plans(PlanStore& store);

}  // namespace vt::planning
