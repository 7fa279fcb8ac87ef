// The engine's inputs: grid metrics and limits, truthiness of the front end's flags,
// identity keys, the item index and the matching of target pages to current pages.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "base/json_member.hpp"
#include "base/trim.hpp"
#include "layout/arrange_context.hpp"
#include "layout/fingerprint.hpp"

namespace vt::layout {
namespace {

using nlohmann::json;
using plist::Value;

// Prepares what placement works from. JSON metrics become positive limits, the current layout
// becomes a vector of items sorted by id that ItemIndex searches by bisection, and IdentityKeys
// numbers elements so that layouts can be compared as lists of integers. match_pages looks up the
// refs on each target page to see where its items stand now, then pairs target and current pages,
// best score first. Container 0 is the Dock throughout, so pages count from 1. Index items, keys
// and entry fields point into the plist and JSON they were made from, which must outlive them and
// stay in place.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// Needs a JSON number. Fractions are cut toward zero (4.9 gives 4) and values beyond the signed
// range are clamped to its ends.
std::optional<std::int64_t> metric_number(const json& value) {
  // Unsigned comes first because is_number_integer is true for it as well, and 2^63 read as a
  // signed number would come out negative.
  if (value.is_number_unsigned()) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(value.get<std::uint64_t>(), kInt64Max));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  const double real = value.get<double>();
  // NaN and values out of range have to be dealt with before the cast, whose result would be
  // undefined for them. The 0 makes metric_or_default use its fallback.
  if (std::isnan(real)) return 0;
  // 2^63 is exact as a double; everything from there on is beyond the signed range.
  if (real >= 9223372036854775808.0) return kInt64Max;
  if (real <= -9223372036854775808.0) return kInt64Min;
  return static_cast<std::int64_t>(std::trunc(real));
}

// Takes one optional sign and ASCII digits, with space around them: " +12 " gives 12, while "4.0",
// "+" and "" give nothing.
std::optional<std::int64_t> metric_text(std::string_view text) {
  text = base::trim_unicode_space(text);
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  // This also refuses a second sign. Without it "+-5" would lose its '+' below and be read as -5.
  // Past this point text is not empty, so text[0] can be read.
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

}  // namespace

// On overflow the result is the largest value, which as a limit admits everything; a wrapped
// product could be a tiny limit instead.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::uint64_t>::max();
  return product;
}

// The fallback stands in for an absent key, a value of another type, unreadable text, and anything
// that comes out as zero or less, such as 0.5 after truncation.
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

// With no metrics present this gives 6 * 4 = 24 items per page, 4 in the Dock, 3 * 3 = 9 per
// folder page and 15 folder pages. The values are at least 1, so the casts to unsigned do not
// change them.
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

// Numbers the element in a key table made for this one call, so nothing is cached between calls.
// To compare many elements, share one IdentityKeys.
std::string item_identity_key(const Value& element) {
  detail::IdentityKeys keys;
  return keys.text_of(keys.number_of(element));
}

namespace detail {
namespace {

// 0 to count - 1 in the byte order of their decimal texts: 0, 1, 10, 11, ..., 2, 20, ...
void append_in_text_order(std::size_t prefix, std::size_t count, std::vector<std::size_t>& out) {
  // At the top the digits start at 1, because in_text_order has already entered 0 and no number
  // has a leading zero.
  for (std::size_t digit = prefix == 0 ? 1 : 0; digit < 10; ++digit) {
    const std::size_t number = prefix * 10 + digit;
    // Later digits and longer numbers are larger still, so the whole branch can stop. With a count
    // of 12, prefix 1 yields 10 and 11, stops at 12, and the caller goes on with 2.
    if (number >= count) return;
    out.push_back(number);
    append_in_text_order(number, count, out);
  }
}

std::vector<std::size_t> in_text_order(std::size_t count) {
  std::vector<std::size_t> order;
  order.reserve(count);
  if (count > 0) order.push_back(0);
  append_in_text_order(0, count, order);
  return order;
}

// "a.b" for a top-level item (container, position), "parent.a.b" for a folder's child
// (page, position).
std::string item_id(std::string_view parent, std::size_t a, std::size_t b) {
  // Two dots and two numbers of 20 digits make 42 bytes, so to_chars cannot run out of room.
  std::array<char, 42> text{};  // ".a.b", each number up to 20 digits
  char* end = text.data();
  for (const std::size_t number : {a, b}) {
    *end++ = '.';
    end = std::to_chars(end, text.data() + text.size(), number).ptr;
  }
  char* start = parent.empty() ? text.data() + 1 : text.data();
  std::string id(parent);
  id.append(start, end);
  return id;
}

// Enters an element and, for a folder, its children at every depth: an arrangement that
// left out a folder nested in a folder must still account for the apps inside it. Pages
// and children are entered in the text order of their numbers, and an item's children
// ("1.1.0.0") sort right after it and before its next sibling ("1.10"), so the items
// come out in id order.
void index_element(std::vector<IndexedItem>& out, const Value& element, std::string id,
                   std::uint64_t container, std::optional<std::string> parent) {
  const ElementKind kind = classify_element(element);
  // The folder goes in ahead of its children because its id is a prefix of theirs. The id is
  // copied, not moved, since the loops below still build on it.
  out.push_back(IndexedItem{id, &element, kind, container, std::move(parent)});
  if (kind != ElementKind::Folder) return;
  const Value* icon_lists = element.find("iconLists");
  const plist::Array* pages = icon_lists ? icon_lists->as_array() : nullptr;
  if (pages == nullptr) return;
  for (const std::size_t p : in_text_order(pages->size())) {
    const plist::Array* children = (*pages)[p].as_array();
    if (children == nullptr) continue;
    for (const std::size_t j : in_text_order(children->size())) {
      // Children at any depth carry the container of the top-level item, while parent names only
      // the folder directly around them. The order holds because '.' sorts before the digits.
      index_element(out, (*children)[j], item_id(id, p, j), container, id);
    }
  }
}

bool id_less(const IndexedItem& item, std::string_view id) {
  return item.id < id;
}

// One possible pairing of a target page with a current page; both numbers count from 1.
struct PageMatch {
  std::uint64_t target = 0;
  std::uint64_t current = 0;
  std::uint64_t score = 0;
};

void add_origin(const EntryFields& entry, const ItemIndex& index,
                std::map<std::uint64_t, std::uint64_t>& counts) {
  const IndexedItem* item = index.find(entry.ref_text());
  // Items from the Dock have no say, as the Dock is no page to be matched. Refs that name nothing
  // are passed over.
  if (item != nullptr && item->container != 0) ++counts[item->container];
}

// A new folder's children count where they come from; the folder itself comes from nowhere.
void new_folder_ref_origins(const EntryFields& entry, const ItemIndex& index,
                            std::map<std::uint64_t, std::uint64_t>& counts) {
  // Malformed pages are skipped here without an error; place_folder is where they are refused.
  if (entry.pages == nullptr || !entry.pages->is_array()) return;
  for (const json& page : *entry.pages) {
    if (!page.is_array()) continue;
    for (const json& child : page) add_origin(entry_fields(child), index, counts);
  }
}

void collect_page_match_candidates(std::uint64_t target, const json& page, const ItemIndex& index,
                                   std::vector<PageMatch>& out) {
  if (!page.is_array()) return;
  std::map<std::uint64_t, std::uint64_t> counts;
  for (const json& given : page) {
    const EntryFields entry = entry_fields(given);
    if (base::is_truthy(entry.new_folder)) {
      new_folder_ref_origins(entry, index, counts);
    } else {
      // An existing folder counts once, through its own ref, however many children its entry
      // lists.
      add_origin(entry, index, counts);
    }
  }
  for (const auto& [current, count] : counts) {
    // The extra point favours a page keeping its number. If target page 2 holds three items from
    // page 1 and two from page 2, both score 3, and the smaller distance then picks page 2.
    out.push_back(PageMatch{target, current, count + (current == target ? 1 : 0)});
  }
}

std::uint64_t distance(const PageMatch& match) {
  // The smaller number is taken from the larger, as an unsigned difference would otherwise wrap.
  return match.target > match.current ? match.target - match.current : match.current - match.target;
}

void sort_page_matches(std::vector<PageMatch>& matches) {
  // Two candidates of one target can still tie, such as current pages 2 and 4 for target 3. The
  // stable sort then keeps the order they were collected in, so the lower current page wins.
  std::stable_sort(matches.begin(), matches.end(), [](const PageMatch& a, const PageMatch& b) {
    if (a.score != b.score) return a.score > b.score;
    if (distance(a) != distance(b)) return distance(a) < distance(b);
    return a.target < b.target;
  });
}

}  // namespace

// Items must be appended in id order, since find and descendants bisect the vector and it is not
// sorted afterwards. A container that is not a list adds no items but keeps its number.
ItemIndex::ItemIndex(std::span<const Value> current) {
  for (const std::size_t c : in_text_order(current.size())) {
    const plist::Array* elements = current[c].as_array();
    if (elements == nullptr) continue;
    for (const std::size_t i : in_text_order(elements->size())) {
      index_element(items_, (*elements)[i], item_id("", c, i), c, std::nullopt);
    }
  }
}

// The pointer leads into the index itself, so that placement can mark the item as placed. No id is
// empty, so an entry without a ref finds nothing.
IndexedItem* ItemIndex::find(std::string_view id) {
  const auto found = std::lower_bound(items_.begin(), items_.end(), id, id_less);
  return found != items_.end() && found->id == id ? &*found : nullptr;
}

const IndexedItem* ItemIndex::find(std::string_view id) const {
  // The other overload only reads, so casting const away changes nothing, and the result is const
  // again.
  return const_cast<ItemIndex*>(this)->find(id);
}

// Their ids all begin with the folder's id and a dot, so they stand together in id order.
std::span<IndexedItem> ItemIndex::descendants(std::string_view id) {
  // The dot keeps the search for "1.1" from taking in its sibling "1.10"; it also leaves the
  // folder itself out.
  const std::string prefix = std::string(id) + '.';
  const auto first = std::lower_bound(items_.begin(), items_.end(), prefix, id_less);
  auto last = first;
  while (last != items_.end() && last->id.starts_with(prefix)) ++last;
  return {first, last};
}

std::uint32_t IdentityKeys::number_of(const Value& element) {
  // Results are cached by address, so an element must not be moved, changed or freed while this
  // object is in use.
  if (const auto found = by_element_.find(&element); found != by_element_.end()) {
    return found->second;
  }
  const Key key = key_of(element);
  // Numbers run from 0 in order of first sight and double as positions in keys_. Elements with
  // equal keys get the same number.
  const auto [entry, added] = numbers_.try_emplace(key, static_cast<std::uint32_t>(keys_.size()));
  if (added) keys_.push_back(key);
  by_element_.emplace(&element, entry->second);
  return entry->second;
}

KeyList IdentityKeys::numbers_of_elements(const Value& list) {
  KeyList numbers;
  if (const plist::Array* elements = list.as_array()) {
    numbers.reserve(elements->size());
    for (const Value& element : *elements) numbers.push_back(number_of(element));
  }
  return numbers;
}

std::string IdentityKeys::text_of(std::uint32_t number) const {
  // at() throws for a number this object never gave out.
  const Key& key = keys_.at(number);
  return std::string(key.leaf ? "leaf:" : "folder:") + std::string(key.rest);
}

IdentityKeys::Key IdentityKeys::key_of(const Value& element) {
  const plist::Dict* dict = element.as_dict();
  // A folder is known by its children alone, so renaming it leaves its key as it was.
  if (dict != nullptr && is_folder_element(*dict)) return folder_key(dict->find("iconLists"));
  if (dict != nullptr) {
    for (std::string_view name : {"displayIdentifier", "bundleIdentifier"}) {
      const Value* value = dict->find(name);
      const std::string* text = value ? value->as_string() : nullptr;
      // An empty or non-string displayIdentifier falls through to bundleIdentifier, and after that
      // to the digest below.
      if (text != nullptr && !text->empty()) return Key{.leaf = true, .rest = *text};
    }
  }
  return Key{.leaf = true, .rest = kept(structural_sha256(element))};
}

// The children's keys, pages in order and entries that are not lists skipped, sorted
// and joined by '|'.
IdentityKeys::Key IdentityKeys::folder_key(const Value* icon_lists) {
  std::vector<Key> children;
  if (const plist::Array* pages = icon_lists ? icon_lists->as_array() : nullptr) {
    for (const Value& page : *pages) {
      if (const plist::Array* entries = page.as_array()) {
        for (const Value& child : *entries) children.push_back(key_of(child));
      }
    }
  }
  // Sorting makes the key independent of order and paging: pages [[b], [a]] and [[a, b]] give the
  // same text. Folders without children all share one key.
  std::sort(children.begin(), children.end());
  std::string text;
  for (const Key& child : children) {
    if (!text.empty()) text += '|';
    text += child.leaf ? "leaf:" : "folder:";
    text += child.rest;
  }
  return Key{.leaf = false, .rest = kept(std::move(text))};
}

std::string_view IdentityKeys::kept(std::string text) {
  // Keys are views of these strings, so texts_ has to keep its elements in place as it grows.
  return texts_.emplace_back(std::move(text));
}

namespace {

// Each key must be below key_count, as the index is not checked.
std::vector<bool> key_set(std::span<const KeyList> lists, std::size_t key_count) {
  std::vector<bool> in(key_count);
  for (const KeyList& list : lists) {
    for (const std::uint32_t key : list) in[key] = true;
  }
  return in;
}

std::vector<KeyList> keys_in_set(std::span<const KeyList> lists, const std::vector<bool>& keep) {
  std::vector<KeyList> out;
  for (const KeyList& list : lists) {
    KeyList kept;
    std::copy_if(list.begin(), list.end(), std::back_inserter(kept),
                 [&keep](std::uint32_t key) { return keep[key]; });
    // Lists left empty are dropped, so a page without shared items does not count as a difference.
    if (!kept.empty()) out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace

// Items found on one side only are ignored: {{1,2,3}} and {{1,3}} both reduce to {{1,3}}. Page
// breaks do count: {{1,2}} differs from {{1},{2}}.
bool shared_order_differs(std::span<const KeyList> before, std::span<const KeyList> after,
                          std::size_t key_count) {
  return keys_in_set(before, key_set(after, key_count)) !=
         keys_in_set(after, key_set(before, key_count));
}

// Details of one kind gather in one array, in the order they were recorded.
void record_change(ArrangeContext& context, std::string_view kind, json detail) {
  auto found = context.changes.find(kind);
  if (found == context.changes.end()) {
    found = context.changes.emplace(std::string(kind), json::array()).first;
  }
  found->second.push_back(std::move(detail));
}

std::string_view EntryFields::ref_text() const {
  return ref != nullptr && ref->is_string() ? std::string_view(ref->get_ref<const std::string&>())
                                            : std::string_view();
}

bool EntryFields::is_folder() const {
  // The mere presence of "pages" makes an entry a folder, even when its value is null.
  return base::is_truthy(new_folder) || pages != nullptr;
}

EntryFields entry_fields(const json& entry) {
  EntryFields fields;
  // An entry that is not an object yields fields that are all null.
  if (!entry.is_object()) return fields;
  for (const auto& [key, value] : entry.get_ref<const json::object_t&>()) {
    if (key == "ref") {
      fields.ref = &value;
    } else if (key == "name") {
      fields.name = &value;
    } else if (key == "pages") {
      fields.pages = &value;
    } else if (key == "newFolder") {
      fields.new_folder = &value;
    }
  }
  return fields;
}

PageMap match_pages(const json& pages, const ItemIndex& index) {
  std::vector<PageMatch> candidates;
  // Expects a list, or null, which has size 0. Slot t of the map belongs to pages[t - 1], as slot
  // 0 is the Dock's.
  for (std::size_t t = 1; t <= pages.size(); ++t) {
    collect_page_match_candidates(t, pages[t - 1], index, candidates);
  }
  sort_page_matches(candidates);

  PageMap page_map(pages.size() + 1);
  page_map[0] = 0;
  std::set<std::uint64_t> assigned;
  // Each page is used at most once on either side. If targets 1 and 2 both want current page 2
  // with scores 5 and 4, target 1 gets it, and target 2 stays without a value unless a later
  // candidate fits.
  for (const PageMatch& match : candidates) {
    if (page_map[match.target].has_value() || assigned.contains(match.current)) continue;
    page_map[match.target] = match.current;
    assigned.insert(match.current);
  }
  return page_map;
}

}  // namespace detail
}  // namespace vt::layout
