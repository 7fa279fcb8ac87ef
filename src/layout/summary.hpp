// The layout as the front end sees it: a LayoutSummary JSON object with the Dock and the
// pages as lists of LayoutItem objects (id, kind, name, the app behind the item, its
// footprint, a folder's own pages), plus counts and checks over the whole layout. The
// ids are the ones an arrangement sends back to name current items.
//
// A layout holds thousands of items, so the summary is written straight to JSON text
// as the tree is walked. Every object in it is a dynamic object, its keys in byte order.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>

#include "base/json_writer.hpp"
#include "plist/value.hpp"

namespace vt::layout {

struct LayoutSummary {
  // {allKeys, counts, dock, duplicatePlacements, pageCount, pages}
  base::JsonText text;
  // The counts and the page count again, for records that repeat them.
  nlohmann::json counts;
  std::uint64_t page_count = 0;
};

// The summary of the Dock (list 0) and the pages. Given no list at all, the Dock is
// empty and there are no pages.
LayoutSummary summarize_layout(std::span<const plist::Value> lists);

// {dock, pages} as the summary writes them.
base::JsonText dock_and_pages(std::span<const plist::Value> lists);

}  // namespace vt::layout
