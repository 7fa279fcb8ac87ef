// The one walk over a layout's leaf items that the restore's item choice, target builder
// and target checks share: each item classified once and given an identity number, the
// same number for the same identity (element_identity text) across every layout walked
// with one IdentityNumbers. Counting, pairing and look-ups then go by number.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/open_table.hpp"
#include "layout/icon_state.hpp"
#include "plist/value.hpp"

namespace vt::planning {

// Identity texts numbered 0, 1, 2, ... in the order they are first met. Each text is kept
// here, side by side with the others, so that a look-up compares against memory close at
// hand rather than against the layout the text came from.
class IdentityNumbers {
 public:
  IdentityNumbers() = default;
  // The table views the texts where the deque holds them, which a move keeps and a copy
  // would not.
  IdentityNumbers(const IdentityNumbers&) = delete;
  IdentityNumbers& operator=(const IdentityNumbers&) = delete;
  IdentityNumbers(IdentityNumbers&&) = default;
  IdentityNumbers& operator=(IdentityNumbers&&) = default;

  // The number of `identity`, numbered now when it is new.
  std::uint32_t number_of(std::string_view identity);
  // None when `identity` was never numbered.
  std::optional<std::uint32_t> find(std::string_view identity) const;
  std::string_view text_of(std::uint32_t number) const { return texts_[number].view(); }
  // Every number given so far is below this.
  std::size_t size() const { return texts_.size(); }
  // The numbers of `wanted` (a list of numbers) in the byte order of their texts.
  std::vector<std::uint32_t> in_text_order(std::vector<std::uint32_t> wanted) const;

 private:
  base::OpenTable<std::string_view, std::uint32_t> numbers_;  // viewing texts_
  std::deque<plist::String> texts_;  // a deque keeps each text where it is as it grows
};

// The leaf items of a layout in walk order (collect_leaf_items'), with their kinds and
// identity numbers. `ValueT` is plist::Value or const plist::Value.
template <typename ValueT>
struct LeafItems {
  std::vector<ValueT*> items;
  std::vector<layout::ElementKind> kinds;
  std::vector<std::uint32_t> ids;

  std::size_t size() const { return items.size(); }
  const plist::Dict& dict(std::size_t i) const { return *std::as_const(*items[i]).as_dict(); }
};

LeafItems<const plist::Value> walk_leaf_items(std::span<const plist::Value> layout,
                                              IdentityNumbers& numbers);
// The same walk, handing out references through which the items may be changed.
LeafItems<plist::Value> walk_leaf_items(std::span<plist::Value> layout, IdentityNumbers& numbers);

// The same walk over one value, its items appended to `out`.
void append_leaf_items(const plist::Value& value, IdentityNumbers& numbers,
                       LeafItems<const plist::Value>& out);

// A restore's two layouts walked once for the item choice, the target builder and the
// pure-rearrangement check after them, which number every identity they meet with the
// same numbers. The layouts, and the choices the builder numbers, must outlive it.
struct RestoreWalk {
  RestoreWalk(std::span<const plist::Value> saved_layout,
              std::span<const plist::Value> phone_layout);

  std::span<const plist::Value> saved_lists;
  std::span<const plist::Value> phone_lists;
  IdentityNumbers numbers;
  LeafItems<const plist::Value> saved;
  LeafItems<const plist::Value> phone;
};

// How many of `ids` carry each number, for numbers below `size`.
std::vector<std::uint32_t> count_numbers(std::span<const std::uint32_t> ids, std::size_t size);

}  // namespace vt::planning
