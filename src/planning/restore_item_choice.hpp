// The restore item choice: a saved layout compared item by item with the phone's, to
// decide what a restore does with every item that is not simply on both sides (saved
// apps back from the App Library, items gone for good, shortcuts and widgets taken
// over by a new one that shows the same, new items after the last page, new apps left
// in the App Library), and the grid that new items are packed into.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "base/error.hpp"
#include "layout/icon_state.hpp"
#include "planning/item_walk.hpp"
#include "planning/restore_choices.hpp"
#include "plist/value.hpp"

namespace vt::planning {

// Rows and columns are capped here, far above any phone: the metrics come from the
// phone and from meta.json, which no digest covers, and a page is a map of cells.
inline constexpr std::uint64_t kMaxGridSide = 64;

// The grid from a snapshot's metadata: "metrics" homeScreenIconRows (default 6),
// homeScreenIconColumns (4) and homeScreenIconMaxPages (15), rows and columns capped at
// kMaxGridSide.
GridMetrics read_grid_metrics(const nlohmann::json& meta);

// What a new item shares with an old one it may take the place of: "url:" and the
// address of a web clip, "widget:{gridSize}:{app}:{widget}" for a widget and for every
// element of a widget stack that names both. Other items have none.
IdentitySet replacement_keys(const plist::Dict& item);
// The same for an item already classified as `kind`.
IdentitySet replacement_keys(const plist::Dict& item, layout::ElementKind kind);

// An app whose bundleIdentifier (when that is a string, else its identity) is installed.
bool is_installed_app_item(const IdentitySet& installed, const plist::Dict& item);

// Refuses with CONFLICT when a new phone item cannot be told apart from a saved one
// (no identity, or an identity the saved layout also has), or when items that are not
// installed apps find no room after the last page. The inputs are only read.
base::Result<RestoreChoices> choose_restore_items(std::span<const plist::Value> saved,
                                                  std::span<const plist::Value> phone,
                                                  const IdentitySet& installed,
                                                  const GridMetrics& grid);
// The same on layouts already walked.
base::Result<RestoreChoices> choose_restore_items(const RestoreWalk& walk,
                                                  const IdentitySet& installed,
                                                  const GridMetrics& grid);

}  // namespace vt::planning
