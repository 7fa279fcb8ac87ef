/*
 * Turns elements into identity keys, gives each distinct key a number, and compares orders by
 * those numbers. An element is looked up by address first; only a new one has its key built, and
 * equal keys then share a number. Numbers index the stored keys, which is also how a number
 * becomes text again.
 */
#include "layout/identity_keys.hpp"

#include <algorithm>
#include <iterator>

#include "layout/arrangement.hpp"
#include "layout/fingerprint.hpp"
#include "layout/icon_state.hpp"

namespace vt::layout {

using plist::Value;

std::string item_identity_key(const Value& element) {
  detail::IdentityKeys keys;
  return keys.text_of(keys.number_of(element));
}

namespace detail {

// An element changed in place, or another placed at the same address, would still get the earlier
// number, so the tree must stay fixed.
std::uint32_t IdentityKeys::number_of(const Value& element) {
  if (const std::uint32_t* found = by_element_.find(&element)) return *found;
  const Key key = key_of(element);
  // The next number is the current size of `keys_`, and a key is appended only when it is new, so
  // each number stays the index of its key.
  const auto [number, added] = numbers_.try_emplace(key, static_cast<std::uint32_t>(keys_.size()));
  if (added) keys_.push_back(key);
  by_element_.try_emplace(&element, number);
  return number;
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
  const Key& key = keys_.at(number);
  return std::string(key.leaf ? "leaf:" : "folder:") + std::string(key.rest);
}

IdentityKeys::Key IdentityKeys::key_of(const Value& element) {
  const plist::Dict* dict = element.as_dict();
  if (dict != nullptr && is_folder_element(*dict)) return folder_key(dict->find("iconLists"));
  if (dict != nullptr) {
    // Empty or non-string identifiers are passed over; with neither usable, a hash of the
    // element's structure stands in.
    for (std::string_view name : {"displayIdentifier", "bundleIdentifier"}) {
      const Value* value = dict->find(name);
      const plist::String* text = value ? value->as_string() : nullptr;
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
  // Sorting makes the key independent of arrangement: pages [b], [a] and a single page [a, b] both
  // give "leaf:a|leaf:b".
  std::sort(children.begin(), children.end());
  std::string text;
  for (const Key& child : children) {
    if (!text.empty()) text += '|';
    text += child.leaf ? "leaf:" : "folder:";
    text += child.rest;
  }
  return Key{.leaf = false, .rest = kept(std::move(text))};
}

// A deque does not move its strings when it grows at the end, so views handed out earlier stay
// valid.
std::string_view IdentityKeys::kept(std::string text) {
  return texts_.emplace_back(std::move(text));
}

namespace {

// Each number indexes the vector unchecked, so `key_count` must exceed them all.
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
    if (!kept.empty()) out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace

// Page boundaries count too: with all keys shared, [1, 2] on one page differs from [1], [2] on
// two.
bool shared_order_differs(std::span<const KeyList> before, std::span<const KeyList> after,
                          std::size_t key_count) {
  return keys_in_set(before, key_set(after, key_count)) !=
         keys_in_set(after, key_set(before, key_count));
}

}  // namespace detail
}  // namespace vt::layout
