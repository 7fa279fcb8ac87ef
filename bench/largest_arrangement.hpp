// The largest layout as the layout read parses it, and the arrangement the engine's
// benchmarks run on it: every page moved, and a new folder on the new first page.
#pragma once

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "largest_layout.hpp"
#include "layout/icon_state.hpp"
#include "layout/testing/layout_builder.hpp"

namespace vt::bench {

inline const std::string& largest_reply() {
  static const std::string bytes = largest_layout_reply();
  return bytes;
}

inline const layout::IconState& largest_icon_state() {
  static const layout::IconState lists = *layout::parse_icon_state(largest_reply());
  return lists;
}

// Pages in reverse order; the first two apps of the new first page go into a new folder.
inline nlohmann::json every_page_moved_and_a_new_folder() {
  nlohmann::json arrangement = layout::testing::arrangement_of(largest_icon_state());
  nlohmann::json& pages = arrangement["pages"];
  std::reverse(pages.begin(), pages.end());
  nlohmann::json& first = pages[0];
  nlohmann::json children = {first[0], first[1]};
  first.erase(0);
  first[0] = {{"newFolder", true}, {"name", "New folder"}, {"pages", {children}}};
  return arrangement;
}

}  // namespace vt::bench
