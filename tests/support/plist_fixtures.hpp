// Property-list values that the codec tests and the cross-checks against other
// implementations share: every kind, the limits of every width, sharing and nesting.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "plist/value.hpp"

namespace vt::testing {

// One shared test value; aggregate initialisation lets a fixture leave out `xml`, so it takes part
// in XML checks unless it says false.
struct PlistFixture {
  std::string name;
  plist::Value value;
  // XML keeps dates to the second and has no uid of its own.
  bool xml = true;
};

inline plist::Dict plist_dict(std::vector<std::pair<std::string, plist::Value>> entries) {
  plist::Dict dict;
  for (auto& [key, value] : entries) dict.set(std::move(key), std::move(value));
  return dict;
}

// Wraps an empty array depth - 1 times, so the innermost one counts: depth 3 gives [[[]]], and 1
// or less gives [].
inline plist::Value nested_arrays(int depth) {
  plist::Value value = plist::Array{};
  for (int i = 1; i < depth; ++i) value = plist::Array{std::move(value)};
  return value;
}

// Equal, and every dictionary holds its keys in the same order.
inline bool plist_identical(const plist::Value& a, const plist::Value& b) {
  // Must come first: the loops below index `b` by the size of `a` and dereference its pointers
  // unchecked, relying on equal values having the same kind and size.
  if (!(a == b)) return false;
  if (const auto* array = a.as_array()) {
    for (std::size_t i = 0; i < array->size(); ++i) {
      // Recurses even though the arrays compared equal, since a dictionary deeper down may still
      // differ in key order.
      if (!plist_identical((*array)[i], (*b.as_array())[i])) return false;
    }
  }
  if (const auto* dict = a.as_dict()) {
    for (std::size_t i = 0; i < dict->size(); ++i) {
      const auto& other = b.as_dict()->entry(i);
      if (dict->entry(i).key != other.key) return false;
      if (!plist_identical(dict->entry(i).value, other.value)) return false;
    }
  }
  return true;
}

// A binary property list that is small but expands: the top array refers twice to an
// array of `refs` references to one ASCII string of `length` bytes of `fill`. Refs and
// lengths up to 65535, and under 64 KiB in all.
inline std::string shared_string_bplist(std::uint16_t refs, std::uint16_t length,
                                        char fill = 'a') {
  std::string out = "bplist00";
  // High byte first, so 300 becomes 01 2c; bits above the low 16 are dropped.
  const auto be16 = [&](std::size_t v) {
    out.push_back(static_cast<char>((v >> 8) & 0xff));
    out.push_back(static_cast<char>(v & 0xff));
  };
  // An object's position here is its number, which the references use: 0 the top array, 1 the
  // array of references, 2 the string. Each offset is noted just before its object is written.
  // With 1000 refs they are 8, 13 and 2017.
  std::vector<std::size_t> offsets;
  offsets.push_back(out.size());
  out += "\xa2";
  be16(1);
  be16(1);
  offsets.push_back(out.size());
  // A low nibble of f says that the count follows as an integer object; 11 marks one of two bytes.
  out += "\xaf\x11";
  be16(refs);
  for (std::uint16_t i = 0; i < refs; ++i) be16(2);
  offsets.push_back(out.size());
  out += "\x5f\x11";
  be16(length);
  out.append(length, fill);
  // Taken before the offsets are appended, because the trailer needs the place where the table
  // begins.
  const std::size_t table = out.size();
  for (const std::size_t offset : offsets) be16(offset);
  // The trailer is 32 bytes: six zeros, two width bytes, then three 8-byte big-endian numbers,
  // namely the object count, the top object's number and the table's offset.
  out.append(6, '\0');
  out.push_back(2);  // offset width
  out.push_back(2);  // reference width
  for (const std::uint64_t v : {std::uint64_t{3}, std::uint64_t{0}, std::uint64_t{table}}) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
  }
  return out;
}

inline std::vector<PlistFixture> plist_fixtures() {
  using namespace plist;
  using I = std::int64_t;
  using U = std::uint64_t;
  std::vector<PlistFixture> fixtures;
  // Values on both sides of the 1, 2, 4 and 8 byte limits; 9223372036854775808 is one past the
  // signed maximum, so it needs the unsigned type.
  fixtures.push_back({"integers", Array{I{0}, I{1}, I{255}, I{256}, I{65535}, I{65536},
                                        I{4294967295}, I{4294967296}, std::numeric_limits<I>::max(),
                                        I{-1}, I{-256}, std::numeric_limits<I>::min(),
                                        U{9223372036854775808u}, std::numeric_limits<U>::max()}});
  fixtures.push_back({"reals", Array{0.0, -0.0, 1.5, 0.1, 1e300, -2.5e-310, 3.0,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity()}});
  // Covers characters outside ASCII, one that takes a surrogate pair in UTF-16, XML markup, and
  // lengths past 14 and past 255, where a binary length needs more room.
  fixtures.push_back(
      {"strings", Array{"", "ascii", "\xc3\xbc \xc3\xa9", "\xf0\x9f\x98\x80 emoji", "a&b<c>d]]>",
                        "line\nbreak\ttab\r cr", std::string(300, 'x'), std::string(20, 'y')}});
  Data all_bytes;
  // The counter is an int because a byte would wrap at 255 and never end the loop.
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<std::uint8_t>(i));
  fixtures.push_back({"data", Array{Data{}, Data{0x00}, all_bytes, Data(70000, 0xab)}});
  // Whole seconds counted from 2001, so XML keeps them; the negative ones fall in 1969 and in the
  // first years of the calendar.
  fixtures.push_back({"dates", Array{Date::from_seconds(0), Date::from_seconds(-1e9),
                                     Date::from_seconds(7.5e8), Date::from_seconds(-6.3e10)}});
  fixtures.push_back({"fractional_dates",
                      Array{Date::from_seconds(1.25), Date::from_seconds(758201344.5)}, false});
  fixtures.push_back({"uids", Array{Uid{0}, Uid{255}, Uid{256}, Uid{65536}}, false});
  fixtures.push_back({"wide_uid", Array{Uid{4294967296}}, false});
  // The keys are deliberately out of alphabetical order, so a codec that sorts them fails
  // plist_identical.
  fixtures.push_back({"nested", plist_dict({{"z", true},
                                            {"y", false},
                                            {"a", Array{}},
                                            {"empty", Dict{}},
                                            {"list", Array{plist_dict({{"name", "one"}}),
                                                           plist_dict({{"name", "two"}})}}})});
  Dict wide;
  for (int i = 40; i > 0; --i) wide.set("key" + std::to_string(i), I{i});
  fixtures.push_back({"wide_dict", wide});
  Array shared;
  // 200 equal strings and 200 different integers: 401 objects if nothing is shared, too many for
  // one-byte references, but 202 once the string is.
  for (int i = 0; i < 400; ++i) shared.push_back(i % 2 == 0 ? Value("same") : Value(I{i}));
  fixtures.push_back({"many_objects", shared});
  fixtures.push_back({"deepest", nested_arrays(512)});
  fixtures.push_back({"lone_string", "just text"});
  fixtures.push_back(
      {"icon_state",
       Array{Array{plist_dict({{"bundleIdentifier", "com.example.phone"},
                               {"displayName", "Phone"},
                               {"iconModDate", Date::from_seconds(7e8)}})},
             Array{plist_dict({{"listType", "folder"},
                               {"displayName", "Tools"},
                               {"iconLists", Array{Array{plist_dict(
                                                 {{"bundleIdentifier", "com.example.a"}})}}}}),
                   plist_dict({{"elementType", "widget"}, {"gridSize", "small"}})}}});
  return fixtures;
}

}  // namespace vt::testing
