/*
 * Reduces a property-list tree to a SHA-256 digest, or decides by walking whether two trees agree.
 * The digest functions stream the canonical binary writing straight into a hash, while the
 * comparison functions descend both trees together and stop at the first difference. Digests,
 * comparisons and the stripping copy all ask is_volatile_key which keys to leave out, so a change
 * there shifts them together and also alters digests already recorded.
 */
#include "layout/fingerprint.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "base/sha256.hpp"
#include "plist/write.hpp"

namespace vt::layout {
namespace {

using plist::Dict;
using plist::Value;

// The match is exact and case-sensitive: "iconmoddate" is kept and counts as content.
bool is_volatile_key(std::string_view key) {
  return key == "iconModDate" || key == "bundleVersion";
}

Value canonical_copy(const Value& value);

Value canonical_dict(const Dict& dict) {
  std::vector<std::size_t> order(dict.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts positions rather than entries, so the source dictionary stays untouched: keys b, a give
  // the order 1, 0, and the copy is then filled from those positions.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return dict.entry(a).key < dict.entry(b).key; });
  Dict out;
  out.reserve(order.size());
  for (std::size_t i : order) out.set(dict.entry(i).key, canonical_copy(dict.entry(i).value));
  return out;
}

// List elements keep their order, since order in a list is content; only dictionaries are
// rearranged, and scalars come back as they are.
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

// The digest of the canonical writing of `tree` (a Value, or the elements of a list),
// hashed piece by piece as it is laid out.
template <typename Tree>
std::string canonical_digest(const Tree& tree, plist::KeyFilter leave_out) {
  base::Sha256Stream digest;
  // Pieces enter the hash in the order they are written, so where the writer splits them does not
  // affect the digest. The hash is finished only after the writer has returned.
  plist::write_binary_canonical(tree, leave_out,
                                [&digest](std::string_view piece) { digest.update(piece); });
  return digest.finish_hex();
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
    // A volatile key is dropped with its whole value, however deep that is. The remaining keys
    // keep their order, so the result is stripped but not sorted.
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
  return canonical_digest(value, nullptr);
}

std::string layout_digest(const Value& value) {
  return canonical_digest(value, is_volatile_key);
}

namespace {

// Reals by their bits, as the binary form writes them; every other scalar as == has it.
bool same_encoding(const Value& a, const Value& b) {
  if (a.is_real() && b.is_real()) {
    return std::bit_cast<std::uint64_t>(*a.as_real()) == std::bit_cast<std::uint64_t>(*b.as_real());
  }
  return a == b;
}

// Declared ahead because lists and their elements call each other recursively.
bool same_lists(std::span<const Value> a, std::span<const Value> b, bool by_encoding);

// Equal but for the volatile keys, dictionary keys in any order; scalars by == or, with
// `by_encoding`, as their binary form is equal.
bool same_content(const Value& a, const Value& b, bool by_encoding) {
  const plist::Array* list_a = a.as_array();
  const plist::Array* list_b = b.as_array();
  if (list_a != nullptr || list_b != nullptr) {
    // A list against anything else is unequal, even when both are empty.
    return list_a != nullptr && list_b != nullptr && same_lists(*list_a, *list_b, by_encoding);
  }
  const Dict* dict_a = a.as_dict();
  const Dict* dict_b = b.as_dict();
  // Lists are settled above, so a pair that is not two dictionaries has at least one scalar in it.
  if (dict_a == nullptr || dict_b == nullptr) return by_encoding ? same_encoding(a, b) : a == b;
  std::size_t kept = 0;
  for (const plist::DictEntry& entry : *dict_a) {
    if (is_volatile_key(entry.key)) continue;
    ++kept;
    const Value* other = dict_b->find(entry.key);
    if (other == nullptr || !same_content(entry.value, *other, by_encoding)) return false;
  }
  // The loop shows only that what the first dictionary keeps is matched in the second; the count
  // catches extra keys there. For {a: 1} against {a: 1, b: 1}, kept is 1 and the count is 2, so
  // they differ.
  return kept == static_cast<std::size_t>(std::ranges::count_if(
                     *dict_b, [](const plist::DictEntry& e) { return !is_volatile_key(e.key); }));
}

bool same_lists(std::span<const Value> a, std::span<const Value> b, bool by_encoding) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_content(a[i], b[i], by_encoding)) return false;
  }
  return true;
}

}  // namespace

bool same_layout_content(const Value& a, const Value& b) {
  return same_content(a, b, false);
}

bool same_layout_digest_of_lists(std::span<const Value> a, std::span<const Value> b) {
  return same_lists(a, b, true);
}

std::string structural_sha256_of_lists(std::span<const Value> lists) {
  return canonical_digest(lists, nullptr);
}

std::string layout_digest_of_lists(std::span<const Value> lists) {
  return canonical_digest(lists, is_volatile_key);
}

}  // namespace vt::layout
