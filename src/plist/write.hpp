// Property-list writers.
//
// The binary writer is deterministic: the same value always gives the same bytes,
// since fingerprints hash them. Objects are numbered depth first (a dictionary's keys,
// then its values); equal scalars (strings, data, numbers, dates, uids, booleans) are
// written once and shared, containers never are. References and offsets take the
// fewest bytes (1, 2, 4 or 8) that hold the largest one, integers the fewest that hold
// their value, reals always eight. Strings are ASCII when they can be, else UTF-16.
//
// The XML writer emits the XML declaration, the plist DOCTYPE and one tab per level.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "plist/value.hpp"

namespace vt::plist {

std::string write_binary(const Value& value);

// A dictionary key that a canonical writing leaves out; none when null.
using KeyFilter = bool (*)(std::string_view key);

// The bytes write_binary gives for a copy of `value` whose dictionaries hold their keys
// in byte order, without the keys `leave_out` names, at any depth; no copy is made.
std::string write_binary_canonical(const Value& value, KeyFilter leave_out = nullptr);
// The same for a list holding `elements` in order.
std::string write_binary_canonical(std::span<const Value> elements, KeyFilter leave_out = nullptr);

// Takes the bytes of a writing in order, a piece at a time.
using ByteSink = std::function<void(std::string_view bytes)>;

// The same bytes handed to `sink` in pieces as they are laid out, never held whole: for a
// digest of them.
void write_binary_canonical(const Value& value, KeyFilter leave_out, const ByteSink& sink);
void write_binary_canonical(std::span<const Value> elements, KeyFilter leave_out,
                            const ByteSink& sink);

// Fails for what XML cannot carry: text that is not valid UTF-8 or holds control
// characters XML forbids, and dates that are not finite or fall outside years 1 to 9999.
base::Result<std::string> write_xml(const Value& value);
// The same for a list holding `elements` in order.
base::Result<std::string> write_xml(std::span<const Value> elements);

// Whether write_xml carries `text`: valid UTF-8 with no character XML 1.0 forbids.
bool xml_can_carry(std::string_view text);

}  // namespace vt::plist
