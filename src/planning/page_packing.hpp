// Whether items added since a snapshot still fit after the last Home Screen page, and
// appending them there. The restore item choice simulates the placement with these and
// the target builder builds with them, so both reach the same answer.
#pragma once

#include <cstdint>
#include <span>

#include "layout/icon_state.hpp"
#include "planning/restore_choices.hpp"

namespace vt::planning {

// Appends `item` to the last page when its cells have room (a widget also needs a free
// block there, and a page that already holds a widget takes no other), else on a new
// page when fewer than max_pages pages exist and the item fits an empty page. False,
// with the layout unchanged, when neither works; a container that is not a list is
// never written into.
bool place_at_end(layout::IconState& layout, plist::Value item, const GridMetrics& grid);

// True when blocks of these footprints, in this order, each placed at the first free
// position scanning rows from the top and columns from the left, all fit one empty
// page of rows × columns cells.
bool fits_first_fit(std::span<const layout::Span> footprints, std::uint64_t rows,
                    std::uint64_t columns);

}  // namespace vt::planning
