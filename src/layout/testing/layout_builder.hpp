// Builds icon-state fixtures in code: the elements the phone sends (apps, folders, web
// clips, widgets, stacks) and whole layouts, so tests state what a layout holds rather
// than spelling out property lists.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "layout/icon_state.hpp"
#include "plist/value.hpp"

namespace vt::layout::testing {

using plist::Array;
using plist::Dict;
using plist::Value;

// A dictionary with the given entries, in the given order.
inline Value dict(std::initializer_list<std::pair<std::string, Value>> entries) {
  Dict out;
  for (const auto& [key, value] : entries) out.set(key, value);
  return out;
}

// An app as the phone lists it; the name is left out when empty.
inline Value app(std::string bundle_id, std::string name = {}) {
  Dict out;
  out.set("bundleIdentifier", std::move(bundle_id));
  if (!name.empty()) out.set("displayName", std::move(name));
  out.set("iconModDate", plist::Date::from_seconds(788918400.0));
  return out;
}

inline Value folder(std::string name, std::vector<Array> pages) {
  Array icon_lists;
  for (Array& page : pages) icon_lists.emplace_back(std::move(page));
  Dict out;
  out.set("displayName", std::move(name));
  out.set("iconLists", std::move(icon_lists));
  out.set("listType", "folder");
  return out;
}

inline Value web_clip(std::string identifier, std::string name = {}) {
  Dict out;
  out.set("displayIdentifier", std::move(identifier));
  if (!name.empty()) out.set("displayName", std::move(name));
  out.set("webClipURL", "https://example.invalid/");
  return out;
}

// A widget of the given size ("small", "medium", "large", ...) provided by an app.
inline Value widget(std::string grid_size, std::string provider) {
  Dict out;
  out.set("containerBundleIdentifier", std::move(provider));
  out.set("elementType", "widget");
  out.set("gridSize", std::move(grid_size));
  out.set("widgetIdentifier", "widget");
  return out;
}

// A widget stack whose member `selected` (a position in `providers`) is on show.
inline Value stack(std::string grid_size, std::vector<std::string> providers,
                   std::size_t selected) {
  Array members;
  for (std::size_t i = 0; i < providers.size(); ++i) {
    members.push_back(dict({{"containerBundleIdentifier", providers[i]},
                            {"uniqueIdentifier", "member-" + std::to_string(i)}}));
  }
  Dict out;
  out.set("elementType", "widget");
  out.set("elements", std::move(members));
  out.set("gridSize", std::move(grid_size));
  out.set("userSelectedElementIdentifier", "member-" + std::to_string(selected));
  return out;
}

// The Dock and the pages as the top-level lists of an icon state.
inline IconState layout(Array dock, std::vector<Array> pages) {
  IconState lists;
  lists.emplace_back(std::move(dock));
  for (Array& page : pages) lists.emplace_back(std::move(page));
  return lists;
}

// A copy in which every dictionary, at every depth, holds its keys in reverse order:
// the same tree as far as the system may tell.
inline Value with_keys_reversed(const Value& value) {
  if (const Array* list = value.as_array()) {
    Array out;
    for (const Value& entry : *list) out.push_back(with_keys_reversed(entry));
    return out;
  }
  const Dict* source = value.as_dict();
  if (source == nullptr) return value;
  Dict out;
  for (std::size_t i = source->size(); i-- > 0;) {
    out.set(source->entry(i).key, with_keys_reversed(source->entry(i).value));
  }
  return out;
}

inline IconState with_keys_reversed(const IconState& lists) {
  IconState out;
  for (const Value& list : lists) out.push_back(with_keys_reversed(list));
  return out;
}

// The arrangement that repeats a layout as it stands: every element by its id, folders
// with their name and their pages.
inline nlohmann::json entry_of(const Value& element, const std::string& id) {
  if (!is_folder_element(element)) return {{"ref", id}};
  nlohmann::json pages = nlohmann::json::array();
  const Value* icon_lists = element.find("iconLists");
  const Array* entries = icon_lists ? icon_lists->as_array() : nullptr;
  for (std::size_t p = 0; entries != nullptr && p < entries->size(); ++p) {
    const Array* page = (*entries)[p].as_array();
    if (page == nullptr) continue;
    nlohmann::json children = nlohmann::json::array();
    for (std::size_t j = 0; j < page->size(); ++j) {
      children.push_back({{"ref", id + "." + std::to_string(p) + "." + std::to_string(j)}});
    }
    pages.push_back(std::move(children));
  }
  const Value* name = element.find("displayName");
  return {{"ref", id},
          {"name", name && name->is_string() ? *name->as_string() : "Folder"},
          {"pages", std::move(pages)}};
}

inline nlohmann::json container_entries(const Value& container, std::size_t number) {
  nlohmann::json entries = nlohmann::json::array();
  const Array& elements = *container.as_array();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    entries.push_back(entry_of(elements[i], std::to_string(number) + "." + std::to_string(i)));
  }
  return entries;
}

inline nlohmann::json arrangement_of(const IconState& lists) {
  nlohmann::json pages = nlohmann::json::array();
  for (std::size_t c = 1; c < lists.size(); ++c) pages.push_back(container_entries(lists[c], c));
  return {{"dock", container_entries(lists[0], 0)}, {"pages", std::move(pages)}};
}

}  // namespace vt::layout::testing
