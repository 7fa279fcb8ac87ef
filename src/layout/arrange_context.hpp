// The working state of one arrange_layout call and the steps that share it: the item
// index, page matching, placement of the removal list and of each container, and the
// checks and report after placement. Internal to the engine.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "layout/arrangement.hpp"
#include "layout/identity_keys.hpp"
#include "layout/item_index.hpp"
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
