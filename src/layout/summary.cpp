#include "layout/summary.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "layout/icon_state.hpp"
#include "plist/to_json.hpp"

namespace vt::layout {
namespace {

using plist::Dict;
using plist::Value;

std::string_view value_type_name(const Value& value) {
  switch (value.kind()) {
    case plist::Kind::Array:
      return "list";
    case plist::Kind::Bool:
      return "bool";
    case plist::Kind::Data:
      return "bytes";
    case plist::Kind::Date:
      return "datetime";
    case plist::Kind::Real:
      return "float";
    case plist::Kind::Int:
    case plist::Kind::UInt:
      return "int";
    case plist::Kind::String:
      return "str";
    case plist::Kind::Uid:
    case plist::Kind::Dict:
      break;
  }
  return "unknown";
}

// The kinds in the byte order of their names, as the counts object writes them.
constexpr std::array kKindsByName = {ElementKind::App, ElementKind::Folder, ElementKind::Unknown,
                                     ElementKind::WebClip, ElementKind::Widget};

// What summarize_layout counts over all items, folder children at every depth included.
// The names are views into the layout, which outlives the walk.
struct LayoutTallies {
  std::array<std::uint64_t, kKindsByName.size()> kinds{};
  // Hashed: a layout holds thousands of identifiers, nearly all distinct.
  std::unordered_map<std::string_view, std::uint64_t> app_bundle_ids;
  std::unordered_set<std::string_view> keys;
};

// Writes items as it walks and, when given tallies, counts each item as it goes: one
// walk over the tree, nothing built but the text.
class ItemWriter {
 public:
  explicit ItemWriter(LayoutTallies* tallies) : tallies_(tallies) {}

  // The items of one container; a container that is not a list gives an empty list.
  void container(base::JsonWriter& out, const Value& list, std::uint64_t number) {
    out_ = &out;
    path_.assign(1, number);
    out.begin_array();
    if (const plist::Array* items = list.as_array()) items_of(*items);
    out.end_array();
  }

 private:
  void items_of(const plist::Array& items) {
    path_.push_back(0);
    for (std::uint64_t index = 0; index < items.size(); ++index) {
      path_.back() = index;
      item(items[index]);
    }
    path_.pop_back();
  }

  // Members are written in key order.
  void item(const Value& element) {
    const ElementKind kind = classify_element(element);
    if (tallies_ != nullptr) ++tallies_->kinds[static_cast<std::size_t>(kind)];
    base::JsonWriter& out = *out_;
    out.begin_object();
    const Dict* dict = element.as_dict();
    if (dict == nullptr) {
      write_id();
      out.key("kind");
      out.string(kind_name(kind));
      write_path();
      out.key("valueType");
      out.string(value_type_name(element));
      out.end_object();
      return;
    }
    const Value* bundle_id = element_bundle_id(*dict);
    if (tallies_ != nullptr && kind == ElementKind::App) count_app(bundle_id);
    out.key("bundleId");
    write_or_null(bundle_id);
    if (kind == ElementKind::Widget) {
      if (const Value* provider = widget_container_bundle_id(*dict)) {
        out.key("containerBundleId");
        write_or_null(provider);
      }
    }
    if (kind == ElementKind::Folder) folder_pages(*dict);
    write_id();
    write_key_names(*dict);
    out.key("kind");
    out.string(kind_name(kind));
    out.key("name");
    write_or_null(dict->find("displayName"));
    write_path();
    if (const Span span = element_span(*dict, kind); !span.is_single_cell()) {
      out.key("span");
      out.begin_array();
      out.number(std::uint64_t{span.columns});
      out.number(std::uint64_t{span.rows});
      out.end_array();
    }
    if (kind == ElementKind::Widget && dict->contains("elements")) {
      out.key("stack");
      out.boolean(true);
    }
    out.end_object();
  }

  // The path's numbers joined by ".": "0.2", "3.1.0.4".
  void write_id() {
    id_.clear();
    for (std::size_t i = 0; i < path_.size(); ++i) {
      if (i > 0) id_ += '.';
      std::array<char, 20> digits{};
      const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), path_[i]).ptr;
      id_.append(digits.data(), end);
    }
    out_->key("id");
    out_->string(id_);
  }

  void write_path() {
    out_->key("path");
    out_->begin_array();
    for (const std::uint64_t number : path_) out_->number(number);
    out_->end_array();
  }

  // A value as the front end reads it; null for none.
  void write_or_null(const Value* value) {
    if (value == nullptr) {
      out_->null();
    } else if (const plist::String* text = value->as_string()) {
      out_->string(*text);
    } else {
      out_->value(plist::plist_to_json(*value));
    }
  }

  // The key names sorted by their bytes.
  void write_key_names(const Dict& element) {
    names_.clear();
    for (const plist::DictEntry& entry : element) names_.push_back(entry.key);
    std::sort(names_.begin(), names_.end());
    out_->key("keys");
    out_->begin_array();
    for (const std::string_view name : names_) {
      out_->string(name);
      if (tallies_ != nullptr) tallies_->keys.insert(name);
    }
    out_->end_array();
  }

  void count_app(const Value* bundle_id) {
    const plist::String* text = bundle_id ? bundle_id->as_string() : nullptr;
    if (text != nullptr && !text->empty()) ++tallies_->app_bundle_ids[*text];
  }

  // One page per entry of iconLists that is a list; the page numbers count every entry.
  void folder_pages(const Dict& folder) {
    out_->key("folderPages");
    out_->begin_array();
    const Value* icon_lists = folder.find("iconLists");
    if (const plist::Array* entries = icon_lists ? icon_lists->as_array() : nullptr) {
      path_.push_back(0);
      for (std::uint64_t number = 0; number < entries->size(); ++number) {
        const plist::Array* page = (*entries)[number].as_array();
        if (page == nullptr) continue;
        path_.back() = number;
        out_->begin_array();
        items_of(*page);
        out_->end_array();
      }
      path_.pop_back();
    }
    out_->end_array();
  }

  LayoutTallies* tallies_;
  base::JsonWriter* out_ = nullptr;
  std::vector<std::uint64_t> path_;
  std::string id_;
  std::vector<std::string_view> names_;
};

// The containers' items as one text, "[" Dock ("," page)* "]", and where the Dock's
// items end in it: a layout's text is large, so it is written once and the members
// around the lists are put in place afterwards.
struct ContainersText {
  std::string text;
  std::size_t dock_end = 0;
};

ContainersText write_containers(std::span<const Value> lists, LayoutTallies* tallies) {
  ItemWriter items(tallies);
  base::JsonWriter out;
  out.begin_array();
  if (lists.empty()) {
    out.begin_array();
    out.end_array();
  }
  std::size_t dock_end = 0;
  for (std::uint64_t number = 0; number < lists.size(); ++number) {
    items.container(out, lists[number], number);
    if (number == 0) dock_end = out.size();
  }
  if (lists.empty()) dock_end = out.size();
  out.end_array();
  return {out.take().text, dock_end};
}

// `head` + Dock + `middle` + pages as a list + "}".
std::string assemble(ContainersText containers, std::string_view head, std::string middle) {
  std::string& text = containers.text;
  const bool has_pages = text[containers.dock_end] == ',';
  middle += '[';
  text.replace(containers.dock_end, has_pages ? 1 : 0, middle);
  text.replace(0, 1, head);
  text += '}';
  return std::move(text);
}

void write_sorted(base::JsonWriter& out, std::vector<std::string_view> names) {
  std::sort(names.begin(), names.end());
  out.begin_array();
  for (const std::string_view name : names) out.string(name);
  out.end_array();
}

}  // namespace

LayoutSummary summarize_layout(std::span<const Value> lists) {
  LayoutTallies tallies;
  ContainersText containers = write_containers(lists, &tallies);

  LayoutSummary summary;
  summary.counts = nlohmann::json::object();
  for (const ElementKind kind : kKindsByName) {
    summary.counts[std::string(kind_name(kind))] = tallies.kinds[static_cast<std::size_t>(kind)];
  }
  summary.page_count = lists.empty() ? 0 : lists.size() - 1;
  std::vector<std::string_view> duplicates;
  for (const auto& [bundle_id, count] : tallies.app_bundle_ids) {
    if (count >= 2) duplicates.push_back(bundle_id);
  }

  base::JsonWriter head;
  head.begin_object();
  head.key("allKeys");
  write_sorted(head, {tallies.keys.begin(), tallies.keys.end()});
  head.key("counts");
  head.value(summary.counts);
  head.key("dock");
  base::JsonWriter middle;
  middle.begin_object();
  middle.key("duplicatePlacements");
  write_sorted(middle, std::move(duplicates));
  middle.key("pageCount");
  middle.number(summary.page_count);
  middle.key("pages");
  // Each part without its "{": they continue the object.
  std::string middle_text = middle.take().text;
  middle_text[0] = ',';
  summary.text.text = assemble(std::move(containers), head.take().text, std::move(middle_text));
  return summary;
}

base::JsonText dock_and_pages(std::span<const Value> lists) {
  return {assemble(write_containers(lists, nullptr), R"({"dock":)", R"(,"pages":)")};
}

}  // namespace vt::layout
