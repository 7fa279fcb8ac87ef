// The fidelity record of a snapshot: digests of the icon state as the phone sent it
// and as parsed, and whether the parsed tree survives a trip through each
// property-list form unchanged. A layout that does not survive one cannot be written
// back through it faithfully.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "plist/value.hpp"

namespace vt::snapshot {

// Equality for the round trip: dictionaries regardless of entry order, reals by IEEE
// comparison but with the sign of a zero (a NaN is never equal), dates when less than one
// microsecond apart, which is as fine as the XML form writes them.
bool plist_values_equal(const plist::Value& a, const plist::Value& b);

enum class PlistForm { Binary, Xml };

// Whether the lists, written as one list in `form` and read back, come back equal to
// them by plist_values_equal; false when either step fails.
bool plist_round_trip_equal(std::span<const plist::Value> lists, PlistForm form);

// "binary" when the bytes begin with "bplist", else "xml", whatever they are.
std::string_view raw_format(std::string_view raw);

// {binaryRoundTripEqual, canonicalSha256, rawFormat, rawSha256, structuralSha256,
// xmlRoundTripEqual} of the raw reply and the top-level lists parsed from it. The two
// round trips answer as plist_round_trip_equal does; they are made only where the values
// alone cannot tell how they end.
nlohmann::json raw_fidelity_record(std::string_view raw, std::span<const plist::Value> lists);

}  // namespace vt::snapshot
