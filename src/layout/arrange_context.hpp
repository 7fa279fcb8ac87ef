// The working state of one arrange_layout call and the steps that share it: the item
// index, page matching, placement of the removal list and of each container, and the
// checks and report after placement. Internal to the engine.
#pragma once

#include <compare>
#include <cstdint>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "layout/arrangement.hpp"
#include "plist/value.hpp"

namespace vt::layout::detail {

// The change kinds, by the names the report carries.
namespace change {
inline constexpr std::string_view kCreateFolder = "createFolder";
inline constexpr std::string_view kRenameFolder = "renameFolder";
inline constexpr std::string_view kMoveIntoDock = "moveIntoDock";
inline constexpr std::string_view kMoveOutOfDock = "moveOutOfDock";
inline constexpr std::string_view kMoveWithinPage = "moveWithinPage";
inline constexpr std::string_view kMoveIntoFolder = "moveIntoFolder";
inline constexpr std::string_view kMoveWithinDock = "moveWithinDock";
inline constexpr std::string_view kMoveOutOfFolder = "moveOutOfFolder";
inline constexpr std::string_view kMoveAcrossPages = "moveAcrossPages";
inline constexpr std::string_view kMultiPageFolder = "multiPageFolder";
inline constexpr std::string_view kRemoveEmptiedFolder = "removeEmptiedFolder";
inline constexpr std::string_view kRemoveFromHomeScreen = "removeFromHomeScreen";
inline constexpr std::string_view kAddPage = "addPage";
inline constexpr std::string_view kRemovePage = "removePage";
inline constexpr std::string_view kMoveWithinFolder = "moveWithinFolder";
inline constexpr std::string_view kReorderPages = "reorderPages";
inline constexpr std::string_view kMoveFolderAcrossPages = "moveFolderAcrossPages";
}  // namespace change

// One current item, found by the id the layout summary gave it.
struct IndexedItem {
  std::string id;
  const plist::Value* item = nullptr;  // into the borrowed current layout
  ElementKind kind = ElementKind::Unknown;
  std::uint64_t container = 0;        // 0 the Dock, n page n; a child has its folder's
  std::optional<std::string> parent;  // id of the folder holding it
  bool placed = false;                // placed, removed or taken as a folder entry
};

// Every current item, folder children at every depth included, in byte order of the id.
class ItemIndex {
 public:
  explicit ItemIndex(std::span<const plist::Value> current);

  IndexedItem* find(std::string_view id);
  const IndexedItem* find(std::string_view id) const;
  // The items inside the folder `id`, at every depth.
  std::span<IndexedItem> descendants(std::string_view id);
  std::span<const IndexedItem> items() const { return items_; }

 private:
  std::vector<IndexedItem> items_;
};

// Identity key numbers of a list of elements, in order.
using KeyList = std::vector<std::uint32_t>;

// Numbers for identity keys (item_identity_key): two elements get the same number exactly
// when their keys are equal, so that order checks compare numbers. A leaf's key is viewed
// where the element holds its identifier; texts are made only for folders and for
// elements without one. The elements must stay where they are while this lives.
class IdentityKeys {
 public:
  // Each element is keyed once.
  std::uint32_t number_of(const plist::Value& element);
  // The numbers of a list's elements in order; none when it is not a list.
  KeyList numbers_of_elements(const plist::Value& list);
  // Every number given so far is below this.
  std::size_t size() const { return keys_.size(); }
  // "leaf:" or "folder:" and the rest of the key.
  std::string text_of(std::uint32_t number) const;

 private:
  // A key without its prefix. Ordered as the whole texts are: "folder:" before "leaf:".
  struct Key {
    bool leaf = true;
    std::string_view rest;
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(key.rest) ^ key.leaf;
    }
  };

  Key key_of(const plist::Value& element);
  Key folder_key(const plist::Value* icon_lists);
  std::string_view kept(std::string text);

  std::unordered_map<const plist::Value*, std::uint32_t> by_element_;
  std::unordered_map<Key, std::uint32_t, KeyHash> numbers_;
  std::vector<Key> keys_;          // by number
  std::deque<std::string> texts_;  // those no element holds
};

// Whether the keys both versions share stand in a different order, each version given as
// its pages (or one list) and `key_count` above every number in them: only the relative
// order of the shared keys counts, and pages that hold none of them drop out.
bool shared_order_differs(std::span<const KeyList> before, std::span<const KeyList> after,
                          std::size_t key_count);

// Slot 0 is the Dock and holds 0; slot k holds the current page that target page k
// continues, or none for a new page.
using PageMap = std::vector<std::optional<std::uint64_t>>;

struct ArrangeContext {
  std::vector<std::string> blocked;  // in the order found
  PageMap page_map;
  ItemIndex item_index;
  ArrangeLimits limits;
  std::map<std::string, nlohmann::json, std::less<>> changes;  // kind -> details in order
};

// The placed elements of one container, each with the current element whose identity
// key it shares (a copy of it, or a folder placed exactly as it was), or null when its
// key has to be computed: the order checks then key each current element only once.
struct PlacedContainer {
  plist::Array elements;
  std::vector<const plist::Value*> key_sources;

  void add(plist::Value element, const plist::Value* key_source) {
    elements.push_back(std::move(element));
    key_sources.push_back(key_source);
  }
};

void record_change(ArrangeContext& context, std::string_view kind, nlohmann::json detail);

// The members of an arrangement entry that the engine reads, found in one pass over it;
// each null when missing or when the entry is not an object.
struct EntryFields {
  const nlohmann::json* ref = nullptr;
  const nlohmann::json* name = nullptr;
  const nlohmann::json* pages = nullptr;
  const nlohmann::json* new_folder = nullptr;

  // The ref when it is a string, else "".
  std::string_view ref_text() const;
  // A new folder, or an existing folder given with its pages.
  bool is_folder() const;
};

EntryFields entry_fields(const nlohmann::json& entry);

// Which current page each of the arrangement's pages continues.
PageMap match_pages(const nlohmann::json& pages, const ItemIndex& index);

base::Status place_removed(ArrangeContext& context, const nlohmann::json* removed);

// The placed elements of the Dock (number 0) or target page `number`, in entry order.
base::Result<PlacedContainer> place_container(ArrangeContext& context,
                                              const nlohmann::json* container,
                                              std::uint64_t number);

// The checks after placement, the target lists and the report.
base::Result<ArrangeResult> finish_arrangement(ArrangeContext& context,
                                               std::span<const plist::Value> current,
                                               std::vector<PlacedContainer> placed);

}  // namespace vt::layout::detail
