/*
 * Flattens nested layout lists into three parallel vectors: a pointer to the item, its kind and
 * its identity number. The recursive walk goes depth first, so a folder's members appear where the
 * folder stands. Numbers come from the IdentityNumbers passed in, so the order in which layouts
 * are walked decides which identity gets which number.
 */
#include "planning/item_walk.hpp"

#include <algorithm>
#include <utility>

namespace vt::planning {
namespace {

// The walk of collect_leaf_items, each element classified once on the way.
template <typename ValueT>
void walk_leaves(ValueT& value, IdentityNumbers& numbers, LeafItems<ValueT>& out) {
  if (auto* list = value.as_array()) {
    for (auto& entry : *list) walk_leaves(entry, numbers, out);
    return;
  }
  const plist::Dict* element = std::as_const(value).as_dict();
  // Values that are neither lists nor dictionaries stop here, which is why LeafItems::dict can
  // dereference as_dict() without a check.
  if (element == nullptr) return;
  const layout::ElementKind kind = layout::classify_element(*element);
  if (kind != layout::ElementKind::Folder) {
    out.items.push_back(&value);
    out.kinds.push_back(kind);
    out.ids.push_back(numbers.number_of(layout::element_identity_view(*element)));
    return;
  }
  // The value under iconLists goes through the list branch above; a folder without that key adds
  // nothing.
  if (auto* pages = value.find("iconLists")) walk_leaves(*pages, numbers, out);
}

template <typename ValueT>
LeafItems<ValueT> walk_lists(std::span<ValueT> layout, IdentityNumbers& numbers) {
  LeafItems<ValueT> out;
  for (ValueT& list : layout) walk_leaves(list, numbers, out);
  return out;
}

}  // namespace

std::uint32_t IdentityNumbers::number_of(std::string_view identity) {
  if (const std::uint32_t* known = numbers_.find(identity)) return *known;
  const auto number = static_cast<std::uint32_t>(texts_.size());
  // The table key must view the copy in texts_, not the argument, whose memory may go away after
  // the call.
  numbers_.try_emplace(texts_.emplace_back(identity), number);
  return number;
}

std::optional<std::uint32_t> IdentityNumbers::find(std::string_view identity) const {
  const std::uint32_t* number = numbers_.find(identity);
  return number ? std::optional<std::uint32_t>(*number) : std::nullopt;
}

std::vector<std::uint32_t> IdentityNumbers::in_text_order(std::vector<std::uint32_t> wanted) const {
  std::ranges::sort(wanted, {}, [this](std::uint32_t number) { return text_of(number); });
  return wanted;
}

LeafItems<const plist::Value> walk_leaf_items(std::span<const plist::Value> layout,
                                              IdentityNumbers& numbers) {
  return walk_lists(layout, numbers);
}

LeafItems<plist::Value> walk_leaf_items(std::span<plist::Value> layout, IdentityNumbers& numbers) {
  return walk_lists(layout, numbers);
}

void append_leaf_items(const plist::Value& value, IdentityNumbers& numbers,
                       LeafItems<const plist::Value>& out) {
  walk_leaves(value, numbers, out);
}

// Members are initialised in declaration order: numbers must exist before the walks, and saved is
// walked first, so its identities get the lowest numbers.
RestoreWalk::RestoreWalk(std::span<const plist::Value> saved_layout,
                         std::span<const plist::Value> phone_layout)
    : saved_lists(saved_layout),
      phone_lists(phone_layout),
      saved(walk_leaf_items(saved_layout, numbers)),
      phone(walk_leaf_items(phone_layout, numbers)) {}

std::vector<std::uint32_t> count_numbers(std::span<const std::uint32_t> ids, std::size_t size) {
  std::vector<std::uint32_t> counts(size, 0);
  // Each id must be below size, since nothing checks the index.
  for (const std::uint32_t id : ids) ++counts[id];
  return counts;
}

}  // namespace vt::planning
