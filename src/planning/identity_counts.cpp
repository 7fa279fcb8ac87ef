#include "planning/identity_counts.hpp"

#include "layout/icon_state.hpp"

namespace vt::planning {

IdentityCounts count_item_ids(std::span<const plist::Value* const> items) {
  IdentityCounts counts;
  for (const plist::Value* item : items) {
    if (const plist::Dict* dict = item->as_dict()) ++counts[layout::element_identity(*dict)];
  }
  return counts;
}

IdentityCounts count_layout_ids(std::span<const plist::Value> layout) {
  return count_item_ids(layout::leaf_items_of_lists(layout));
}

std::vector<std::string> collect_ids_in_excess(const IdentityCounts& a, const IdentityCounts& b) {
  std::vector<std::string> out;
  for (const auto& [id, count] : a) {
    const auto other = b.find(id);
    if (other == b.end() || count > other->second) out.push_back(id);
  }
  return out;
}

std::vector<std::string> ids_only_in_second(std::span<const plist::Value> first,
                                            std::span<const plist::Value> second) {
  return collect_ids_in_excess(count_layout_ids(second), count_layout_ids(first));
}

}  // namespace vt::planning
