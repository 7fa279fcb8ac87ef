/*
 * Reads a plist reply into a list of containers, then answers questions about the untyped
 * dictionaries inside it. Parsing checks only the outer shape, so the later functions accept
 * missing keys and values of unexpected types. Classification takes one pass that gathers marks,
 * then tests them in a fixed order, with folders first. The walks, the grid span and the bundle
 * identifier cursor all build on that classification. Results are mostly pointers and views into
 * the caller's tree, so the tree must outlive them and stay unchanged while they are used.
 */
#include "layout/icon_state.hpp"

#include <type_traits>
#include <utility>

#include "plist/read.hpp"

namespace vt::layout {
namespace {

using plist::Dict;
using plist::Value;

std::unexpected<base::AppError> incomplete_read(std::string_view message) {
  return base::fail(base::ErrorCode::IncompleteRead, message);
}

bool has(const Dict& element, std::string_view key) {
  return element.contains(key);
}

// A null pointer and a value that is not a string both compare unequal. The match is exact, so
// "Folder" is not "folder".
bool is_string_equal(const Value* value, std::string_view text) {
  const plist::String* string = value ? value->as_string() : nullptr;
  return string != nullptr && *string == text;
}

// The entries that decide what an element is, gathered in one pass over it: elements
// are walked by the thousand, and one look-up per key would cost several passes.
struct KindMarks {
  const Value* list_type = nullptr;
  const Value* element_type = nullptr;
  bool icon_lists = false;
  bool bundle_identifier = false;
  bool display_identifier = false;
  bool icon_type = false;
  bool widget_keys = false;    // gridSize, widgetIdentifier
  bool web_clip_keys = false;  // webClipURL, webClipIdentifier
};

// The two pointers in the result refer into `element`, so the marks must not outlive it. The flags
// record that a key is present, whatever its value: a bundleIdentifier of false still sets its
// flag.
KindMarks kind_marks(const Dict& element) {
  KindMarks marks;
  for (const plist::DictEntry& entry : element) {
    const std::string_view key = entry.key;
    if (key == "listType") {
      marks.list_type = &entry.value;
    } else if (key == "elementType") {
      marks.element_type = &entry.value;
    } else if (key == "iconLists") {
      marks.icon_lists = true;
    } else if (key == "bundleIdentifier") {
      marks.bundle_identifier = true;
    } else if (key == "displayIdentifier") {
      marks.display_identifier = true;
    } else if (key == "iconType") {
      marks.icon_type = true;
    } else if (key == "gridSize" || key == "widgetIdentifier") {
      marks.widget_keys = true;
    } else if (key == "webClipURL" || key == "webClipIdentifier") {
      marks.web_clip_keys = true;
    }
  }
  return marks;
}

// A folder says so, or has pages and nothing that would make it another kind.
bool is_folder(const KindMarks& marks) {
  return is_string_equal(marks.list_type, "folder") ||
         (marks.icon_lists && !marks.bundle_identifier && !marks.icon_type &&
          marks.element_type == nullptr && !marks.widget_keys);
}

// `ValueT` is Value or const Value, so one walk serves both reference forms.
template <typename ValueT>
void collect_leaves(ValueT& value, std::vector<ValueT*>& out) {
  // Lists are flattened at any depth, so a whole layout, one page or a folder's iconLists can be
  // passed alike. Values that are neither list nor dictionary are dropped.
  if (auto* list = value.as_array()) {
    for (auto& entry : *list) collect_leaves(entry, out);
    return;
  }
  const Dict* element = std::as_const(value).as_dict();
  if (element == nullptr) return;
  if (!is_folder_element(*element)) {
    out.push_back(&value);
    return;
  }
  // The folder itself is not entered, so one without iconLists adds nothing.
  if (auto* pages = value.find("iconLists")) collect_leaves(*pages, out);
}

}  // namespace

std::string_view kind_name(ElementKind kind) {
  switch (kind) {
    case ElementKind::App:
      return "app";
    case ElementKind::Folder:
      return "folder";
    case ElementKind::WebClip:
      return "webclip";
    case ElementKind::Widget:
      return "widget";
    case ElementKind::Unknown:
      return "unknown";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // checks enum switches can still point out a newly added kind.
  return "unknown";
}

base::Result<IconState> parse_icon_state(std::string_view bytes) {
  if (bytes.empty()) return incomplete_read("SpringBoard returned an empty response");
  auto parsed = plist::read_plist(bytes);
  if (!parsed) return incomplete_read("Icon state is not a valid plist");
  // Tested ahead of the list check, which would also refuse a dictionary but with the less
  // specific message about the Dock and pages.
  if (parsed->is_dict()) {
    return incomplete_read("SpringBoard returned a dictionary instead of a layout");
  }
  plist::Array* lists = parsed->as_array();
  if (lists == nullptr || lists->size() < 2) {
    return incomplete_read("Icon state has no Dock and page structure");
  }
  for (const Value& container : *lists) {
    if (!container.is_array()) return incomplete_read("A top-level container is not a list");
  }
  // Moves the array out of the local parse result, so the tree is not copied.
  return std::move(*lists);
}

bool is_set(const Value& value) {
  // Each held type picks its own branch at compile time. The decay strips const and the reference,
  // without which none of the comparisons would match.
  return value.visit([](const auto& held) {
    using T = std::decay_t<decltype(held)>;
    if constexpr (std::is_same_v<T, bool>) {
      return held;
    } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
      return held != 0;
    } else if constexpr (std::is_same_v<T, double>) {
      return held != 0.0;  // NaN is set
    } else if constexpr (std::is_same_v<T, plist::Date> || std::is_same_v<T, plist::Uid>) {
      return true;
    } else {
      return !held.empty();
    }
  });
}

bool is_folder_element(const Dict& element) {
  return is_folder(kind_marks(element));
}

bool is_folder_element(const Value& element) {
  const Dict* dict = element.as_dict();
  return dict != nullptr && is_folder_element(*dict);
}

// The order of the tests decides mixed elements. With elementType "spacer" and a gridSize the
// result is Widget, because the widget keys are tested before the other elementType values are
// turned away as Unknown.
ElementKind classify_element(const Dict& element) {
  const KindMarks marks = kind_marks(element);
  if (is_folder(marks)) return ElementKind::Folder;
  if (is_string_equal(marks.element_type, "widget") || marks.widget_keys) {
    return ElementKind::Widget;
  }
  if (marks.element_type != nullptr) return ElementKind::Unknown;
  // iconLists can only still be marked here beside a bundleIdentifier or iconType; without either,
  // is_folder would already have taken the element.
  if (marks.web_clip_keys || marks.icon_lists) return ElementKind::WebClip;
  if (marks.bundle_identifier || marks.display_identifier) return ElementKind::App;
  return ElementKind::Unknown;
}

ElementKind classify_element(const Value& element) {
  const Dict* dict = element.as_dict();
  return dict ? classify_element(*dict) : ElementKind::Unknown;
}

const Value* element_bundle_id(const Dict& element) {
  const Value* bundle = element.find("bundleIdentifier");
  if (bundle != nullptr && is_set(*bundle)) return bundle;
  return element.find("displayIdentifier");
}

std::string element_identity(const Dict& element) {
  return std::string(element_identity_view(element));
}

// Prefers displayIdentifier, the reverse of element_bundle_id, and skips values that are not
// strings instead of returning them.
std::string_view element_identity_view(const Dict& element) {
  const plist::String* display = nullptr;
  if (const Value* value = element.find("displayIdentifier")) display = value->as_string();
  if (display != nullptr && !display->empty()) return *display;
  if (const Value* value = element.find("bundleIdentifier")) {
    if (const plist::String* bundle = value->as_string()) return *bundle;
  }
  return {};
}

const Value* widget_container_bundle_id(const Dict& element) {
  const Value* own = element.find("containerBundleIdentifier");
  if (own != nullptr && is_set(*own)) return own;
  const Value* members_value = element.find("elements");
  const plist::Array* members = members_value ? members_value->as_array() : nullptr;
  if (members == nullptr) return nullptr;

  // The first dictionary member is the fallback and a member matching the selection replaces it.
  // With elements [1, one, two] and the selection "two", the number is skipped, "one" is held,
  // then "two" is chosen; the selection "three" leaves "one".
  const Dict* chosen = nullptr;
  const Value* selected = element.find("userSelectedElementIdentifier");
  for (const Value& member_value : *members) {
    const Dict* member = member_value.as_dict();
    if (member == nullptr) continue;
    if (chosen == nullptr) chosen = member;
    if (selected == nullptr) break;
    const Value* unique = member->find("uniqueIdentifier");
    if (unique != nullptr && *unique == *selected) {
      chosen = member;
      break;
    }
  }
  // The choice is final: if the selected member has no provider set, the result is null even when
  // another member has one.
  if (chosen == nullptr) return nullptr;
  const Value* provider = chosen->find("containerBundleIdentifier");
  return provider != nullptr && is_set(*provider) ? provider : nullptr;
}

Span element_span(const Value& element) {
  const Dict* dict = element.as_dict();
  return dict ? element_span(*dict, classify_element(*dict)) : Span{};
}

Span element_span(const Dict& element, ElementKind kind) {
  // Only the presence of elementType counts here, so a folder that carries one is not a single
  // cell and goes on to the gridSize test.
  if (kind != ElementKind::Widget && !has(element, "elementType")) return {};
  const Value* grid_size = element.find("gridSize");
  if (is_string_equal(grid_size, "small")) return {2, 2};
  if (is_string_equal(grid_size, "medium")) return {4, 2};
  // Also the answer for a missing gridSize, one that is not a string, or an unfamiliar text such
  // as "Small".
  return {4, 4};
}

void collect_leaf_items(const Value& value, std::vector<const Value*>& out) {
  collect_leaves(value, out);
}

void collect_leaf_items(Value& value, std::vector<Value*>& out) {
  collect_leaves(value, out);
}

// Appends without clearing `out`. Each folder is pushed before its pages are walked, which puts an
// outer folder ahead of the inner ones.
void collect_folders(const Value& value, std::vector<const Value*>& out) {
  if (const plist::Array* list = value.as_array()) {
    for (const Value& entry : *list) collect_folders(entry, out);
    return;
  }
  if (!is_folder_element(value)) return;
  out.push_back(&value);
  if (const Value* pages = value.find("iconLists")) collect_folders(*pages, out);
}

std::vector<const Value*> leaf_items_of_lists(std::span<const Value> lists) {
  std::vector<const Value*> items;
  for (const Value& list : lists) collect_leaf_items(list, items);
  return items;
}

std::optional<std::string> next_app_or_widget_bundle_id(ItemCursor& cursor) {
  while (cursor.next < cursor.items.size()) {
    // The position moves on before the item is examined, so skipped and returned items are both
    // consumed and the next call resumes after them. The pointers in `items` must not be null.
    const Dict* element = cursor.items[cursor.next++]->as_dict();
    if (element == nullptr) continue;
    const Value* id = nullptr;
    switch (classify_element(*element)) {
      case ElementKind::App:
      case ElementKind::WebClip:
        id = element_bundle_id(*element);
        break;
      case ElementKind::Widget:
        id = widget_container_bundle_id(*element);
        break;
      case ElementKind::Folder:
      case ElementKind::Unknown:
        break;
    }
    // An identifier that is not a string, such as the number 5, does not end the search; the loop
    // goes on to the next item.
    if (const plist::String* text = id ? id->as_string() : nullptr) return text->str();
  }
  return std::nullopt;
}

}  // namespace vt::layout
