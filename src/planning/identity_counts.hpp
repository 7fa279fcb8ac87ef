// Layouts compared as multisets of item identities: how many leaf items carry each
// identity, and which identities one side has more often than the other.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "plist/value.hpp"

namespace vt::planning {

// Identity -> number of leaf items carrying it, in byte order; never a count of 0.
using IdentityCounts = std::map<std::string, std::uint64_t, std::less<>>;

IdentityCounts count_item_ids(std::span<const plist::Value* const> items);

// count_item_ids over the leaf items of a layout's containers.
IdentityCounts count_layout_ids(std::span<const plist::Value> layout);

// The identities whose count in `a` is greater than in `b` (absent counts 0), in byte
// order.
std::vector<std::string> collect_ids_in_excess(const IdentityCounts& a, const IdentityCounts& b);

// The identities that occur more often in `second` than in `first`.
std::vector<std::string> ids_only_in_second(std::span<const plist::Value> first,
                                            std::span<const plist::Value> second);

}  // namespace vt::planning
