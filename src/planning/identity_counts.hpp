// Layouts compared as multisets of item identities: how many leaf items carry each
// identity, and which identities one side has more often than the other.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plist/value.hpp"

namespace vt::planning {

// Identity -> number of leaf items carrying it; never a count of 0. The keys view the
// identity texts of the counted items (or texts the caller adds), so counts must not
// outlive the layout they were taken from.
using IdentityCounts = std::unordered_map<std::string_view, std::uint64_t>;

IdentityCounts count_item_ids(std::span<const plist::Value* const> items);

// Leaf items with their identities, taken once for several passes over them.
struct IdentifiedItems {
  std::vector<const plist::Value*> items;
  std::vector<std::string_view> ids;  // views into the items
};

IdentifiedItems identified_leaf_items(std::span<const plist::Value> layout);

// The identity of each item, viewed in place.
std::vector<std::string_view> identities_of(std::span<const plist::Value* const> items);

IdentityCounts count_identities(std::span<const std::string_view> ids);

// count_item_ids over the leaf items of a layout's containers.
IdentityCounts count_layout_ids(std::span<const plist::Value> layout);

// The identities whose count in `a` is greater than in `b` (absent counts 0), in byte
// order.
std::vector<std::string> collect_ids_in_excess(const IdentityCounts& a, const IdentityCounts& b);

}  // namespace vt::planning
