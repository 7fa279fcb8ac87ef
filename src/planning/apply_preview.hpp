// The plan of a new arrangement: the editor's arrangement checked by the arrangement
// engine against the snapshot it was drawn from, with the fingerprints of the layout
// before and after. The target itself is not kept: the commit recomputes it from the
// arrangement and the snapshot's metrics on a fresh read of the phone.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "layout/arrangement_report.hpp"
#include "planning/plan_store.hpp"

namespace vt::planning {

// The metadata's "deviceRef" when it is a string (an empty one included); else
// SNAPSHOT_FAILED "The snapshot has no device reference".
base::Result<std::string> snapshot_device_ref(const nlohmann::json& meta);

struct ApplyPlan {
  Plan plan;
  layout::ArrangementReport report;  // the engine's, unchanged
  bool unchanged = false;            // the target has the baseline's fingerprint
};

// Loads the snapshot (its errors first, so a bad path wins over a bad arrangement),
// runs the engine with the snapshot's metrics and fingerprints both layouts. Like the
// commit, it refuses an app leaving the Home Screen that the snapshot's inventory does
// not install, with the commit's message. The plan's
// baseline_snapshot is `snapshot_dir` as given, not a resolved path; the plan keeps the
// arrangement.
base::Result<ApplyPlan> plan_apply(std::string_view snapshot_dir, nlohmann::json arrangement);

}  // namespace vt::planning
