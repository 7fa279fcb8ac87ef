// After placement: nothing may be dropped, then pages added, removed and reordered, the
// capacity of the pages and the Dock, the target lists, the order within the Dock and
// each page, and the report. Also the entry point that runs the whole walk.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

#include "base/json_member.hpp"
#include "layout/arrange_context.hpp"

namespace vt::layout {
namespace detail {
namespace {

using nlohmann::json;
using plist::Array;
using plist::Value;

// A kind recorded through record_change has to be listed here: build_report puts any other kind
// into unvalidated, and a report with such a kind counts as blocked. The order is free, as the
// lookup is a linear search.
constexpr std::array kChangeKinds = {
    change::kCreateFolder,
    change::kRenameFolder,
    change::kMoveIntoDock,
    change::kMoveOutOfDock,
    change::kMoveWithinPage,
    change::kMoveIntoFolder,
    change::kMoveWithinDock,
    change::kMoveOutOfFolder,
    change::kMoveAcrossPages,
    change::kMultiPageFolder,
    change::kRemoveEmptiedFolder,
    change::kRemoveFromHomeScreen,
    change::kAddPage,
    change::kRemovePage,
    change::kMoveWithinFolder,
    change::kReorderPages,
    change::kMoveFolderAcrossPages,
};

std::string page_text(std::uint64_t number) {
  return fmt::format("page {}", number);
}

// The pointers lead into the index, so they hold only while its items stay where they are.
std::vector<const IndexedItem*> unplaced_items(const ArrangeContext& context) {
  std::vector<const IndexedItem*> unplaced;
  for (const IndexedItem& item : context.item_index.items()) {
    if (!item.placed) unplaced.push_back(&item);
  }
  return unplaced;
}

// Folders are exempt because one may vanish once its children are elsewhere. A folder dropped
// together with its children is still caught, through the children left unplaced.
bool any_unplaced_non_folder(const std::vector<const IndexedItem*>& unplaced) {
  return std::any_of(unplaced.begin(), unplaced.end(),
                     [](const IndexedItem* item) { return item->kind != ElementKind::Folder; });
}

// Entry 0 belongs to the Dock and is skipped, as are added pages: {0, none, 1} gives {1}.
std::vector<std::uint64_t> mapped_current_pages(const PageMap& page_map) {
  std::vector<std::uint64_t> pages;
  for (std::size_t k = 1; k < page_map.size(); ++k) {
    if (page_map[k]) pages.push_back(*page_map[k]);
  }
  return pages;
}

// Looks for neighbours with the left number greater: {2, 1} is true, {1, 3} and an empty list are
// false.
bool is_not_ascending(const std::vector<std::uint64_t>& numbers) {
  return std::adjacent_find(numbers.begin(), numbers.end(), std::greater<>()) != numbers.end();
}

std::uint64_t area_of(std::span<const Value> elements) {
  std::uint64_t area = 0;
  for (const Value& element : elements) area += element_span(element).area();
  return area;
}

// An added page has no current list and counts as 0 cells, so page_over_capacity allows it nothing
// beyond the grid.
std::uint64_t area_of_current(std::span<const Value> current, std::optional<std::uint64_t> list) {
  if (!list || *list >= current.size()) return 0;
  const Array* elements = current[*list].as_array();
  return elements ? area_of(*elements) : 0;
}

// A page may hold more cells than the grid only when the page it continues already did.
bool page_over_capacity(const std::vector<PlacedContainer>& placed, const ArrangeContext& context,
                        std::span<const Value> current) {
  for (std::size_t k = 1; k < placed.size(); ++k) {
    const std::uint64_t area = area_of(placed[k].elements);
    if (area <= context.limits.page_capacity) continue;
    // With a capacity of 24, a page that held 26 cells may keep 26 but not reach 27.
    if (area > area_of_current(current, context.page_map[k])) return true;
  }
  return false;
}

// Whether the placed elements are those of the current container (or folders placed
// exactly as they were), all of them and in their order: then no order has changed, and
// nothing needs keying.
bool holds_as_before(const Value& current, const PlacedContainer& placed) {
  const Array* elements = current.as_array();
  if (elements == nullptr || elements->size() != placed.key_sources.size()) return false;
  for (std::size_t i = 0; i < elements->size(); ++i) {
    // Addresses are compared, not values, so an element with a null source never matches.
    if (placed.key_sources[i] != &(*elements)[i]) return false;
  }
  return true;
}

KeyList target_keys(IdentityKeys& keys, const PlacedContainer& placed) {
  KeyList numbers;
  numbers.reserve(placed.elements.size());
  for (std::size_t i = 0; i < placed.elements.size(); ++i) {
    // An element without a source in the current layout is keyed by its own built value.
    const Value* source = placed.key_sources[i];
    numbers.push_back(keys.number_of(source ? *source : placed.elements[i]));
  }
  return numbers;
}

// Moves the blocked edits and the changes out of the context, so it must run after the last
// record_change.
ArrangementReport build_report(ArrangeContext& context) {
  ArrangementReport report{std::move(context.blocked), std::move(context.changes), {}, {}};
  // std::unique drops equal neighbours only, hence the sort first.
  std::sort(report.blocked.begin(), report.blocked.end());
  report.blocked.erase(std::unique(report.blocked.begin(), report.blocked.end()),
                       report.blocked.end());
  for (const auto& [kind, details] : report.changes) {
    if (is_unknown_change_kind(kind)) report.unvalidated.push_back(kind);
  }
  return report;
}

}  // namespace

// The first detail of a kind creates its array and later ones are appended, so details keep the
// order of the calls.
void record_change(ArrangeContext& context, std::string_view kind, json detail) {
  auto found = context.changes.find(kind);
  if (found == context.changes.end()) {
    found = context.changes.emplace(std::string(kind), json::array()).first;
  }
  found->second.push_back(std::move(detail));
}

// Expects the Dock in placed[0], a page_map entry for each placed list, and items already marked
// by placement.
base::Result<ArrangeResult> finish_arrangement(ArrangeContext& context,
                                               std::span<const Value> current,
                                               std::vector<PlacedContainer> placed) {
  const std::vector<const IndexedItem*> unplaced = unplaced_items(context);
  if (any_unplaced_non_folder(unplaced)) {
    return base::fail(base::ErrorCode::Conflict, "Arrangement would drop items");
  }
  // Only folders can be left at this point. One without a text displayName is reported as null.
  for (const IndexedItem* folder : unplaced) {
    const Value* name = folder->item->find("displayName");
    record_change(context, change::kRemoveEmptiedFolder,
                  name && name->is_string() ? json(*name->as_string()) : json(nullptr));
  }

  const std::size_t n = placed.size() - 1;
  // An empty page blocks the report instead of refusing, so the caller still gets a target and the
  // other changes.
  if (std::any_of(placed.begin() + 1, placed.end(),
                  [](const PlacedContainer& page) { return page.elements.empty(); })) {
    context.blocked.push_back("Empty pages are not supported");
  }
  for (std::size_t k = 1; k <= n; ++k) {
    if (!context.page_map[k]) record_change(context, change::kAddPage, page_text(k));
  }
  const std::vector<std::uint64_t> mapped = mapped_current_pages(context.page_map);
  const std::set<std::uint64_t> continued(mapped.begin(), mapped.end());
  for (std::size_t j = 1; j < current.size(); ++j) {
    if (!continued.contains(j)) record_change(context, change::kRemovePage, page_text(j));
  }
  // Added or removed pages alone leave the numbers ascending; swapping pages 1 and 2 gives {2, 1}
  // and one entry.
  if (is_not_ascending(mapped)) record_change(context, change::kReorderPages, "pages");

  // The Dock is measured in entries, the pages in grid cells.
  if (placed[0].elements.size() > context.limits.dock_max ||
      page_over_capacity(placed, context, current)) {
    return base::fail(base::ErrorCode::Unsupported, "A page or the Dock exceeds its capacity");
  }

  // One numbering serves both sides of the comparison, so that an item gets the same number before
  // and after.
  IdentityKeys keys;
  for (std::size_t k = 0; k <= n; ++k) {
    const std::optional<std::uint64_t> origin = context.page_map[k];
    // An added page has no earlier order to compare, and the range check guards the indexing of
    // `current`.
    if (!origin || *origin >= current.size() || holds_as_before(current[*origin], placed[k])) {
      continue;
    }
    const KeyList before = keys.numbers_of_elements(current[*origin]);
    const KeyList after = target_keys(keys, placed[k]);
    if (!shared_order_differs({&before, 1}, {&after, 1}, keys.size())) continue;
    if (k == 0) {
      record_change(context, change::kMoveWithinDock, "Dock");
    } else {
      record_change(context, change::kMoveWithinPage, page_text(k));
    }
  }

  IconState target;
  target.reserve(placed.size());
  // This empties the placed lists, so the capacity and order checks have to come before it.
  for (PlacedContainer& list : placed) target.emplace_back(std::move(list.elements));
  return ArrangeResult{std::move(target), build_report(context)};
}

}  // namespace detail

bool is_unknown_change_kind(std::string_view kind) {
  return std::find(detail::kChangeKinds.begin(), detail::kChangeKinds.end(), kind) ==
         detail::kChangeKinds.end();
}

// Placement marks items in the context, so the sequence matters: removed items, the Dock, then the
// pages in order. The first refusal is returned.
base::Result<ArrangeResult> arrange_layout(std::span<const plist::Value> current,
                                           const nlohmann::json& arrangement,
                                           const nlohmann::json& metrics) {
  const nlohmann::json* pages = base::member(arrangement, "pages");
  if (pages == nullptr || !pages->is_array()) {
    return base::fail(base::ErrorCode::Conflict, "Arrangement must contain pages");
  }
  if (pages->empty())
    return base::fail(base::ErrorCode::Unsupported, "The Home Screen needs at least one page");

  detail::ItemIndex index(current);
  // Needs the index before it is moved into the context below.
  detail::PageMap page_map = detail::match_pages(*pages, index);
  detail::ArrangeContext context{.blocked = {},
                                 .page_map = std::move(page_map),
                                 .item_index = std::move(index),
                                 .limits = limits_from_metrics(metrics),
                                 .changes = {}};

  // Removed items are taken first, so an item both removed and placed is refused as placed twice.
  if (auto removed = detail::place_removed(context, base::member(arrangement, "removed"));
      !removed) {
    return base::fail(std::move(removed.error()));
  }
  std::vector<detail::PlacedContainer> placed;
  placed.reserve(pages->size() + 1);
  auto dock = detail::place_container(context, base::member(arrangement, "dock"), 0);
  if (!dock) return base::fail(std::move(dock.error()));
  placed.push_back(std::move(*dock));
  for (std::size_t k = 1; k <= pages->size(); ++k) {
    // List 0 is the Dock, so pages count from 1 while the JSON array counts from 0.
    auto page = detail::place_container(context, &(*pages)[k - 1], k);
    if (!page) return base::fail(std::move(page.error()));
    placed.push_back(std::move(*page));
  }
  return detail::finish_arrangement(context, current, std::move(placed));
}

}  // namespace vt::layout
