#include "planning/identity_counts.hpp"

#include <algorithm>

#include "layout/icon_state.hpp"

namespace vt::planning {

IdentityCounts count_item_ids(std::span<const plist::Value* const> items) {
  return count_identities(identities_of(items));
}

IdentifiedItems identified_leaf_items(std::span<const plist::Value> layout) {
  IdentifiedItems out{.items = layout::leaf_items_of_lists(layout), .ids = {}};
  out.ids = identities_of(out.items);
  return out;
}

std::vector<std::string_view> identities_of(std::span<const plist::Value* const> items) {
  std::vector<std::string_view> ids;
  ids.reserve(items.size());
  for (const plist::Value* item : items) {
    ids.push_back(layout::element_identity_view(*item->as_dict()));
  }
  return ids;
}

IdentityCounts count_identities(std::span<const std::string_view> ids) {
  IdentityCounts counts;
  counts.reserve(ids.size());
  for (std::string_view id : ids) ++counts[id];
  return counts;
}

IdentityCounts count_layout_ids(std::span<const plist::Value> layout) {
  return count_item_ids(layout::leaf_items_of_lists(layout));
}

std::vector<std::string> collect_ids_in_excess(const IdentityCounts& a, const IdentityCounts& b) {
  std::vector<std::string> out;
  for (const auto& [id, count] : a) {
    const auto other = b.find(id);
    if (other == b.end() || count > other->second) out.emplace_back(id);
  }
  std::ranges::sort(out);
  return out;
}

}  // namespace vt::planning
