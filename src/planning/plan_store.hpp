// Prepared plans between a preview and its commit. A prepare command checks a change
// against a snapshot and keeps the result here under a fresh one-time token; the commit
// takes it back by that token and carries out exactly that plan, so nothing the page
// sends at commit time can alter what the user reviewed. Plans live in memory only:
// they leave the store when taken, when the store is emptied (sign-out, and any
// sign-in that stores a session), or with the process.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/uuid.hpp"
#include "planning/restore_choices.hpp"

namespace vt::planning {

enum class PlanKind : std::uint8_t { Arrangement = 0, Restore = 1, Uninstall = 2 };

// A new arrangement from the editor. The commit recomputes the target from these two on
// a fresh read, with the grid of the snapshot the preview was made from.
struct ArrangementPart {
  nlohmann::json arrangement;  // as the page sent it
  nlohmann::json metrics;      // the snapshot's "metrics" as stored; null when absent
};

// A saved snapshot restored onto the phone's current layout.
struct RestorePart {
  std::string source_snapshot;  // the saved snapshot's folder
  RestoreChoices choices;
  GridMetrics grid;
};

struct UninstallApp {
  std::string bundle_id;
  std::string name;

  friend bool operator==(const UninstallApp&, const UninstallApp&) = default;
};

// Apps to delete, in the order the user selected them.
struct UninstallPart {
  std::vector<UninstallApp> apps;
};

struct Plan {
  // The "deviceRef" of the baseline snapshot's metadata, as stored (possibly empty).
  std::string device_ref;
  // The folder whose layout the plan starts from, as text.
  std::string baseline_snapshot;
  // Layout fingerprints of the baseline and of the target; empty for uninstall plans.
  std::string baseline_fingerprint;
  std::string target_fingerprint;
  // In PlanKind order, so the alternative held is the plan's kind.
  std::variant<ArrangementPart, RestorePart, UninstallPart> part;
};

PlanKind plan_kind(const Plan& plan);

struct PreparedPlan {
  Plan plan;
  std::string udid;  // the phone the prepare command was called for, as received
  // The plan's report holds untested changes, which the owner must acknowledge to commit.
  bool needs_acknowledgement = false;
};

// Token -> plan. The mutex is held only for one insert, removal or clearing, never
// across anything else. Tokens come from the operating system's random source.
class PlanStore {
 public:
  using TokenSource = std::function<base::Result<std::string>()>;

  explicit PlanStore(TokenSource new_token = base::uuid_v4) : new_token_(std::move(new_token)) {}

  base::Result<std::string> new_token() const { return new_token_(); }
  // A plan already under `token` is replaced.
  void insert(std::string token, PreparedPlan plan);
  // Removes the plan under exactly `token`: a token works once.
  std::optional<PreparedPlan> take(std::string_view token);
  void clear();

 private:
  TokenSource new_token_;
  std::mutex mutex_;
  std::unordered_map<std::string, PreparedPlan> plans_;
};

// Keeps the plan under a fresh UUID v4 token and returns the token. When no random token can be
// made (HOST) nothing is stored: a guessable token would let a page commit a plan it never
// reviewed.
base::Result<std::string> store_prepared_plan(PlanStore& store, Plan plan, std::string_view udid,
                                              bool needs_acknowledgement);

// Takes the plan out for a commit. An unknown, spent, cleared or empty token fails with
// AUTH_REQUIRED "This preview has expired. Review the changes again."; a plan of a kind
// not in `allowed_kinds` fails with AUTH_REQUIRED "This preview is for a different kind
// of change. Nothing was written." and is dropped: the token is spent either way.
base::Result<PreparedPlan> take_prepared_plan(PlanStore& store, std::string_view token,
                                              std::initializer_list<PlanKind> allowed_kinds);

// Drops every plan; tokens handed out before are unknown afterwards.
void clear_prepared_plans(PlanStore& store);

}  // namespace vt::planning
