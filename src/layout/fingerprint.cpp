#include "layout/fingerprint.hpp"

#include <algorithm>
#include <vector>

#include "base/sha256.hpp"
#include "plist/write.hpp"

namespace vt::layout {
namespace {

using plist::Dict;
using plist::Value;

enum class Volatile { Keep, Strip };

bool is_volatile_key(std::string_view key) {
  return key == "iconModDate" || key == "bundleVersion";
}

// Sorting and stripping in one copy gives the same tree as stripping first and sorting
// the stripped copy, with one copy fewer.
Value canonical_copy(const Value& value, Volatile volatile_keys);

Value canonical_dict(const Dict& dict, Volatile volatile_keys) {
  std::vector<std::size_t> order;
  order.reserve(dict.size());
  for (std::size_t i = 0; i < dict.size(); ++i) {
    if (volatile_keys == Volatile::Strip && is_volatile_key(dict.entry(i).key)) continue;
    order.push_back(i);
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return dict.entry(a).key < dict.entry(b).key; });
  Dict out;
  out.reserve(order.size());
  for (std::size_t i : order) {
    out.set(dict.entry(i).key, canonical_copy(dict.entry(i).value, volatile_keys));
  }
  return out;
}

Value canonical_list(std::span<const Value> list, Volatile volatile_keys) {
  plist::Array out;
  out.reserve(list.size());
  for (const Value& entry : list) out.push_back(canonical_copy(entry, volatile_keys));
  return out;
}

Value canonical_copy(const Value& value, Volatile volatile_keys) {
  if (const plist::Array* list = value.as_array()) return canonical_list(*list, volatile_keys);
  if (const Dict* dict = value.as_dict()) return canonical_dict(*dict, volatile_keys);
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

std::string digest_of(const Value& canonical) {
  return base::sha256_hex(plist::write_binary(canonical));
}

}  // namespace

Value canonicalize_plist(const Value& value) {
  return canonical_copy(value, Volatile::Keep);
}

Value strip_volatile_keys(const Value& value) {
  return stripped_copy(value);
}

std::string structural_sha256(const Value& value) {
  return digest_of(canonical_copy(value, Volatile::Keep));
}

std::string layout_digest(const Value& value) {
  return digest_of(canonical_copy(value, Volatile::Strip));
}

std::string layout_digest_of_lists(std::span<const Value> lists) {
  return digest_of(canonical_list(lists, Volatile::Strip));
}

}  // namespace vt::layout
