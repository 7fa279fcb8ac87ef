/*
 * Flattens layouts into their leaf items and tallies the identities, so that two layouts can be
 * compared whatever the order of their items. The item pointers, identity views and table keys
 * refer to the caller's values, which must stay alive and in place while they are used. The excess
 * list holds copies and is free of that tie.
 */
#include "planning/identity_counts.hpp"

#include <algorithm>

#include "layout/icon_state.hpp"

namespace vt::planning {
namespace {

// The walk of collect_leaf_items, each element classified once on the way.
void identify_leaves(const plist::Value& value, IdentifiedItems& out) {
  if (const plist::Array* list = value.as_array()) {
    for (const plist::Value& entry : *list) identify_leaves(entry, out);
    return;
  }
  const plist::Dict* element = value.as_dict();
  if (element == nullptr) return;
  const layout::ElementKind kind = layout::classify_element(*element);
  if (kind != layout::ElementKind::Folder) {
    // The three vectors grow together, so one index names the same item in each.
    out.items.push_back(&value);
    out.ids.push_back(layout::element_identity_view(*element));
    out.kinds.push_back(kind);
    return;
  }
  // A folder is not listed itself, only the leaves on its pages; without pages it adds nothing.
  if (const plist::Value* pages = element->find("iconLists")) identify_leaves(*pages, out);
}

}  // namespace

void IdentityCounts::erase(std::string_view id) {
  // Looked up with find, so erasing an absent identity adds no entry.
  if (std::uint64_t* count = counts_.find(id)) *count = 0;
}

// One direction only: {a:1} is counted in {a:1, b:2}, but not the reverse, so equality asks both
// ways.
bool IdentityCounts::counted_in(const IdentityCounts& other) const {
  bool same = true;
  for_each(
      [&](std::string_view id, std::uint64_t count) { same = same && other.count(id) == count; });
  return same;
}

IdentityCounts count_item_ids(std::span<const plist::Value* const> items) {
  return count_identities(identities_of(items));
}

IdentifiedItems identified_leaf_items(std::span<const plist::Value> layout) {
  IdentifiedItems out;
  for (const plist::Value& list : layout) identify_leaves(list, out);
  return out;
}

std::vector<std::string_view> identities_of(std::span<const plist::Value* const> items) {
  std::vector<std::string_view> ids;
  ids.reserve(items.size());
  for (const plist::Value* item : items) {
    // Every item must be a dictionary; the pointer is not checked.
    ids.push_back(layout::element_identity_view(*item->as_dict()));
  }
  return ids;
}

IdentityCounts count_identities(std::span<const std::string_view> ids) {
  IdentityCounts counts(ids.size());
  for (std::string_view id : ids) ++counts[id];
  return counts;
}

IdentityCounts count_layout_ids(std::span<const plist::Value> layout) {
  return count_item_ids(layout::leaf_items_of_lists(layout));
}

std::vector<std::string> collect_ids_in_excess(const IdentityCounts& a, const IdentityCounts& b) {
  std::vector<std::string> out;
  a.for_each([&](std::string_view id, std::uint64_t count) {
    // An identity counted 3 times against 1 is listed once, not twice.
    if (count > b.count(id)) out.emplace_back(id);
  });
  std::ranges::sort(out);
  return out;
}

}  // namespace vt::planning
