// A copy of a layout without the items of some identities, tidied up after the removal:
// pages after the first that it empties are dropped, and so are the folder pages it
// empties and the folders it leaves without items.
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <vector>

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

// remove_items_by_id's result without copying what it keeps: a list is viewed as the
// elements it keeps, each pointing into the layout or, for a folder the removal changes,
// at its rebuilt form in `rebuilt`; any other container points at the layout's own.
struct RemovalView {
  struct Container {
    const plist::Value* value;
    std::optional<std::vector<const plist::Value*>> kept;  // none: not a list
  };
  std::vector<Container> containers;
  std::deque<plist::Value> rebuilt;
};

RemovalView view_removal(std::span<const plist::Value> layout, const IdentitySet& ids);

// Drops the empty lists at the end of a layout, or of the layout a view stands for, after
// the Dock and the first page.
void drop_trailing_empty_pages(layout::IconState& lists);
void drop_trailing_empty_pages(RemovalView& view);

// same_layout_digest_of_lists of the two layouts the views stand for.
bool same_removal_views(const RemovalView& a, const RemovalView& b);

}  // namespace vt::planning
