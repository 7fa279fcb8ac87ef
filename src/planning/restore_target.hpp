// The restore target: the saved layout put back with what was added since kept, built
// from the choices of the restore item choice after checking that they still add up
// against both layouts; and the check that the target, once its new items are taken
// out, is exactly the saved arrangement.
#pragma once

#include <span>

#include "base/error.hpp"
#include "layout/icon_state.hpp"
#include "planning/item_walk.hpp"
#include "planning/restore_choices.hpp"

namespace vt::planning {

// The saved Dock and pages without the left-out items, every item paired with a phone
// item of its identity (a replaced one with its replacement): apps and web clips take
// the phone's bundleVersion and iconModDate, widgets and unknown items the phone's form
// when their footprint is unchanged; then the added items after the last page. Pairing
// goes in layout order: each saved item takes the first unused phone item of its
// identity that shares a replacement key with it, the rest the unused ones in order,
// and one left without a partner stays as saved. Refuses with CONFLICT when the choices
// no longer add up, a widget changed size, or an added item finds no room. The same
// inputs give the same layout, key order included.
base::Result<layout::IconState> build_restore_target(std::span<const plist::Value> saved,
                                                     std::span<const plist::Value> phone,
                                                     const RestoreChoices& choices,
                                                     const GridMetrics& grid);
// The same on layouts already walked; the walk numbers the identities the choices name.
base::Result<layout::IconState> build_restore_target(RestoreWalk& walk,
                                                     const RestoreChoices& choices,
                                                     const GridMetrics& grid);

// `layout` with every item that pairs with a phone item as above, where either of the
// two is a widget or an unknown item, replaced by the phone's item.
layout::IconState expected_baseline_layout(layout::IconState layout,
                                           std::span<const plist::Value> phone);

// Refuses with CONFLICT unless the target without the added items and the replacements
// has the fingerprint of the saved layout without the left-out and replaced items,
// widgets and unknown items in their phone form. Empty pages after the first at the
// end of either side are left out of the comparison: taking an added item out of a
// page that was empty in the snapshot empties it again, and then drops it.
base::Status check_target_reproduces_saved(std::span<const plist::Value> saved,
                                           std::span<const plist::Value> phone,
                                           std::span<const plist::Value> target,
                                           const RestoreChoices& choices);
// The same with the saved and phone layouts already walked.
base::Status check_target_reproduces_saved(RestoreWalk& walk, std::span<const plist::Value> target,
                                           const RestoreChoices& choices);

}  // namespace vt::planning
