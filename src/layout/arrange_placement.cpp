// Placement: the removal list, then each entry of the Dock and of the target pages
// becomes an element of the target, a copy of the current item it names or a folder
// built around its placed children, with the changes and blocked edits it makes.
#include <fmt/format.h>

#include "base/json_member.hpp"
#include "base/trim.hpp"
#include "base/utf8.hpp"
#include "layout/arrange_context.hpp"
#include "layout/fingerprint.hpp"

namespace vt::layout::detail {
namespace {

using nlohmann::json;
using plist::Array;
using plist::Dict;
using plist::Value;

// Carries the entries of an arrangement over into target containers and keeps the account in the
// ArrangeContext. place_removed and place_container find items by ref in the index and mark them
// as placed, which is how a second use is caught, so all calls for one arrangement must share one
// context. Folder entries go through place_folder, which places the children with place_item
// before it checks capacity and compares old pages with new. An error ends the work with the
// context partly updated, whereas edits put in `blocked` are collected and placement goes on.
// Container 0 is the Dock.
constexpr std::size_t kFolderNameMax = 40;

std::unexpected<base::AppError> refuse(base::ErrorCode code, std::string message) {
  return base::fail(base::make_error_owned(code, std::move(message)));
}

// The displayName of a current item when a non-empty string, else the entry's ref.
std::string item_name(const IndexedItem& item, std::string_view ref) {
  const Value* name = item.item->find("displayName");
  const plist::String* text = name ? name->as_string() : nullptr;
  return text != nullptr && !text->empty() ? text->str() : std::string(ref);
}

bool is_folder_item(const IndexedItem& item) {
  return item.kind == ElementKind::Folder;
}

bool continues(const ArrangeContext& context, std::uint64_t target, std::uint64_t current) {
  // A target page matched to no current page holds no value and equals no number, so whatever
  // lands on it counts as moved. The map needs a slot for each container number passed in.
  return context.page_map[target] == current;
}

// A folder entry on its way to the target.
struct FolderPlacement {
  // When keeps_name is set, this serves messages and change records only and is not written to the
  // folder.
  std::string name;  // trimmed
  std::string id;    // parent id of its children
  Dict folder;       // without iconLists until its pages are placed
  bool is_new = false;
  bool keeps_name = false;  // an existing folder sent without a name
  bool renamed = false;
  // Points into the current layout; null for a new folder.
  const Value* old_pages = nullptr;  // the current iconLists when a list
  const Value* current = nullptr;    // the current folder
};

base::Result<std::string> folder_name(const EntryFields& entry) {
  const json* name = entry.name;
  if (name != nullptr && name->is_string()) {
    const std::string_view trimmed = base::trim_unicode_space(name->get_ref<const std::string&>());
    // The length is counted in code points after trimming, not in bytes, so a name of spaces has
    // length 0 and is refused.
    const std::size_t length = base::count_code_points(trimmed);
    if (length >= 1 && length <= kFolderNameMax) return std::string(trimmed);
  }
  return base::fail(base::ErrorCode::Unsupported, "Folder names must be 1-40 characters");
}

// Null unless each page is a list, so later code can walk the pages without testing them. An empty
// list passes; it is how a folder is emptied.
const json* folder_pages(const EntryFields& entry) {
  const json* pages = entry.pages;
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
    // The children are left out because place_folder sets iconLists anew from the placed pages.
    if (entry.key != "iconLists") out.set(entry.key, entry.value);
  }
  return out;
}

Dict new_folder_dict(const std::string& name) {
  Dict folder;
  folder.set("displayName", name);
  // Stays empty only until place_folder puts the placed pages in.
  folder.set("iconLists", Array{});
  folder.set("listType", "folder");
  return folder;
}

base::Status take_existing_folder(ArrangeContext& context, const EntryFields& entry,
                                  std::uint64_t number, FolderPlacement& placement) {
  const std::string_view ref = entry.ref_text();
  IndexedItem* current = context.item_index.find(ref);
  if (current == nullptr || !is_folder_item(*current) || current->placed) {
    return refuse(base::ErrorCode::Conflict, fmt::format("Unknown or duplicated folder {}", ref));
  }
  // Marked before the children are placed, so the same folder cannot be taken again by a later
  // entry.
  current->placed = true;
  placement.current = current->item;
  const Dict& folder = *current->item->as_dict();
  placement.folder = copy_folder_without_icon_lists(folder);
  placement.id = ref;
  // Has to come before the checks below, which put the name in their messages.
  if (placement.keeps_name) placement.name = item_name(*current, ref);

  // Crossing the Dock's edge in either direction is blocked. Past this test both sides are the
  // Dock or both are pages, and only pages need the test for a move.
  if ((number == 0) != (current->container == 0)) {
    context.blocked.push_back(fmt::format(
        "Moving folders into or out of the Dock is not supported yet ({})", placement.name));
  } else if (number != 0 && !continues(context, number, current->container)) {
    record_change(context, change::kMoveFolderAcrossPages, placement.name);
  }

  const Value* old_name = folder.find("displayName");
  const plist::String* old_text = old_name ? old_name->as_string() : nullptr;
  // The stored name is compared as it is with the trimmed one sent, so a stored name with space
  // around it counts as renamed.
  if (!placement.keeps_name && (old_text == nullptr || *old_text != placement.name)) {
    record_change(context, change::kRenameFolder,
                  fmt::format("{} \u2192 {}", old_text ? *old_text : "None", placement.name));
    placement.renamed = true;
  }
  // With keeps_name the copied displayName stays as it was, and stays absent if there was none.
  if (!placement.keeps_name) placement.folder.set("displayName", placement.name);
  const Value* icon_lists = folder.find("iconLists");
  if (icon_lists != nullptr && icon_lists->is_array()) placement.old_pages = icon_lists;
  return base::ok();
}

std::vector<KeyList> page_keys(IdentityKeys& keys, std::span<const Value> pages) {
  std::vector<KeyList> lists;
  lists.reserve(pages.size());
  for (const Value& page : pages) lists.push_back(keys.numbers_of_elements(page));
  return lists;
}

// Whether the items both versions of a folder share stand in a different order.
bool folder_order_differs(std::span<const Value> old_pages, std::span<const Value> placed) {
  // One IdentityKeys has to number both sides, or equal items would get unrelated numbers. The
  // placed elements are copies at other addresses and are matched by key. size() is read after
  // both sides are numbered, so it covers all the numbers in the lists.
  IdentityKeys keys;
  const std::vector<KeyList> before = page_keys(keys, old_pages);
  const std::vector<KeyList> after = page_keys(keys, placed);
  return shared_order_differs(before, after, keys.size());
}

// A folder's placed pages, and whether they are its old pages exactly: the same elements,
// page for page, in the same order, with no old page left out. Such a folder is unchanged
// and keeps its order without fingerprinting or keying its children.
struct PlacedPages {
  Array pages;
  bool as_before = false;
};

// `number` is the container the folder is placed in; old_pages is empty for a new folder.
base::Result<PlacedPages> place_folder_children(ArrangeContext& context, const json& pages,
                                                std::uint64_t number, const std::string& folder_id,
                                                std::span<const Value> old_pages);

// Appends the folder to `out` unless it ends up without children.
base::Status place_folder(ArrangeContext& context, const EntryFields& entry, std::uint64_t number,
                          PlacedContainer& out) {
  FolderPlacement placement;
  placement.is_new = base::is_truthy(entry.new_folder);
  // An existing folder sent without a name keeps the one it has, whatever that is: the
  // phone may hold a folder with no name, or with one this side would not accept.
  placement.keeps_name = !placement.is_new && (entry.name == nullptr || entry.name->is_null());
  if (!placement.keeps_name) {
    auto name = folder_name(entry);
    if (!name) return base::fail(std::move(name.error()));
    placement.name = std::move(*name);
  }
  const json* pages = folder_pages(entry);
  if (pages == nullptr) return base::fail(base::ErrorCode::Conflict, "Folder pages malformed");

  if (placement.is_new) {
    // Ids in the index hold only digits and dots, so this one equals no item's parent, and each
    // child placed here is recorded as moved into a folder.
    placement.id = "new:" + placement.name;
    placement.folder = new_folder_dict(placement.name);
  } else if (auto taken = take_existing_folder(context, entry, number, placement); !taken) {
    return base::fail(std::move(taken.error()));
  }

  const std::span<const Value> old_pages =
      placement.old_pages ? std::span<const Value>(*placement.old_pages->as_array())
                          : std::span<const Value>();
  // The children are placed under the folder's own container number, so their changes are judged
  // against the page the folder goes to.
  auto children = place_folder_children(context, *pages, number, placement.id, old_pages);
  if (!children) return base::fail(std::move(children.error()));
  Array* placed = &children->pages;
  // Empty pages have been dropped by now and do not count. A folder exactly at the limit passes,
  // and one left unchanged gets no exemption.
  bool over_capacity = placed->size() > context.limits.folder_max_pages;
  for (const Value& page : *placed) {
    over_capacity = over_capacity || page.as_array()->size() > context.limits.folder_page_capacity;
  }
  if (over_capacity) {
    return refuse(base::ErrorCode::Unsupported,
                  fmt::format("Folder {} exceeds its capacity", placement.name));
  }

  bool changed = true;
  // Tested ahead of as_before, which is also true for a new folder without children: no pages
  // against no old pages.
  if (placement.is_new) {
    record_change(context, change::kCreateFolder, placement.name);
  } else if (children->as_before) {
    changed = false;
  } else {
    // as_before compares addresses, so it can be false for equal content, for instance when two
    // identical elements swap places. The digests decide whether the folder changed.
    changed = !same_layout_digest_of_lists(*placed, old_pages);
    // Asked separately from `changed`: adding or removing a child changes the folder but does not
    // reorder the children that remain.
    if (folder_order_differs(old_pages, *placed)) {
      record_change(context, change::kMoveWithinFolder, placement.name);
    }
  }
  // A folder in the Dock passes only with its name and children as they were.
  if (number == 0 && (changed || placement.renamed)) {
    context.blocked.push_back(fmt::format(
        "Making or editing folders in the Dock is not supported yet ({})", placement.name));
  }
  // Either side can make this a multi-page edit, so shrinking a folder from two pages to one is
  // recorded too.
  if (changed && (placed->size() >= 2 || old_pages.size() >= 2)) {
    record_change(context, change::kMultiPageFolder, placement.name);
  }

  // Nothing is added to `out`, so an existing folder vanishes from the target along with its other
  // keys.
  if (placed->empty()) {
    if (!placement.is_new) record_change(context, change::kRemoveEmptiedFolder, placement.name);
    return base::ok();
  }
  placement.folder.set("iconLists", std::move(*placed));
  // The current folder is handed over only when its children are as before. A rename does not
  // matter here, because a folder's identity key is made from its children.
  out.add(std::move(placement.folder), children->as_before ? placement.current : nullptr);
  return base::ok();
}

// The current element the entry names, once its checks pass and its changes are recorded.
base::Result<const Value*> place_item(ArrangeContext& context, const EntryFields& entry,
                                      std::uint64_t number,
                                      const std::optional<std::string>& parent) {
  // place_container sends folder entries elsewhere, so at the top level this catches entries
  // without a ref, including those that are not objects.
  if (entry.ref == nullptr || entry.is_folder()) {
    return base::fail(base::ErrorCode::Conflict, "Folders cannot be nested");
  }

  const std::string_view ref = entry.ref_text();
  IndexedItem* item = context.item_index.find(ref);
  // A folder the phone holds inside a folder cannot be edited here; it stays whole where
  // it is, named by a plain entry inside the folder that holds it.
  const bool stays_nested =
      item != nullptr && is_folder_item(*item) && parent.has_value() && item->parent == parent;
  // A plain entry may name a folder only inside its own parent. The has_value test above matters:
  // a top-level folder has no parent, and two absent parents would compare equal.
  if (item == nullptr || (is_folder_item(*item) && !stays_nested)) {
    return refuse(base::ErrorCode::Conflict, fmt::format("Unknown item {}", ref));
  }
  if (item->placed)
    return refuse(base::ErrorCode::Conflict, fmt::format("Item {} placed twice", ref));
  item->placed = true;
  if (stays_nested) {
    // Everything inside goes with the folder at any depth. Marking it keeps a later entry from
    // placing a child elsewhere, and a child that was already placed is refused here.
    for (IndexedItem& inside : context.item_index.descendants(ref)) {
      if (inside.placed)
        return refuse(base::ErrorCode::Conflict, fmt::format("Item {} placed twice", inside.id));
      inside.placed = true;
    }
    // No change is recorded, as the folder keeps its parent; a move of that parent is recorded by
    // take_existing_folder.
    return item->item;
  }

  // Where the item stands on the phone now: its container, and its folder if any.
  const std::uint64_t from_container = item->container;
  const std::optional<std::string>& from_folder = item->parent;
  const ElementKind kind = item->kind;
  const bool on_its_page = continues(context, number, from_container);

  if (kind == ElementKind::Widget) {
    // A widget in a folder or the Dock fails the whole arrangement, while one on another page is
    // only blocked.
    if (parent.has_value() || number == 0) {
      return base::fail(base::ErrorCode::Unsupported, "Widgets can't go into folders or the Dock");
    }
    if (!on_its_page)
      context.blocked.push_back("Moving widgets to another page isn't supported yet");
  }
  // For an item in a folder, the same folder is enough even if that folder changes page. A
  // top-level item must stay at the top level of the page that continues its own.
  const bool stayed =
      from_folder.has_value() ? parent == from_folder : !parent.has_value() && on_its_page;
  if (kind == ElementKind::Unknown && !stayed) {
    context.blocked.push_back(
        "Moving Home Screen items Vellumtide doesn't recognise isn't supported");
  }

  // These tests are independent and can all apply: an item going from one folder to another on a
  // different page is recorded as moved in, moved out and moved across pages.
  if (parent.has_value() && parent != from_folder) {
    record_change(context, change::kMoveIntoFolder, item_name(*item, ref));
  }
  if (from_folder.has_value() && from_folder != parent) {
    record_change(context, change::kMoveOutOfFolder, item_name(*item, ref));
  }
  // Children that stay in their folder are left out, because a move of the folder is recorded once
  // for the folder itself.
  if (!(from_folder.has_value() && from_folder == parent) && !on_its_page) {
    if (from_container == 0) {
      record_change(context, change::kMoveOutOfDock, item_name(*item, ref));
    } else if (number != 0) {
      record_change(context, change::kMoveAcrossPages, item_name(*item, ref));
    } else {
      record_change(context, change::kMoveIntoDock, item_name(*item, ref));
    }
  }
  // This is the address in the current layout, not a copy; place_folder_children relies on that to
  // recognise unmoved children.
  return item->item;
}

base::Result<PlacedPages> place_folder_children(ArrangeContext& context, const json& pages,
                                                std::uint64_t number, const std::string& folder_id,
                                                std::span<const Value> old_pages) {
  // Starts true, and the first mismatch clears it for good.
  PlacedPages placed{.pages = {}, .as_before = true};
  const std::optional<std::string> parent = folder_id;
  for (const json& page : pages) {
    // Counts the pages kept so far, not those sent, so an empty page in the input does not shift
    // the comparison with the old pages.
    const std::size_t number_of_page = placed.pages.size();
    const Array* old_page =
        number_of_page < old_pages.size() ? old_pages[number_of_page].as_array() : nullptr;
    Array children;
    children.reserve(page.size());
    for (const json& child : page) {
      auto item = place_item(context, entry_fields(child), number, parent);
      if (!item) return base::fail(std::move(item.error()));
      const std::size_t position = children.size();
      // True only if this very element stood at this page and position. Sending [[a]] for an old
      // [[a, b]] passes here and fails the size check below.
      placed.as_before = placed.as_before && old_page != nullptr && position < old_page->size() &&
                         *item == &(*old_page)[position];
      children.push_back(**item);
    }
    if (children.empty()) continue;
    // old_page is not null if as_before still holds, since at least one child was compared against
    // it. Empty pages must have been skipped before this.
    placed.as_before = placed.as_before && children.size() == old_page->size();
    placed.pages.emplace_back(std::move(children));
  }
  // Catches old pages missing at the end, which the loop never reached.
  placed.as_before = placed.as_before && placed.pages.size() == old_pages.size();
  return placed;
}

}  // namespace

std::string_view EntryFields::ref_text() const {
  // A ref that is missing or not a string reads as empty text, which matches no item, so callers
  // report it as unknown.
  return ref != nullptr && ref->is_string() ? std::string_view(ref->get_ref<const std::string&>())
                                            : std::string_view();
}

bool EntryFields::is_folder() const {
  // Truthiness decides for newFolder but presence alone for pages, so "pages": null goes to
  // place_folder and is refused there as malformed.
  return base::is_truthy(new_folder) || pages != nullptr;
}

// Other keys are ignored. The fields point into the entry, so the entry must outlive them.
EntryFields entry_fields(const json& entry) {
  EntryFields fields;
  if (!entry.is_object()) return fields;
  for (const auto& [key, value] : entry.get_ref<const json::object_t&>()) {
    if (key == "ref") {
      fields.ref = &value;
    } else if (key == "name") {
      fields.name = &value;
    } else if (key == "pages") {
      fields.pages = &value;
    } else if (key == "newFolder") {
      fields.new_folder = &value;
    }
  }
  return fields;
}

base::Status place_removed(ArrangeContext& context, const json* removed) {
  if (removed == nullptr || removed->is_null()) return base::ok();
  if (!removed->is_array()) return base::fail(base::ErrorCode::Conflict, "Removed list malformed");
  for (const json& entry : *removed) {
    const std::string_view ref = entry_fields(entry).ref_text();
    IndexedItem* item = context.item_index.find(ref);
    // An app listed twice fails here on its second appearance.
    if (item == nullptr || item->placed) {
      return refuse(base::ErrorCode::Conflict, fmt::format("Unknown or duplicated item {}", ref));
    }
    if (item->kind != ElementKind::App) {
      return base::fail(base::ErrorCode::Unsupported,
                        "Only apps can be removed from the Home Screen");
    }
    // From here on, an entry that also puts this app on a page is refused by place_item as placed
    // twice.
    item->placed = true;
    const std::string name = item_name(*item, ref);
    // Children carry their folder's container, so this covers apps in a Dock folder too.
    if (item->container == 0) {
      context.blocked.push_back(
          fmt::format("Removing apps straight from the Dock is not supported yet ({})", name));
    }
    record_change(context, change::kRemoveFromHomeScreen, name);
  }
  return base::ok();
}

base::Result<PlacedContainer> place_container(ArrangeContext& context, const json* container,
                                              std::uint64_t number) {
  PlacedContainer placed;
  // No container or null counts as an empty one, not as an error.
  if (container == nullptr || container->is_null()) return placed;
  if (!container->is_array()) return base::fail(base::ErrorCode::Conflict, "Arrangement malformed");
  placed.elements.reserve(container->size());
  placed.key_sources.reserve(container->size());
  for (const json& given : *container) {
    const EntryFields entry = entry_fields(given);
    if (entry.is_folder()) {
      // The folder adds itself to `placed`, or adds nothing if it ended up empty.
      if (auto folder = place_folder(context, entry, number, placed); !folder) {
        return base::fail(std::move(folder.error()));
      }
      continue;
    }
    auto item = place_item(context, entry, number, std::nullopt);
    if (!item) return base::fail(std::move(item.error()));
    // Stores a copy of the element together with the address of the original.
    placed.add(**item, *item);
  }
  return placed;
}

}  // namespace vt::layout::detail
