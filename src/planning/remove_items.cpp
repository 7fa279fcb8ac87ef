#include "planning/remove_items.hpp"

#include <optional>

namespace vt::planning {
namespace {

using plist::Array;
using plist::Value;

std::optional<Value> prune_element(const Value& element, const IdentitySet& ids);

Array prune_list(const Array& list, const IdentitySet& ids) {
  Array out;
  out.reserve(list.size());
  for (const Value& element : list) {
    if (auto kept = prune_element(element, ids)) out.push_back(std::move(*kept));
  }
  return out;
}

std::optional<Value> prune_folder(const plist::Dict& folder, const IdentitySet& ids) {
  const Value* icon_lists = folder.find("iconLists");
  const Array* pages = icon_lists ? icon_lists->as_array() : nullptr;
  if (pages == nullptr) return Value(folder);

  Array kept_pages;
  bool had_items = false;
  bool has_items = false;
  for (const Value& page : *pages) {
    const Array* list = page.as_array();
    if (list == nullptr) {
      kept_pages.push_back(page);
      continue;
    }
    Array pruned = prune_list(*list, ids);
    had_items = had_items || !list->empty();
    has_items = has_items || !pruned.empty();
    if (!list->empty() && pruned.empty()) continue;
    kept_pages.push_back(std::move(pruned));
  }
  if (had_items && !has_items) return std::nullopt;

  // Rebuilt key by key, so the old pages are not copied only to be replaced.
  plist::Dict out;
  out.reserve(folder.size());
  for (const plist::DictEntry& entry : folder) {
    out.set(entry.key, entry.key == "iconLists" ? Value(std::move(kept_pages)) : entry.value);
  }
  return Value(std::move(out));
}

std::optional<Value> prune_element(const Value& element, const IdentitySet& ids) {
  const plist::Dict* dict = element.as_dict();
  if (dict == nullptr) return element;
  if (layout::is_folder_element(*dict)) return prune_folder(*dict, ids);
  if (ids.contains(layout::element_identity(*dict))) return std::nullopt;
  return element;
}

}  // namespace

layout::IconState remove_items_by_id(std::span<const plist::Value> layout, const IdentitySet& ids) {
  layout::IconState out;
  out.reserve(layout.size());
  for (std::size_t position = 0; position < layout.size(); ++position) {
    const Array* list = layout[position].as_array();
    if (list == nullptr || ids.empty()) {
      out.push_back(layout[position]);
      continue;
    }
    Array pruned = prune_list(*list, ids);
    if (position >= 2 && !list->empty() && pruned.empty()) continue;
    out.push_back(std::move(pruned));
  }
  return out;
}

}  // namespace vt::planning
