#include "layout/summary.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <type_traits>
#include <unordered_map>

#include "layout/icon_state.hpp"
#include "plist/to_json.hpp"

namespace vt::layout {
namespace {

using nlohmann::json;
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

json json_or_null(const Value* value) {
  return value ? plist::plist_to_json(*value) : json(nullptr);
}

// What summarize_layout counts over all items, folder children at every depth included.
struct LayoutTallies {
  std::map<std::string, std::uint64_t, std::less<>> kinds;
  // Hashed: a layout holds thousands of identifiers, nearly all distinct.
  std::unordered_map<std::string, std::uint64_t> app_bundle_ids;
  std::set<std::string, std::less<>> keys;
};

void count_once(std::map<std::string, std::uint64_t, std::less<>>& counts, std::string_view key) {
  auto found = counts.find(key);
  if (found == counts.end()) found = counts.emplace(std::string(key), 0).first;
  ++found->second;
}

// Builds items and, when given tallies, counts each item as it is built: one walk over
// the tree instead of a second one over the JSON.
class ItemBuilder {
 public:
  explicit ItemBuilder(LayoutTallies* tallies) : tallies_(tallies) {}

  json item(const Value& element, ItemPath path) {
    const ElementKind kind = classify_element(element);
    if (tallies_ != nullptr) count_once(tallies_->kinds, kind_name(kind));
    // Members are added in key order, each at the end: no search and no rebalancing.
    json item = json::object();
    json::object_t& members = item.get_ref<json::object_t&>();
    const auto add = [&members](std::string_view key, json value) {
      members.emplace_hint(members.end(), key, std::move(value));
    };
    const Dict* dict = element.as_dict();
    if (dict == nullptr) {
      add("id", item_id(path));
      add("kind", kind_name(kind));
      add("path", std::move(path));
      add("valueType", value_type_name(element));
      return item;
    }
    json bundle_id = json_or_null(element_bundle_id(*dict));
    if (tallies_ != nullptr && kind == ElementKind::App) count_app(bundle_id);
    add("bundleId", std::move(bundle_id));
    if (kind == ElementKind::Widget) {
      if (const Value* provider = widget_container_bundle_id(*dict)) {
        add("containerBundleId", plist::plist_to_json(*provider));
      }
    }
    if (kind == ElementKind::Folder) add("folderPages", folder_pages(*dict, path));
    add("id", item_id(path));
    add("keys", key_names(*dict));
    add("kind", kind_name(kind));
    add("name", json_or_null(dict->find("displayName")));
    add("path", std::move(path));
    if (const Span span = element_span(element); !span.is_single_cell()) {
      add("span", json::array({span.columns, span.rows}));
    }
    if (kind == ElementKind::Widget && dict->contains("elements")) add("stack", true);
    return item;
  }

  json children(const plist::Array& page, const ItemPath& folder_path, std::uint64_t page_number) {
    json items = json::array();
    items.get_ref<json::array_t&>().reserve(page.size());
    for (std::uint64_t index = 0; index < page.size(); ++index) {
      ItemPath path = folder_path;
      path.push_back(page_number);
      path.push_back(index);
      items.push_back(item(page[index], std::move(path)));
    }
    return items;
  }

  json containers(std::span<const Value> lists) {
    json containers = json::array();
    for (std::uint64_t number = 0; number < lists.size(); ++number) {
      json items = json::array();
      if (const plist::Array* list = lists[number].as_array()) {
        items.get_ref<json::array_t&>().reserve(list->size());
        for (std::uint64_t index = 0; index < list->size(); ++index) {
          items.push_back(item((*list)[index], {number, index}));
        }
      }
      containers.push_back(std::move(items));
    }
    return containers;
  }

 private:
  // The key names sorted by their bytes.
  json key_names(const Dict& element) {
    std::vector<const std::string*> names;
    names.reserve(element.size());
    for (const plist::DictEntry& entry : element) names.push_back(&entry.key);
    std::sort(names.begin(), names.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    json out = json::array();
    out.get_ref<json::array_t&>().reserve(names.size());
    for (const std::string* name : names) {
      out.push_back(*name);
      if (tallies_ != nullptr && !tallies_->keys.contains(*name)) tallies_->keys.insert(*name);
    }
    return out;
  }

  void count_app(const json& bundle_id) {
    if (!bundle_id.is_string()) return;
    const std::string& text = bundle_id.get_ref<const std::string&>();
    if (!text.empty()) ++tallies_->app_bundle_ids[text];
  }

  // One page per entry of iconLists that is a list; the page numbers count every entry.
  json folder_pages(const Dict& folder, const ItemPath& path) {
    json pages = json::array();
    const Value* icon_lists = folder.find("iconLists");
    const plist::Array* entries = icon_lists ? icon_lists->as_array() : nullptr;
    if (entries == nullptr) return pages;
    for (std::uint64_t number = 0; number < entries->size(); ++number) {
      if (const plist::Array* page = (*entries)[number].as_array()) {
        pages.push_back(children(*page, path, number));
      }
    }
    return pages;
  }

  LayoutTallies* tallies_;
};

}  // namespace

std::string item_id(std::span<const std::uint64_t> path) {
  std::string id;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) id += '.';
    id += std::to_string(path[i]);
  }
  return id;
}

json element_to_ui_item(const Value& element, ItemPath path) {
  return ItemBuilder(nullptr).item(element, std::move(path));
}

json containers_to_ui(std::span<const Value> lists) {
  return ItemBuilder(nullptr).containers(lists);
}

json child_items_to_ui(const plist::Array& page, const ItemPath& folder_path,
                       std::uint64_t page_number) {
  return ItemBuilder(nullptr).children(page, folder_path, page_number);
}

json summarize_layout(std::span<const Value> lists) {
  LayoutTallies tallies;
  for (std::string_view kind : {"app", "folder", "unknown", "webclip", "widget"}) {
    tallies.kinds[std::string(kind)] = 0;
  }
  json containers = ItemBuilder(&tallies).containers(lists);

  std::vector<std::string> duplicates;
  for (const auto& [bundle_id, count] : tallies.app_bundle_ids) {
    if (count >= 2) duplicates.push_back(bundle_id);
  }
  std::sort(duplicates.begin(), duplicates.end());
  json summary = json::object();
  summary["allKeys"] = tallies.keys;
  summary["counts"] = tallies.kinds;
  summary["duplicatePlacements"] = std::move(duplicates);
  summary["pageCount"] = lists.empty() ? 0 : lists.size() - 1;
  json pages = json::array();
  for (std::size_t i = 1; i < containers.size(); ++i) pages.push_back(std::move(containers[i]));
  summary["dock"] = containers.empty() ? json::array() : std::move(containers[0]);
  summary["pages"] = std::move(pages);
  return summary;
}

}  // namespace vt::layout
