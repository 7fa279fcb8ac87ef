#include "planning/remove_items.hpp"

#include <algorithm>

#include "layout/fingerprint.hpp"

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

// Whether pruning the folder removes any element from it, at any depth.
bool removes_inside(const plist::Dict& folder, const IdentitySet& ids) {
  const Value* icon_lists = folder.find("iconLists");
  const Array* pages = icon_lists ? icon_lists->as_array() : nullptr;
  if (pages == nullptr) return false;
  for (const Value& page : *pages) {
    const Array* list = page.as_array();
    if (list == nullptr) continue;
    for (const Value& element : *list) {
      const plist::Dict* dict = element.as_dict();
      if (dict == nullptr) continue;
      if (layout::is_folder_element(*dict) ? removes_inside(*dict, ids)
                                           : ids.contains(layout::element_identity_view(*dict))) {
        return true;
      }
    }
  }
  return false;
}

// prune_list's kept elements as views; a folder is rebuilt only when pruning changes it.
std::vector<const Value*> kept_elements(const Array& list, const IdentitySet& ids,
                                        std::deque<Value>& rebuilt) {
  std::vector<const Value*> kept;
  kept.reserve(list.size());
  for (const Value& element : list) {
    const plist::Dict* dict = ids.empty() ? nullptr : element.as_dict();
    if (dict != nullptr && layout::is_folder_element(*dict) && removes_inside(*dict, ids)) {
      Array pruned;
      if (prune_folder(*dict, ids, &pruned))
        kept.push_back(&rebuilt.emplace_back(std::move(pruned[0])));
    } else if (dict == nullptr || layout::is_folder_element(*dict) ||
               !ids.contains(layout::element_identity_view(*dict))) {
      kept.push_back(&element);
    }
  }
  return kept;
}

bool same_value(const Value& a, const Value& b) {
  return layout::same_layout_digest_of_lists(std::span(&a, 1), std::span(&b, 1));
}

// Two lists, element by element; anything else, as it stands.
bool same_container(const RemovalView::Container& a, const RemovalView::Container& b) {
  if (!a.kept || !b.kept) return !a.kept && !b.kept && same_value(*a.value, *b.value);
  if (a.kept->size() != b.kept->size()) return false;
  for (std::size_t i = 0; i < a.kept->size(); ++i) {
    if (!same_value(*(*a.kept)[i], *(*b.kept)[i])) return false;
  }
  return true;
}

}  // namespace

RemovalView view_removal(std::span<const Value> layout, const IdentitySet& ids) {
  RemovalView view;
  view.containers.reserve(layout.size());
  for (std::size_t position = 0; position < layout.size(); ++position) {
    const Value& container = layout[position];
    if (!container_stays(container, position, ids)) continue;
    // A list is viewed element by element even when nothing goes, so that an element
    // can be pointed elsewhere.
    const Array* list = container.as_array();
    if (list == nullptr) {
      view.containers.push_back({&container, std::nullopt});
    } else {
      view.containers.push_back({&container, kept_elements(*list, ids, view.rebuilt)});
    }
  }
  return view;
}

void drop_trailing_empty_pages(layout::IconState& lists) {
  while (lists.size() > 2) {
    const Array* last = lists.back().as_array();
    if (last == nullptr || !last->empty()) break;
    lists.pop_back();
  }
}

void drop_trailing_empty_pages(RemovalView& view) {
  while (view.containers.size() > 2) {
    const RemovalView::Container& last = view.containers.back();
    if (!last.kept || !last.kept->empty()) break;
    view.containers.pop_back();
  }
}

bool same_removal_views(const RemovalView& a, const RemovalView& b) {
  if (a.containers.size() != b.containers.size()) return false;
  for (std::size_t i = 0; i < a.containers.size(); ++i) {
    if (!same_container(a.containers[i], b.containers[i])) return false;
  }
  return true;
}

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
