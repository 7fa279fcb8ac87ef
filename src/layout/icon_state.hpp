// The phone's Home Screen as it reads it back: a list whose first entry is the Dock and
// whose further entries are the pages, each a list of elements. The tree is kept exactly
// as read (a layout is written back built from its own elements), and every question
// about it is answered here, on demand: what kind an element is, which app stands behind
// it, how it is identified, how many grid cells it covers, and walks over its items.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "plist/value.hpp"

namespace vt::layout {

// The top-level lists: index 0 the Dock, index n page n. A parsed icon state has at
// least two, every one of them a list. Container numbers are these indexes throughout.
using IconState = plist::Array;

// The kinds in their declared order; kind_name gives their text names.
enum class ElementKind : std::uint8_t { App, Folder, WebClip, Widget, Unknown };

// "app", "folder", "webclip", "widget", "unknown".
std::string_view kind_name(ElementKind kind);

// Grid cells an element covers on a page.
struct Span {
  std::uint32_t columns = 1;
  std::uint32_t rows = 1;

  std::uint64_t area() const { return std::uint64_t{columns} * rows; }
  bool is_single_cell() const { return columns == 1 && rows == 1; }
  friend bool operator==(const Span&, const Span&) = default;
};

// Parses a getIconState reply (or a stored copy of one) and checks its shape; every
// failure is INCOMPLETE_READ. The elements inside the containers are not checked.
base::Result<IconState> parse_icon_state(std::string_view bytes);

// A value counts as set unless it is an empty string, list, dictionary or data, false,
// the integer 0 or the real 0.0.
bool is_set(const plist::Value& value);

bool is_folder_element(const plist::Dict& element);
// False for a value that is not a dictionary.
bool is_folder_element(const plist::Value& element);

ElementKind classify_element(const plist::Dict& element);
// Unknown for a value that is not a dictionary.
ElementKind classify_element(const plist::Value& element);

// bundleIdentifier when set, else displayIdentifier whatever its value, else none. The
// result need not be a string.
const plist::Value* element_bundle_id(const plist::Dict& element);

// displayIdentifier when a non-empty string, else bundleIdentifier when a string, else "".
std::string element_identity(const plist::Dict& element);
// The same text, viewed where the element holds it: for walks over many items.
std::string_view element_identity_view(const plist::Dict& element);

// The app behind a widget or widget stack: its own containerBundleIdentifier when set,
// else that of the stack member on show (the user's selection, or the first member).
const plist::Value* widget_container_bundle_id(const plist::Dict& element);

Span element_span(const plist::Value& element);
// The same for an element already classified as `kind`.
Span element_span(const plist::Dict& element, ElementKind kind);

// Appends every dictionary in `value` that is not a folder, in walk order, descending
// into lists and into folders' pages: a folder's children stand where the folder stands.
void collect_leaf_items(const plist::Value& value, std::vector<const plist::Value*>& out);
// The same walk, handing out references through which the items may be changed.
void collect_leaf_items(plist::Value& value, std::vector<plist::Value*>& out);

// Appends every folder dictionary in `value`, a folder before those nested in it.
void collect_folders(const plist::Value& value, std::vector<const plist::Value*>& out);

// collect_leaf_items over each list in order: Dock items first, then page 1, 2, ...
std::vector<const plist::Value*> leaf_items_of_lists(std::span<const plist::Value> lists);

// A position in a list of items, for next_app_or_widget_bundle_id.
struct ItemCursor {
  std::span<const plist::Value* const> items;
  std::size_t next = 0;
};

// Advances to the next item that names an app (apps and web clips by their bundle
// identifier, widgets by the app behind them) and returns that name; none at the end.
std::optional<std::string> next_app_or_widget_bundle_id(ItemCursor& cursor);

}  // namespace vt::layout
