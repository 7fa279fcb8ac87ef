// Fingerprints: short texts that stand for a property-list tree, so that trees can be
// compared and recorded without walking them. Both are the SHA-256, as 64 lower-case
// hexadecimal digits, of the binary property list of a copy whose dictionaries hold
// their keys in byte order:
// - the structural fingerprint ignores only the order of dictionary keys;
// - the layout fingerprint also leaves out iconModDate and bundleVersion at any depth,
//   the two keys the phone changes without the layout changing.
#pragma once

#include <span>
#include <string>

#include "plist/value.hpp"

namespace vt::layout {

// A deep copy whose dictionaries, at every depth, hold their keys in byte order.
plist::Value canonicalize_plist(const plist::Value& value);

// A deep copy without the keys iconModDate and bundleVersion at any depth.
plist::Value strip_volatile_keys(const plist::Value& value);

std::string structural_sha256(const plist::Value& value);

std::string layout_digest(const plist::Value& value);

// Whether the two have the same layout_digest, found by walking both rather than by
// encoding them: equal but for iconModDate and bundleVersion at any depth, dictionary
// keys in any order.
bool same_layout_content(const plist::Value& a, const plist::Value& b);

// Whether the two have the same layout_digest_of_lists, found by walking both as
// same_layout_content does, but with reals compared bit for bit as the binary form
// writes them (NaN equal to itself, 0.0 not equal to -0.0).
bool same_layout_digest_of_lists(std::span<const plist::Value> a, std::span<const plist::Value> b);

// structural_sha256 of one list holding the given lists in order, without making it.
std::string structural_sha256_of_lists(std::span<const plist::Value> lists);

// layout_digest of one list holding the given lists in order: for the lists of an icon
// state, the fingerprint of the whole layout.
std::string layout_digest_of_lists(std::span<const plist::Value> lists);

}  // namespace vt::layout
