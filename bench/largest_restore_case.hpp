// The restore case on the largest layout. The saved layout is the largest one; the phone
// has its pages reversed, 20 apps deleted from the last page, 20 apps of the first page
// moved to the App Library, and more new apps, web clips and a widget than the freed
// cells hold, so the item choice needs both of its placement passes.
#pragma once

#include <algorithm>
#include <string>

#include "largest_arrangement.hpp"
#include "planning/restore_choices.hpp"

namespace vt::bench {

struct RestoreCase {
  layout::IconState saved;
  layout::IconState phone;
  planning::IdentitySet installed;
  planning::GridMetrics grid;
};

namespace restore_case_detail {

inline constexpr int kDeleted = 20;
inline constexpr int kToLibrary = 20;
inline constexpr int kNewApps = 30;
inline constexpr int kNewClips = 10;

inline std::string identity_of(const plist::Value& item) {
  return layout::element_identity(*item.as_dict());
}

inline plist::Value new_clip(int number) {
  plist::Dict clip;
  clip.set("displayIdentifier", "clip." + std::to_string(number));
  clip.set("displayName", "Clip " + std::to_string(number));
  clip.set("webClipURL", "https://site" + std::to_string(number) + ".example/");
  return clip;
}

inline plist::Value new_widget() {
  plist::Dict widget;
  widget.set("containerBundleIdentifier", "com.example.weather");
  widget.set("displayIdentifier", "widget.new");
  widget.set("elementType", "widget");
  widget.set("gridSize", "medium");
  widget.set("widgetIdentifier", "forecast");
  return widget;
}

inline RestoreCase make_restore_case() {
  RestoreCase c{.saved = largest_icon_state(), .phone = {}, .installed = {}, .grid = {}};
  for (const plist::Value* item : layout::leaf_items_of_lists(c.saved)) {
    c.installed.insert(identity_of(*item));
  }
  layout::IconState phone = c.saved;
  plist::Array& last = *phone.back().as_array();
  for (int i = 0; i < kDeleted; ++i) c.installed.erase(identity_of(last[i]));
  last.erase(last.begin(), last.begin() + kDeleted);
  plist::Array& first = *phone[1].as_array();
  first.erase(first.begin(), first.begin() + kToLibrary);
  std::reverse(phone.begin() + 1, phone.end());

  plist::Array added;
  for (int i = 0; i < kNewApps; ++i) {
    plist::Value app = largest_layout_app(100000 + i);
    c.installed.insert(identity_of(app));
    added.push_back(std::move(app));
  }
  for (int i = 0; i < kNewClips; ++i) added.push_back(new_clip(i));
  added.push_back(new_widget());
  phone.push_back(std::move(added));
  c.phone = std::move(phone);
  return c;
}

}  // namespace restore_case_detail

inline const RestoreCase& largest_restore_case() {
  static const RestoreCase c = restore_case_detail::make_restore_case();
  return c;
}

}  // namespace vt::bench
