// A copy of a layout without the items of some identities, tidied up after the removal:
// pages after the first that it empties are dropped, and so are the folder pages it
// empties and the folders it leaves without items.
#pragma once

#include <span>

#include "layout/icon_state.hpp"
#include "planning/restore_choices.hpp"

namespace vt::planning {

// Items are matched by element_identity, folders at any depth included. What was
// empty before stays, the Dock and the first page always stay, and a value that is
// neither an item nor a folder (a list standing in a page, say) is copied unread.
layout::IconState remove_items_by_id(std::span<const plist::Value> layout, const IdentitySet& ids);

// What page packing reads of remove_items_by_id(layout, ids): how many containers it
// holds and the last of them, found without copying the others.
struct RemovalTail {
  std::size_t containers = 0;
  plist::Value last = plist::Array{};
};

RemovalTail remove_items_tail(std::span<const plist::Value> layout, const IdentitySet& ids);

}  // namespace vt::planning
