/*
 * Decides whether an item fits after the existing pages and puts it there. The last page is tried
 * first, by counting cells and, for items larger than one cell, by simulating placement on a cell
 * map; failing that, a new page is opened if the limit and the grid allow it. The layout is
 * changed only after the checks for that placement have passed.
 */
#include "planning/page_packing.hpp"

#include <algorithm>
#include <vector>

#include "layout/arrangement.hpp"

namespace vt::planning {
namespace {

using layout::Span;

// One byte per cell, stored row by row: with 4 columns, row 4 column 1 is index 17. Blocks once
// taken are never released, so earlier footprints limit later ones.
class CellMap {
 public:
  CellMap(std::uint64_t rows, std::uint64_t columns)
      : rows_(rows), columns_(columns), used_(layout::saturating_product(rows, columns), 0) {}

  // Takes the first free block of the footprint; false when there is none.
  bool take(Span span) {
    if (span.columns > columns_ || span.rows > rows_) return false;
    for (std::uint64_t row = 0; row + span.rows <= rows_; ++row) {
      for (std::uint64_t column = 0; column + span.columns <= columns_; ++column) {
        if (is_free(row, column, span)) {
          mark(row, column, span);
          return true;
        }
      }
    }
    return false;
  }

 private:
  bool is_free(std::uint64_t row, std::uint64_t column, Span span) const {
    for (std::uint64_t r = row; r < row + span.rows; ++r) {
      for (std::uint64_t c = column; c < column + span.columns; ++c) {
        if (used_[r * columns_ + c] != 0) return false;
      }
    }
    return true;
  }

  void mark(std::uint64_t row, std::uint64_t column, Span span) {
    for (std::uint64_t r = row; r < row + span.rows; ++r) {
      for (std::uint64_t c = column; c < column + span.columns; ++c) used_[r * columns_ + c] = 1;
    }
  }

  std::uint64_t rows_;
  std::uint64_t columns_;
  std::vector<std::uint8_t> used_;
};

// Whether the item can join the last page, which holds `page`.
bool fits_last_page(const plist::Array& page, Span span, const GridMetrics& grid) {
  std::uint64_t used = 0;
  for (const plist::Value& element : page) used += layout::element_span(element).area();
  if (used + span.area() > layout::saturating_product(grid.rows, grid.columns)) return false;
  // A single cell can use any gap, so the count is enough: on a 6 by 4 grid, a 2x2 widget and 19
  // apps use 23 cells and leave one.
  if (span.is_single_cell()) return true;

  std::vector<Span> footprints;
  footprints.reserve(page.size() + 1);
  for (const plist::Value& element : page) {
    footprints.push_back(layout::element_span(element));
    // One larger element already on the page is enough to refuse another larger item, even when
    // the cell count has room.
    if (!footprints.back().is_single_cell()) return false;
  }
  footprints.push_back(span);
  return fits_first_fit(footprints, grid.rows, grid.columns);
}

}  // namespace

bool fits_first_fit(std::span<const Span> footprints, std::uint64_t rows, std::uint64_t columns) {
  CellMap cells(rows, columns);
  // Each successful take marks its cells for the next, and the first failure ends the check. An
  // empty list fits.
  return std::ranges::all_of(footprints, [&](Span span) { return cells.take(span); });
}

bool place_at_end(layout::IconState& layout, plist::Value item, const GridMetrics& grid) {
  const Span span = layout::element_span(item);
  // Container 0 is the Dock, so a last page exists from two containers on; the item must not land
  // in the Dock.
  if (layout.size() >= 2) {
    plist::Array* last = layout.back().as_array();
    if (last != nullptr && fits_last_page(*last, span, grid)) {
      last->push_back(std::move(item));
      return true;
    }
  }
  // The empty test must come first, as size() - 1 would wrap around on an unsigned zero. With
  // max_pages 2, a Dock and two pages give 2 >= 2 and are refused.
  if (layout.empty() || layout.size() - 1 >= grid.max_pages) return false;
  if (span.columns > grid.columns || span.rows > grid.rows) return false;
  plist::Array page;
  page.push_back(std::move(item));
  layout.push_back(std::move(page));
  return true;
}

}  // namespace vt::planning
