// Where two layouts differ, position by position: for the restore preview (the current
// layout against the restore target) and for a commit whose read-back still differs
// from its target. Items that moved are not aligned, so an insertion shows at every
// later position of its container.
#pragma once

#include <nlohmann/json.hpp>
#include <span>

#include "plist/value.hpp"

namespace vt::planning {

// One {"after", "before", "container", "index"} per differing position, ordered by
// container (0 the Dock, n page n) and then index. Elements count as the same when
// they are equal but for iconModDate, bundleVersion and the order of dictionary keys,
// with their dates cut to the whole second as every layout is sent, compared whole: a folder whose
// members changed differs at the folder's position. A missing container, or one that is not a list,
// is compared as an empty one.
nlohmann::json diff_layouts(std::span<const plist::Value> before,
                            std::span<const plist::Value> after);

// The short text that names an element in a difference: null for no element or one
// that is not a dictionary; "[folder] " and the name for a folder ("None" when it has
// no string name); else the displayName when not empty, else the element's identity.
nlohmann::json item_summary_text(const plist::Value* element);

}  // namespace vt::planning
