// Placement: the removal list, then each entry of the Dock and of the target pages
// becomes an element of the target, a copy of the current item it names or a folder
// built around its placed children, with the changes and blocked edits it makes.
#include <fmt/format.h>

#include <set>

#include "base/utf8.hpp"
#include "layout/arrange_context.hpp"
#include "layout/fingerprint.hpp"

namespace vt::layout::detail {
namespace {

using nlohmann::json;
using plist::Array;
using plist::Dict;
using plist::Value;

constexpr std::size_t kFolderNameMax = 40;

std::unexpected<base::AppError> refuse(std::string_view code, std::string message) {
  return std::unexpected(base::make_error_owned(code, std::move(message)));
}

// The displayName of a current item when a non-empty string, else the entry's ref.
std::string item_name(const IndexedItem& item, const std::string& ref) {
  const Value* name = item.item->find("displayName");
  const std::string* text = name ? name->as_string() : nullptr;
  return text != nullptr && !text->empty() ? *text : ref;
}

bool is_folder_item(const IndexedItem& item) {
  return classify_element(*item.item) == ElementKind::Folder;
}

bool continues(const ArrangeContext& context, std::uint64_t target, std::uint64_t current) {
  return context.page_map[target] == current;
}

bool is_folder_entry(const json& entry) {
  return entry.is_object() && !entry.empty() &&
         (is_truthy(member(entry, "newFolder")) || member(entry, "pages") != nullptr);
}

// A folder entry on its way to the target.
struct FolderPlacement {
  std::string name;  // trimmed
  std::string id;    // parent id of its children
  Dict folder;       // without iconLists until its pages are placed
  bool is_new = false;
  bool renamed = false;
  const Value* old_pages = nullptr;  // the current iconLists when a list
};

base::Result<std::string> folder_name(const json& entry) {
  const json* name = member(entry, "name");
  if (name != nullptr && name->is_string()) {
    const std::string_view trimmed = base::trim_white_space(name->get_ref<const std::string&>());
    const std::size_t length = base::count_code_points(trimmed);
    if (length >= 1 && length <= kFolderNameMax) return std::string(trimmed);
  }
  return base::fail("UNSUPPORTED", "Folder names must be 1-40 characters");
}

const json* folder_pages(const json& entry) {
  const json* pages = member(entry, "pages");
  if (pages == nullptr || !pages->is_array()) return nullptr;
  for (const json& page : *pages) {
    if (!page.is_array()) return nullptr;
  }
  return pages;
}

Dict copy_folder_without_icon_lists(const Dict& folder) {
  Dict out;
  out.reserve(folder.size());
  for (const plist::DictEntry& entry : folder) {
    if (entry.key != "iconLists") out.set(entry.key, entry.value);
  }
  return out;
}

Dict new_folder_dict(const std::string& name) {
  Dict folder;
  folder.set("displayName", name);
  folder.set("iconLists", Array{});
  folder.set("listType", "folder");
  return folder;
}

base::Status take_existing_folder(ArrangeContext& context, const json& entry, std::uint64_t number,
                                  FolderPlacement& placement) {
  const std::string ref = ref_text(entry);
  IndexedItem* current = context.item_index.find(ref);
  if (current == nullptr || !is_folder_item(*current) || current->placed) {
    return refuse("CONFLICT", fmt::format("Unknown or duplicated folder {}", ref));
  }
  current->placed = true;
  const Dict& folder = *current->item->as_dict();
  placement.folder = copy_folder_without_icon_lists(folder);

  if ((number == 0) != (current->container == 0)) {
    context.blocked.push_back(fmt::format(
        "Moving folders into or out of the Dock is not supported yet ({})", placement.name));
  } else if (number != 0 && !continues(context, number, current->container)) {
    record_change(context, change::kMoveFolderAcrossPages, placement.name);
  }

  const Value* old_name = folder.find("displayName");
  const std::string* old_text = old_name ? old_name->as_string() : nullptr;
  if (old_text == nullptr || *old_text != placement.name) {
    record_change(context, change::kRenameFolder,
                  fmt::format("{} \u2192 {}", old_text ? *old_text : "None", placement.name));
    placement.renamed = true;
  }
  placement.folder.set("displayName", placement.name);
  placement.id = ref;
  const Value* icon_lists = folder.find("iconLists");
  if (icon_lists != nullptr && icon_lists->is_array()) placement.old_pages = icon_lists;
  return base::ok();
}

// Texts of each inner list that are in `keep`, leaving out lists that become empty.
std::vector<std::vector<std::string>> folder_pages_keys_in_set(
    const std::vector<std::vector<std::string>>& lists, const std::set<std::string>& keep) {
  std::vector<std::vector<std::string>> out;
  for (const auto& list : lists) {
    std::vector<std::string> kept;
    for (const std::string& key : list) {
      if (keep.contains(key)) kept.push_back(key);
    }
    if (!kept.empty()) out.push_back(std::move(kept));
  }
  return out;
}

std::set<std::string> all_keys(const std::vector<std::vector<std::string>>& lists) {
  std::set<std::string> keys;
  for (const auto& list : lists) keys.insert(list.begin(), list.end());
  return keys;
}

bool key_lists_equal(const std::vector<std::vector<std::string>>& a,
                     const std::vector<std::vector<std::string>>& b) {
  return a == b;
}

// Whether the items both versions of a folder share stand in a different order.
bool folder_order_differs(std::span<const Value> old_pages, std::span<const Value> placed) {
  const auto old_keys = container_key_lists(old_pages);
  const auto placed_keys = container_key_lists(placed);
  return !key_lists_equal(folder_pages_keys_in_set(old_keys, all_keys(placed_keys)),
                          folder_pages_keys_in_set(placed_keys, all_keys(old_keys)));
}

base::Result<Array> place_folder_children(ArrangeContext& context, const json& pages,
                                          std::uint64_t number, const std::string& folder_id);

base::Result<std::optional<Value>> place_folder(ArrangeContext& context, const json& entry,
                                                std::uint64_t number) {
  FolderPlacement placement;
  auto name = folder_name(entry);
  if (!name) return std::unexpected(std::move(name.error()));
  placement.name = std::move(*name);
  const json* pages = folder_pages(entry);
  if (pages == nullptr) return base::fail("CONFLICT", "Folder pages malformed");

  if (is_truthy(member(entry, "newFolder"))) {
    placement.is_new = true;
    placement.id = "new:" + placement.name;
    placement.folder = new_folder_dict(placement.name);
  } else if (auto taken = take_existing_folder(context, entry, number, placement); !taken) {
    return std::unexpected(std::move(taken.error()));
  }

  auto placed = place_folder_children(context, *pages, number, placement.id);
  if (!placed) return std::unexpected(std::move(placed.error()));
  bool over_capacity = placed->size() > context.limits.folder_max_pages;
  for (const Value& page : *placed) {
    over_capacity = over_capacity || page.as_array()->size() > context.limits.folder_page_capacity;
  }
  if (over_capacity) {
    return refuse("UNSUPPORTED", fmt::format("Folder {} exceeds its capacity", placement.name));
  }

  const std::span<const Value> old_pages =
      placement.old_pages ? std::span<const Value>(*placement.old_pages->as_array())
                          : std::span<const Value>();
  bool changed = true;
  if (placement.is_new) {
    record_change(context, change::kCreateFolder, placement.name);
  } else {
    changed = layout_digest_of_lists(*placed) != layout_digest_of_lists(old_pages);
    if (folder_order_differs(old_pages, *placed)) {
      record_change(context, change::kMoveWithinFolder, placement.name);
    }
  }
  if (number == 0 && (changed || placement.renamed)) {
    context.blocked.push_back(fmt::format(
        "Making or editing folders in the Dock is not supported yet ({})", placement.name));
  }
  if (changed && (placed->size() >= 2 || old_pages.size() >= 2)) {
    record_change(context, change::kMultiPageFolder, placement.name);
  }

  if (placed->empty()) {
    if (!placement.is_new) record_change(context, change::kRemoveEmptiedFolder, placement.name);
    return std::optional<Value>();
  }
  placement.folder.set("iconLists", std::move(*placed));
  return std::optional<Value>(std::move(placement.folder));
}

base::Result<Value> place_item(ArrangeContext& context, const json& entry, std::uint64_t number,
                               const std::optional<std::string>& parent) {
  const bool is_plain = entry.is_object() && !entry.empty() && member(entry, "ref") != nullptr &&
                        member(entry, "pages") == nullptr && !is_truthy(member(entry, "newFolder"));
  if (!is_plain) return base::fail("CONFLICT", "Folders cannot be nested");

  const std::string ref = ref_text(entry);
  IndexedItem* item = context.item_index.find(ref);
  if (item == nullptr || is_folder_item(*item)) {
    return refuse("CONFLICT", fmt::format("Unknown item {}", ref));
  }
  if (item->placed) return refuse("CONFLICT", fmt::format("Item {} placed twice", ref));
  item->placed = true;

  const std::uint64_t cc = item->container;
  const std::optional<std::string>& cp = item->parent;
  const ElementKind kind = classify_element(*item->item);
  const bool on_its_page = continues(context, number, cc);

  if (kind == ElementKind::Widget) {
    if (parent.has_value() || number == 0) {
      return base::fail("UNSUPPORTED", "Widgets can't go into folders or the Dock");
    }
    if (!on_its_page)
      context.blocked.push_back("Moving widgets to another page isn't supported yet");
  }
  const bool stayed = cp.has_value() ? parent == cp : !parent.has_value() && on_its_page;
  if (kind == ElementKind::Unknown && !stayed) {
    context.blocked.push_back(
        "Moving Home Screen items Vellumtide doesn't recognise isn't supported");
  }

  const std::string name = item_name(*item, ref);
  if (parent.has_value() && parent != cp) record_change(context, change::kMoveIntoFolder, name);
  if (cp.has_value() && cp != parent) record_change(context, change::kMoveOutOfFolder, name);
  if (!(cp.has_value() && cp == parent) && !on_its_page) {
    if (cc == 0) {
      record_change(context, change::kMoveOutOfDock, name);
    } else if (number != 0) {
      record_change(context, change::kMoveAcrossPages, name);
    } else {
      record_change(context, change::kMoveIntoDock, name);
    }
  }
  return *item->item;
}

base::Result<Array> place_folder_children(ArrangeContext& context, const json& pages,
                                          std::uint64_t number, const std::string& folder_id) {
  Array placed;
  const std::optional<std::string> parent = folder_id;
  for (const json& page : pages) {
    Array children;
    for (const json& child : page) {
      auto item = place_item(context, child, number, parent);
      if (!item) return std::unexpected(std::move(item.error()));
      children.push_back(std::move(*item));
    }
    if (!children.empty()) placed.emplace_back(std::move(children));
  }
  return placed;
}

}  // namespace

base::Status place_removed(ArrangeContext& context, const json* removed) {
  if (removed == nullptr || removed->is_null()) return base::ok();
  if (!removed->is_array()) return base::fail("CONFLICT", "Removed list malformed");
  for (const json& entry : *removed) {
    const std::string ref = ref_text(entry);
    IndexedItem* item = context.item_index.find(ref);
    if (item == nullptr || item->placed) {
      return refuse("CONFLICT", fmt::format("Unknown or duplicated item {}", ref));
    }
    if (classify_element(*item->item) != ElementKind::App) {
      return base::fail("UNSUPPORTED", "Only apps can be removed from the Home Screen");
    }
    item->placed = true;
    const std::string name = item_name(*item, ref);
    if (item->container == 0) {
      context.blocked.push_back(
          fmt::format("Removing apps straight from the Dock is not supported yet ({})", name));
    }
    record_change(context, change::kRemoveFromHomeScreen, name);
  }
  return base::ok();
}

base::Result<Array> place_container(ArrangeContext& context, const json* container,
                                    std::uint64_t number) {
  Array placed;
  if (container == nullptr || container->is_null()) return placed;
  if (!container->is_array()) return base::fail("CONFLICT", "Arrangement malformed");
  for (const json& entry : *container) {
    if (is_folder_entry(entry)) {
      auto folder = place_folder(context, entry, number);
      if (!folder) return std::unexpected(std::move(folder.error()));
      if (folder->has_value()) placed.push_back(std::move(**folder));
      continue;
    }
    auto item = place_item(context, entry, number, std::nullopt);
    if (!item) return std::unexpected(std::move(item.error()));
    placed.push_back(std::move(*item));
  }
  return placed;
}

}  // namespace vt::layout::detail
