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

#include <string>

#include "base/error.hpp"
#include "plist/value.hpp"

namespace vt::plist {

std::string write_binary(const Value& value);

// Fails for what XML cannot carry: text that is not valid UTF-8 or holds control
// characters XML forbids, and dates that are not finite or fall outside years 1 to 9999.
base::Result<std::string> write_xml(const Value& value);

}  // namespace vt::plist
