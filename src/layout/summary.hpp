// The layout as the front end sees it: a LayoutSummary JSON object with the Dock and the
// pages as lists of LayoutItem objects (id, kind, name, the app behind the item, its
// footprint, a folder's own pages), plus counts and checks over the whole layout. The
// ids are the ones an arrangement sends back to name current items.
//
// Every object here is a sorted-key JSON object, so keys are written in byte order.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "plist/value.hpp"

namespace vt::layout {

using ItemPath = std::vector<std::uint64_t>;

// The path's numbers joined by ".": "0.2", "3.1.0.4".
std::string item_id(std::span<const std::uint64_t> path);

// One element: a dictionary, or any other value standing in a container.
nlohmann::json element_to_ui_item(const plist::Value& element, ItemPath path);

// The items of each container, with paths [container, index]; a container that is not
// a list gives an empty list.
nlohmann::json containers_to_ui(std::span<const plist::Value> lists);

// The items of one folder page, with paths folder path + [page, index].
nlohmann::json child_items_to_ui(const plist::Array& page, const ItemPath& folder_path,
                                 std::uint64_t page_number);

// {allKeys, counts, dock, duplicatePlacements, pageCount, pages} of the Dock (list 0)
// and the pages. Given no list at all, the Dock is empty and there are no pages.
nlohmann::json summarize_layout(std::span<const plist::Value> lists);

}  // namespace vt::layout
