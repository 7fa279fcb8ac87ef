#include "layout/fingerprint.hpp"

#include <algorithm>
#include <vector>

#include "base/sha256.hpp"
#include "plist/write.hpp"

namespace vt::layout {
namespace {

using plist::Dict;
using plist::Value;

bool is_volatile_key(std::string_view key) {
  return key == "iconModDate" || key == "bundleVersion";
}

Value canonical_copy(const Value& value);

Value canonical_dict(const Dict& dict) {
  std::vector<std::size_t> order(dict.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return dict.entry(a).key < dict.entry(b).key; });
  Dict out;
  out.reserve(order.size());
  for (std::size_t i : order) out.set(dict.entry(i).key, canonical_copy(dict.entry(i).value));
  return out;
}

Value canonical_copy(const Value& value) {
  if (const plist::Array* list = value.as_array()) {
    plist::Array out;
    out.reserve(list->size());
    for (const Value& entry : *list) out.push_back(canonical_copy(entry));
    return out;
  }
  if (const Dict* dict = value.as_dict()) return canonical_dict(*dict);
  return value;
}

Value stripped_copy(const Value& value) {
  if (const plist::Array* list = value.as_array()) {
    plist::Array out;
    out.reserve(list->size());
    for (const Value& entry : *list) out.push_back(stripped_copy(entry));
    return out;
  }
  const Dict* dict = value.as_dict();
  if (dict == nullptr) return value;
  Dict out;
  out.reserve(dict->size());
  for (const plist::DictEntry& entry : *dict) {
    if (!is_volatile_key(entry.key)) out.set(entry.key, stripped_copy(entry.value));
  }
  return out;
}

}  // namespace

Value canonicalize_plist(const Value& value) {
  return canonical_copy(value);
}

Value strip_volatile_keys(const Value& value) {
  return stripped_copy(value);
}

// The canonical writer sorts and strips as it writes, so no canonical copy is made.
std::string structural_sha256(const Value& value) {
  return base::sha256_hex(plist::write_binary_canonical(value));
}

std::string layout_digest(const Value& value) {
  return base::sha256_hex(plist::write_binary_canonical(value, is_volatile_key));
}

bool same_layout_content(const Value& a, const Value& b) {
  const plist::Array* list_a = a.as_array();
  const plist::Array* list_b = b.as_array();
  if (list_a != nullptr || list_b != nullptr) {
    if (list_a == nullptr || list_b == nullptr || list_a->size() != list_b->size()) return false;
    for (std::size_t i = 0; i < list_a->size(); ++i) {
      if (!same_layout_content((*list_a)[i], (*list_b)[i])) return false;
    }
    return true;
  }
  const Dict* dict_a = a.as_dict();
  const Dict* dict_b = b.as_dict();
  if (dict_a == nullptr || dict_b == nullptr) return a == b;
  std::size_t kept = 0;
  for (const plist::DictEntry& entry : *dict_a) {
    if (is_volatile_key(entry.key)) continue;
    ++kept;
    const Value* other = dict_b->find(entry.key);
    if (other == nullptr || !same_layout_content(entry.value, *other)) return false;
  }
  return kept == static_cast<std::size_t>(std::ranges::count_if(
                     *dict_b, [](const plist::DictEntry& e) { return !is_volatile_key(e.key); }));
}

std::string layout_digest_of_lists(std::span<const Value> lists) {
  return base::sha256_hex(plist::write_binary_canonical(lists, is_volatile_key));
}

}  // namespace vt::layout
