#include "planning/remove_items.hpp"

#include <algorithm>

namespace vt::planning {
namespace {

using plist::Array;
using plist::Value;

// The pruning walk. With `out`, what is kept is appended there; without, the walk only
// answers whether anything is kept, and stops at the first kept element.
bool prune_element(const Value& element, const IdentitySet& ids, Array* out);

bool prune_list(const Array& list, const IdentitySet& ids, Array* out) {
  bool kept = false;
  for (const Value& element : list) {
    kept = prune_element(element, ids, out) || kept;
    if (kept && out == nullptr) return true;
  }
  return kept;
}

// A folder goes when it had items and has none left; pages it empties go with them.
bool prune_folder(const plist::Dict& folder, const IdentitySet& ids, Array* out) {
  const Value* icon_lists = folder.find("iconLists");
  const Array* pages = icon_lists ? icon_lists->as_array() : nullptr;
  if (pages == nullptr) {
    if (out != nullptr) out->emplace_back(folder);
    return true;
  }

  Array kept_pages;
  if (out != nullptr) kept_pages.reserve(pages->size());
  bool had_items = false;
  bool has_items = false;
  for (const Value& page : *pages) {
    const Array* list = page.as_array();
    if (list == nullptr || list->empty()) {
      if (out != nullptr) kept_pages.push_back(page);
      continue;
    }
    had_items = true;
    Array pruned;
    if (out != nullptr) pruned.reserve(list->size());
    const bool kept = prune_list(*list, ids, out ? &pruned : nullptr);
    has_items = has_items || kept;
    if (out == nullptr && kept) return true;
    if (kept) kept_pages.emplace_back(std::move(pruned));
  }
  if (had_items && !has_items) return false;
  if (out == nullptr) return true;

  // Rebuilt key by key, so the old pages are not copied only to be replaced.
  plist::Dict rebuilt;
  rebuilt.reserve(folder.size());
  for (const plist::DictEntry& entry : folder) {
    rebuilt.set(entry.key, entry.key == "iconLists" ? Value(std::move(kept_pages)) : entry.value);
  }
  out->emplace_back(std::move(rebuilt));
  return true;
}

bool prune_element(const Value& element, const IdentitySet& ids, Array* out) {
  const plist::Dict* dict = element.as_dict();
  if (dict != nullptr && layout::is_folder_element(*dict)) return prune_folder(*dict, ids, out);
  if (dict != nullptr && ids.contains(layout::element_identity_view(*dict))) return false;
  if (out != nullptr) out->push_back(element);
  return true;
}

// Whether the container at `position` stays: the Dock, the first page, whatever is not
// a list or was empty, and every page that keeps an element.
bool container_stays(const Value& container, std::size_t position, const IdentitySet& ids) {
  const Array* list = container.as_array();
  return position < 2 || list == nullptr || list->empty() || ids.empty() ||
         prune_list(*list, ids, nullptr);
}

Value pruned_container(const Value& container, const IdentitySet& ids) {
  const Array* list = container.as_array();
  if (list == nullptr || ids.empty()) return container;
  Array pruned;
  pruned.reserve(list->size());
  prune_list(*list, ids, &pruned);
  return pruned;
}

}  // namespace

layout::IconState remove_items_by_id(std::span<const Value> layout, const IdentitySet& ids) {
  layout::IconState out;
  out.reserve(layout.size());
  for (std::size_t position = 0; position < layout.size(); ++position) {
    if (container_stays(layout[position], position, ids)) {
      out.push_back(pruned_container(layout[position], ids));
    }
  }
  return out;
}

RemovalTail remove_items_tail(std::span<const Value> layout, const IdentitySet& ids) {
  RemovalTail tail;
  std::size_t last = 0;
  for (std::size_t position = 0; position < layout.size(); ++position) {
    if (!container_stays(layout[position], position, ids)) continue;
    ++tail.containers;
    last = position;
  }
  if (tail.containers > 0) tail.last = pruned_container(layout[last], ids);
  return tail;
}

}  // namespace vt::planning
