// The engine's inputs: grid metrics and limits, truthiness of the front end's flags,
// identity keys, the item index and the matching of target pages to current pages.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>

#include "base/json_member.hpp"
#include "base/trim.hpp"
#include "layout/arrange_context.hpp"
#include "layout/fingerprint.hpp"

namespace vt::layout {
namespace {

using nlohmann::json;
using plist::Value;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

std::optional<std::int64_t> metric_number(const json& value) {
  if (value.is_number_unsigned()) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(value.get<std::uint64_t>(), kInt64Max));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  const double real = value.get<double>();
  if (std::isnan(real)) return 0;
  // 2^63 is exact as a double; everything from there on is beyond the signed range.
  if (real >= 9223372036854775808.0) return kInt64Max;
  if (real <= -9223372036854775808.0) return kInt64Min;
  return static_cast<std::int64_t>(std::trunc(real));
}

std::optional<std::int64_t> metric_text(std::string_view text) {
  text = base::trim_unicode_space(text);
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // from_chars takes a '-' but not a '+'.
  if (text[0] == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string joined(const std::vector<std::string>& keys, char separator) {
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += separator;
    out += keys[i];
  }
  return out;
}

}  // namespace

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::uint64_t>::max();
  return product;
}

std::int64_t metric_or_default(const json& metrics, std::string_view key, std::int64_t fallback) {
  const json* value = base::member(metrics, key);
  if (value == nullptr) return fallback;
  std::optional<std::int64_t> found;
  if (value->is_number()) {
    found = metric_number(*value);
  } else if (value->is_string()) {
    found = metric_text(value->get_ref<const std::string&>());
  }
  return found && *found > 0 ? *found : fallback;
}

ArrangeLimits limits_from_metrics(const json& metrics) {
  auto metric = [&](std::string_view key, std::int64_t fallback) {
    return metric_or_default(metrics, key, fallback);
  };
  return ArrangeLimits{
      .page_capacity =
          saturating_product(metric("homeScreenIconRows", 6), metric("homeScreenIconColumns", 4)),
      .dock_max = static_cast<std::uint64_t>(metric("homeScreenIconDockMaxCount", 4)),
      .folder_page_capacity = saturating_product(metric("homeScreenIconFolderRows", 3),
                                                 metric("homeScreenIconFolderColumns", 3)),
      .folder_max_pages = static_cast<std::uint64_t>(metric("homeScreenIconFolderMaxPages", 15)),
  };
}

std::string item_identity_key(const Value& element) {
  const plist::Dict* dict = element.as_dict();
  if (dict == nullptr) return "leaf:" + structural_sha256(element);
  if (classify_element(*dict) == ElementKind::Folder) {
    std::vector<std::string> keys = folder_child_keys(dict->find("iconLists"));
    std::sort(keys.begin(), keys.end());
    return "folder:" + joined(keys, '|');
  }
  for (std::string_view name : {"displayIdentifier", "bundleIdentifier"}) {
    const Value* value = dict->find(name);
    const std::string* text = value ? value->as_string() : nullptr;
    if (text != nullptr && !text->empty()) return "leaf:" + *text;
  }
  return "leaf:" + structural_sha256(element);
}

std::vector<std::string> folder_child_keys(const Value* icon_lists) {
  std::vector<std::string> keys;
  const plist::Array* pages = icon_lists ? icon_lists->as_array() : nullptr;
  if (pages == nullptr) return keys;
  for (const Value& page : *pages) {
    if (const plist::Array* children = page.as_array()) {
      for (const Value& child : *children) keys.push_back(item_identity_key(child));
    }
  }
  return keys;
}

std::vector<std::string> item_keys(std::span<const Value> elements) {
  std::vector<std::string> keys;
  keys.reserve(elements.size());
  for (const Value& element : elements) keys.push_back(item_identity_key(element));
  return keys;
}

std::vector<std::string> container_item_keys(const Value& container) {
  const plist::Array* elements = container.as_array();
  return elements ? item_keys(*elements) : std::vector<std::string>();
}

std::vector<std::vector<std::string>> container_key_lists(std::span<const Value> containers) {
  std::vector<std::vector<std::string>> lists;
  lists.reserve(containers.size());
  for (const Value& container : containers) lists.push_back(container_item_keys(container));
  return lists;
}

namespace detail {
namespace {

// Enters an element and, for a folder, its children at every depth: an arrangement that
// left out a folder nested in a folder must still account for the apps inside it.
void index_element(std::vector<IndexedItem>& out, const Value& element, std::string id,
                   std::uint64_t container, std::optional<std::string> parent) {
  const ElementKind kind = classify_element(element);
  out.push_back(IndexedItem{id, &element, kind, container, std::move(parent)});
  if (kind != ElementKind::Folder) return;
  const Value* icon_lists = element.find("iconLists");
  const plist::Array* pages = icon_lists ? icon_lists->as_array() : nullptr;
  if (pages == nullptr) return;
  for (std::size_t p = 0; p < pages->size(); ++p) {
    const plist::Array* children = (*pages)[p].as_array();
    if (children == nullptr) continue;
    for (std::size_t j = 0; j < children->size(); ++j) {
      index_element(out, (*children)[j], id + '.' + std::to_string(p) + '.' + std::to_string(j),
                    container, id);
    }
  }
}

bool id_less(const IndexedItem& item, std::string_view id) {
  return item.id < id;
}

struct PageMatch {
  std::uint64_t target = 0;
  std::uint64_t current = 0;
  std::uint64_t score = 0;
};

void add_origin(const json& entry, const ItemIndex& index,
                std::map<std::uint64_t, std::uint64_t>& counts) {
  const json* ref = base::member(entry, "ref");
  if (ref == nullptr || !ref->is_string()) return;
  const IndexedItem* item = index.find(ref->get_ref<const std::string&>());
  if (item != nullptr && item->container != 0) ++counts[item->container];
}

// A new folder's children count where they come from; the folder itself comes from nowhere.
void new_folder_ref_origins(const json& entry, const ItemIndex& index,
                            std::map<std::uint64_t, std::uint64_t>& counts) {
  const json* pages = base::member(entry, "pages");
  if (pages == nullptr || !pages->is_array()) return;
  for (const json& page : *pages) {
    if (!page.is_array()) continue;
    for (const json& child : page) add_origin(child, index, counts);
  }
}

void collect_page_match_candidates(std::uint64_t target, const json& page, const ItemIndex& index,
                                   std::vector<PageMatch>& out) {
  if (!page.is_array()) return;
  std::map<std::uint64_t, std::uint64_t> counts;
  for (const json& entry : page) {
    if (base::is_truthy(base::member(entry, "newFolder"))) {
      new_folder_ref_origins(entry, index, counts);
    } else {
      add_origin(entry, index, counts);
    }
  }
  for (const auto& [current, count] : counts) {
    out.push_back(PageMatch{target, current, count + (current == target ? 1 : 0)});
  }
}

std::uint64_t distance(const PageMatch& match) {
  return match.target > match.current ? match.target - match.current : match.current - match.target;
}

void sort_page_matches(std::vector<PageMatch>& matches) {
  std::stable_sort(matches.begin(), matches.end(), [](const PageMatch& a, const PageMatch& b) {
    if (a.score != b.score) return a.score > b.score;
    if (distance(a) != distance(b)) return distance(a) < distance(b);
    return a.target < b.target;
  });
}

}  // namespace

ItemIndex::ItemIndex(std::span<const Value> current) {
  std::vector<IndexedItem> walked;
  for (std::size_t c = 0; c < current.size(); ++c) {
    const plist::Array* elements = current[c].as_array();
    if (elements == nullptr) continue;
    for (std::size_t i = 0; i < elements->size(); ++i) {
      index_element(walked, (*elements)[i], std::to_string(c) + '.' + std::to_string(i), c,
                    std::nullopt);
    }
  }
  // Sorted through their positions, each item then moved once: moving the items as the
  // sort goes costs more than comparing their ids.
  std::vector<std::uint32_t> order(walked.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&walked](std::uint32_t a, std::uint32_t b) { return walked[a].id < walked[b].id; });
  items_.reserve(walked.size());
  for (const std::uint32_t position : order) items_.push_back(std::move(walked[position]));
}

IndexedItem* ItemIndex::find(std::string_view id) {
  const auto found = std::lower_bound(items_.begin(), items_.end(), id, id_less);
  return found != items_.end() && found->id == id ? &*found : nullptr;
}

const IndexedItem* ItemIndex::find(std::string_view id) const {
  return const_cast<ItemIndex*>(this)->find(id);
}

// Their ids all begin with the folder's id and a dot, so they stand together in id order.
std::span<IndexedItem> ItemIndex::descendants(std::string_view id) {
  const std::string prefix = std::string(id) + '.';
  const auto first = std::lower_bound(items_.begin(), items_.end(), prefix, id_less);
  auto last = first;
  while (last != items_.end() && last->id.starts_with(prefix)) ++last;
  return {first, last};
}

void record_change(ArrangeContext& context, std::string_view kind, json detail) {
  auto found = context.changes.find(kind);
  if (found == context.changes.end()) {
    found = context.changes.emplace(std::string(kind), json::array()).first;
  }
  found->second.push_back(std::move(detail));
}

std::string ref_text(const json& entry) {
  const json* ref = base::member(entry, "ref");
  return ref != nullptr && ref->is_string() ? ref->get<std::string>() : std::string();
}

PageMap match_pages(const json& pages, const ItemIndex& index) {
  std::vector<PageMatch> candidates;
  for (std::size_t t = 1; t <= pages.size(); ++t) {
    collect_page_match_candidates(t, pages[t - 1], index, candidates);
  }
  sort_page_matches(candidates);

  PageMap page_map(pages.size() + 1);
  page_map[0] = 0;
  std::set<std::uint64_t> assigned;
  for (const PageMatch& match : candidates) {
    if (page_map[match.target].has_value() || assigned.contains(match.current)) continue;
    page_map[match.target] = match.current;
    assigned.insert(match.current);
  }
  return page_map;
}

}  // namespace detail
}  // namespace vt::layout
