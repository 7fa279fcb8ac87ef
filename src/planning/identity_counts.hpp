// Layouts compared as multisets of item identities: how many leaf items carry each
// identity, and which identities one side has more often than the other.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/open_table.hpp"
#include "layout/icon_state.hpp"
#include "plist/value.hpp"

namespace vt::planning {

// Identity -> number of leaf items carrying it. An identity whose
// count is 0 is absent: it is not listed, and it does not count when two are compared.
// The keys view the identity texts of the counted items (or texts the caller adds), so
// counts must not outlive the layout they were taken from.
class IdentityCounts {
 public:
  IdentityCounts() = default;
  // Room for this many identities without growing.
  explicit IdentityCounts(std::size_t identities) : counts_(identities) {}

  // 0 when absent.
  std::uint64_t count(std::string_view id) const {
    const std::uint64_t* found = counts_.find(id);
    return found ? *found : 0;
  }
  bool contains(std::string_view id) const { return count(id) != 0; }
  // The count of `id`, 0 when it was absent.
  std::uint64_t& operator[](std::string_view id) { return counts_[id]; }
  void erase(std::string_view id);

  // visit(id, count) for every identity with a count, in no particular order.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    counts_.for_each([&](std::string_view id, std::uint64_t count) {
      if (count != 0) visit(id, count);
    });
  }

  friend bool operator==(const IdentityCounts& a, const IdentityCounts& b) {
    return a.counted_in(b) && b.counted_in(a);
  }

 private:
  // Whether every identity with a count here has the same count in `other`.
  bool counted_in(const IdentityCounts& other) const;

  // An identity counted down to 0 keeps its entry.
  base::OpenTable<std::string_view, std::uint64_t> counts_;
};

IdentityCounts count_item_ids(std::span<const plist::Value* const> items);

// Leaf items with their identities and kinds, taken in one walk for several passes over
// them: each element is classified once.
struct IdentifiedItems {
  std::vector<const plist::Value*> items;
  std::vector<std::string_view> ids;  // views into the items
  std::vector<layout::ElementKind> kinds;
};

IdentifiedItems identified_leaf_items(std::span<const plist::Value> layout);

// The identity of each item, viewed in place.
std::vector<std::string_view> identities_of(std::span<const plist::Value* const> items);

IdentityCounts count_identities(std::span<const std::string_view> ids);

// Each of the texts once: a table to look identities up in faster than in a sorted set or
// list. It views the texts.
template <typename Texts>
IdentityCounts lookup_table(const Texts& texts) {
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  return count_identities(views);
}

// count_item_ids over the leaf items of a layout's containers.
IdentityCounts count_layout_ids(std::span<const plist::Value> layout);

// The identities whose count in `a` is greater than in `b` (absent counts 0), in byte
// order.
std::vector<std::string> collect_ids_in_excess(const IdentityCounts& a, const IdentityCounts& b);

}  // namespace vt::planning
