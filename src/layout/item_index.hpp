// The engine's index of the current layout: every item by the id the layout summary
// gives it ("c.i" at the top level, "parent.p.j" for a folder's child), with its kind,
// container and folder. Internal to the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/open_table.hpp"
#include "layout/icon_state.hpp"
#include "plist/value.hpp"

namespace vt::layout::detail {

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
  // The table views the items' ids where they stand, which a move keeps and a copy would not.
  ItemIndex(const ItemIndex&) = delete;
  ItemIndex& operator=(const ItemIndex&) = delete;
  ItemIndex(ItemIndex&&) = default;
  ItemIndex& operator=(ItemIndex&&) = default;

  IndexedItem* find(std::string_view id);
  const IndexedItem* find(std::string_view id) const;
  // The items inside the folder `id`, at every depth.
  std::span<IndexedItem> descendants(std::string_view id);
  std::span<const IndexedItem> items() const { return items_; }

 private:
  std::vector<IndexedItem> items_;
  // Position in items_ by id: the engine looks up every entry of an arrangement.
  base::OpenTable<std::string_view, std::uint32_t> by_id_;
};

}  // namespace vt::layout::detail
