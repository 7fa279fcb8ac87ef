#include "layout/item_index.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace vt::layout::detail {
namespace {

using plist::Value;

// 0 to count - 1 in the byte order of their decimal texts: 0, 1, 10, 11, ..., 2, 20, ...
void append_in_text_order(std::size_t prefix, std::size_t count, std::vector<std::size_t>& out) {
  for (std::size_t digit = prefix == 0 ? 1 : 0; digit < 10; ++digit) {
    const std::size_t number = prefix * 10 + digit;
    if (number >= count) return;
    out.push_back(number);
    append_in_text_order(number, count, out);
  }
}

std::vector<std::size_t> in_text_order(std::size_t count) {
  std::vector<std::size_t> order;
  order.reserve(count);
  if (count > 0) order.push_back(0);
  append_in_text_order(0, count, order);
  return order;
}

// "a.b" for a top-level item (container, position), "parent.a.b" for a folder's child
// (page, position).
std::string item_id(std::string_view parent, std::size_t a, std::size_t b) {
  std::array<char, 42> text{};  // ".a.b", each number up to 20 digits
  char* end = text.data();
  for (const std::size_t number : {a, b}) {
    *end++ = '.';
    end = std::to_chars(end, text.data() + text.size(), number).ptr;
  }
  char* start = parent.empty() ? text.data() + 1 : text.data();
  std::string id(parent);
  id.append(start, end);
  return id;
}

// Enters an element and, for a folder, its children at every depth: an arrangement that
// left out a folder nested in a folder must still account for the apps inside it. Pages
// and children are entered in the text order of their numbers, and an item's children
// ("1.1.0.0") sort right after it and before its next sibling ("1.10"), so the items
// come out in id order.
void index_element(std::vector<IndexedItem>& out, const Value& element, std::string id,
                   std::uint64_t container, std::optional<std::string> parent) {
  const ElementKind kind = classify_element(element);
  out.push_back(IndexedItem{id, &element, kind, container, std::move(parent)});
  if (kind != ElementKind::Folder) return;
  const Value* icon_lists = element.find("iconLists");
  const plist::Array* pages = icon_lists ? icon_lists->as_array() : nullptr;
  if (pages == nullptr) return;
  for (const std::size_t p : in_text_order(pages->size())) {
    const plist::Array* children = (*pages)[p].as_array();
    if (children == nullptr) continue;
    for (const std::size_t j : in_text_order(children->size())) {
      index_element(out, (*children)[j], item_id(id, p, j), container, id);
    }
  }
}

bool id_less(const IndexedItem& item, std::string_view id) {
  return item.id < id;
}

}  // namespace

ItemIndex::ItemIndex(std::span<const Value> current) {
  for (const std::size_t c : in_text_order(current.size())) {
    const plist::Array* elements = current[c].as_array();
    if (elements == nullptr) continue;
    for (const std::size_t i : in_text_order(elements->size())) {
      index_element(items_, (*elements)[i], item_id("", c, i), c, std::nullopt);
    }
  }
  by_id_ = base::OpenTable<std::string_view, std::uint32_t>(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    by_id_.try_emplace(items_[i].id, static_cast<std::uint32_t>(i));
  }
}

IndexedItem* ItemIndex::find(std::string_view id) {
  const std::uint32_t* position = by_id_.find(id);
  return position != nullptr ? &items_[*position] : nullptr;
}

const IndexedItem* ItemIndex::find(std::string_view id) const {
  return const_cast<ItemIndex*>(this)->find(id);
}

// Their ids all begin with the folder's id and a dot, so they stand together in id order.
std::span<IndexedItem> ItemIndex::descendants(std::string_view id) {
  const std::string prefix = std::string(id) + '.';
  const auto first = std::lower_bound(items_.begin(), items_.end(), prefix, id_less);
  auto last = first;
  while (last != items_.end() && last->id.starts_with(prefix)) ++last;
  return {first, last};
}

}  // namespace vt::layout::detail
