// The largest icon state the phone allows, for benchmarks: a full Dock of 4 apps and 15
// pages of 24 items, of which the last `folders_per_page` are folders of 15 pages of 9
// apps. Apps carry the keys a phone sends for them, volatile ones included. Built from
// property-list values only, so every area's benchmarks can use it.
#pragma once

#include <string>

#include "plist/value.hpp"
#include "plist/write.hpp"

namespace vt::bench {

inline constexpr int kLargestPages = 15;
inline constexpr int kLargestPageItems = 24;
inline constexpr int kLargestDockItems = 4;
inline constexpr int kLargestFolderPages = 15;
inline constexpr int kLargestFolderPageItems = 9;

inline plist::Value largest_layout_app(int number) {
  const std::string id = "com.example.app" + std::to_string(number);
  plist::Dict app;
  app.set("bundleIdentifier", id);
  app.set("bundleVersion", "1." + std::to_string(number % 7));
  app.set("displayIdentifier", id);
  app.set("displayName", "App " + std::to_string(number));
  app.set("iconModDate", plist::Date::from_seconds(788918400.0 + number));
  return app;
}

inline plist::Value largest_layout_folder(int page, int& next_app) {
  plist::Array icon_lists;
  for (int f = 0; f < kLargestFolderPages; ++f) {
    plist::Array folder_page;
    for (int i = 0; i < kLargestFolderPageItems; ++i) {
      folder_page.push_back(largest_layout_app(next_app++));
    }
    icon_lists.push_back(std::move(folder_page));
  }
  plist::Dict folder;
  folder.set("displayName", "Folder " + std::to_string(page));
  folder.set("iconLists", std::move(icon_lists));
  folder.set("listType", "folder");
  return folder;
}

// The icon state as getIconState answers it: the Dock, then the pages.
inline plist::Value largest_layout(int folders_per_page = 1) {
  int next_app = 0;
  plist::Array dock;
  for (int i = 0; i < kLargestDockItems; ++i) dock.push_back(largest_layout_app(next_app++));
  plist::Array lists{std::move(dock)};
  for (int p = 0; p < kLargestPages; ++p) {
    plist::Array page;
    for (int i = 0; i < kLargestPageItems; ++i) {
      const bool folder = i >= kLargestPageItems - folders_per_page;
      page.push_back(folder ? largest_layout_folder(p, next_app) : largest_layout_app(next_app++));
    }
    lists.push_back(std::move(page));
  }
  return lists;
}

// The binary reply the phone would send for it.
inline std::string largest_layout_reply(int folders_per_page = 1) {
  return plist::write_binary(largest_layout(folders_per_page));
}

}  // namespace vt::bench
