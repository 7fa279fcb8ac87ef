// The plan of a restore: a saved snapshot put back onto the phone's layout as a fresh
// snapshot found it, keeping what was added since. The target is built from the item
// choice, checked to reproduce the saved arrangement and to hold exactly the phone's
// items, and described for the review: the positions that change, both layouts, and
// the names of the items each kind of restore change concerns.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json_writer.hpp"
#include "layout/arrangement_report.hpp"
#include "planning/plan_store.hpp"
#include "plist/value.hpp"

namespace vt::planning {

struct RestorePlanResult {
  Plan plan;  // holds a RestorePart
  // The differences from the current layout to the target, as diff_layouts gives them.
  nlohmann::json preview;
  // Saved items are named from the saved layout, phone items from the current one.
  std::vector<std::string> returned_names;
  std::vector<std::string> left_out_names;
  std::vector<std::string> added_names;
  std::vector<std::string> replaced_names;
  std::vector<std::string> to_library_names;
  // {"current", "target"}, each {dock, pages} as the layout summary writes them.
  base::JsonText layouts;
};

// Reads both snapshots (the one to restore and the fresh one of the phone now), which
// must come from the same phone, the fresh one with its app inventory; packs new items
// into the fresh snapshot's grid. Every refusal is the restore's own, never a layout that
// changed: RESTORE_REFUSED, or what map_restore_conflict makes of the choices', the
// target's and its checks' refusals.
base::Result<RestorePlanResult> plan_restore(std::string_view saved_dir,
                                             std::string_view fresh_dir);

// The review's form of a refusal of the restore's choices, target or checks, which
// plan_restore and the commit's rebuild pass through here: the builder's count mismatch becomes
// RESTORE_ITEMS_DIFFER with a sentence for the user, every other CONFLICT RESTORE_REFUSED
// with its message, so that neither reads as a phone layout that changed; other codes
// stay as they are.
base::AppError map_restore_conflict(base::AppError error);

// A saved item's name: the displayName of the first leaf item of that identity, else
// the identity of an installed app, else "A Home Screen shortcut".
std::string item_display_name(std::span<const plist::Value> layout, const IdentitySet& installed,
                              std::string_view identity);

// A phone item's name, by what the first leaf item of that identity is.
std::string restore_item_label(std::span<const plist::Value> layout, std::string_view identity);

// The report of a restore: "changes" maps each kind of restore change that concerns an
// item to the items' names, "experimental" lists the untested kinds among them; nothing
// is blocked.
layout::ArrangementReport restore_report(const RestorePlanResult& result);

// The same report of a plan's choices, each item by its identity: the commit, which
// knows no names, reads from it what the owner must acknowledge.
layout::ArrangementReport restore_report(const RestoreChoices& choices);

// The reply of a restore preview: the result's preview, layouts and name lists with
// the report, the token ("" when nothing is stored) and the baseline snapshot's folder.
base::JsonText restore_preview_json(const RestorePlanResult& result,
                                    const layout::ArrangementReport& report,
                                    std::string_view plan_token);

}  // namespace vt::planning
