/*
 * Pins down how two property-list trees are compared, how the first bytes of a reply name its
 * format, and what the fidelity record says of a layout. The record takes the raw bytes and the
 * parsed lists as separate arguments, so some tests pair a bare header with an unrelated layout
 * and look at one side at a time. Where a shortcut could give a wrong round-trip answer, the
 * expected value comes from plist_round_trip_equal, which makes the trip.
 */
#include "snapshot/fidelity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/sha256.hpp"
#include "layout/fingerprint.hpp"
#include "layout/testing/layout_builder.hpp"
#include "plist/write.hpp"

namespace vt::snapshot {
namespace {

using layout::testing::app;
using layout::testing::dict;
using layout::testing::folder;
using plist::Array;
using plist::Date;
using plist::Value;

TEST(PlistValuesEqual, ComparesAsTheRoundTripNeeds) {
  // The same two entries given in opposite order. ab also serves against a dictionary with only
  // its first entry, where the sizes alone decide.
  const Value ab = dict({{"a", 1}, {"b", "x"}});
  const Value ba = dict({{"b", "x"}, {"a", 1}});
  const struct {
    const char* name;
    Value a;
    Value b;
    bool equal;
  } cases[] = {
      {"dictionary order does not matter", ab, ba, true},
      {"array order matters", Array{1, 2}, Array{2, 1}, false},
      {"array lengths differ", Array{1}, Array{1, 1}, false},
      {"dictionary sizes differ", ab, dict({{"a", 1}}), false},
      {"dates under a microsecond apart", Date::from_seconds(100.0),
       Date::from_seconds(100.0000009), true},
      {"dates a microsecond apart", Date::from_seconds(100.0), Date::from_seconds(100.0000011),
       false},
      {"NaN is never equal", std::numeric_limits<double>::quiet_NaN(),
       std::numeric_limits<double>::quiet_NaN(), false},
      {"infinities of one sign", std::numeric_limits<double>::infinity(),
       std::numeric_limits<double>::infinity(), true},
      {"zeros of opposite signs", 0.0, -0.0, false},
      {"integer kinds compare by value", std::int64_t{5}, std::uint64_t{5}, true},
      {"kinds differ", Value(1), Value("1"), false},
      {"data byte for byte", plist::Data{1, 2}, plist::Data{1, 3}, false},
  };
  // Only the two verdicts are compared, so without the name a failure would show just a pair of
  // booleans.
  for (const auto& c : cases) EXPECT_EQ(plist_values_equal(c.a, c.b), c.equal) << c.name;
}

TEST(RawFidelityRecord, DescribesTheParsedLayoutAndTheRawBytes) {
  const layout::IconState lists = layout::testing::layout(
      Array{app("com.apple.mobilesafari")},
      {Array{app("com.example.a"), folder("Tools", {Array{app("com.example.b")}})}});
  // These bytes are a real writing of the same lists, so the hash and the format below are those
  // of a reply that could hold this layout.
  const std::string raw = plist::write_binary(Value(lists));
  const auto record = raw_fidelity_record(raw, lists);

  EXPECT_EQ(record["rawSha256"], base::sha256_hex(raw));
  EXPECT_EQ(record["rawFormat"], "binary");
  // The structural digest has to be the one the layout code computes, or a record could not be
  // matched with a digest taken elsewhere.
  EXPECT_EQ(record["structuralSha256"], layout::layout_digest_of_lists(lists));
  // The apps carry iconModDate, which only the canonical digest sees.
  EXPECT_NE(record["canonicalSha256"], record["structuralSha256"]);
  EXPECT_EQ(record["binaryRoundTripEqual"], true);
  EXPECT_EQ(record["xmlRoundTripEqual"], true);

  // The only entry has the key x, which neither digest leaves out, so the two agree here; the
  // inequality above therefore comes from keys that one of them skips. The raw text holds no list
  // at all, and the record still comes out because the layout is passed apart from it.
  const layout::IconState plain = layout::testing::layout(Array{}, {Array{dict({{"x", 1}})}});
  const auto plain_record = raw_fidelity_record("<?xml", plain);
  EXPECT_EQ(plain_record["canonicalSha256"], plain_record["structuralSha256"]);
  EXPECT_EQ(plain_record["rawFormat"], "xml");
}

TEST(RawFidelityRecord, RoundTripsFailWhereAFormCannotCarryTheValue) {
  // NaN never compares equal; a control character has no XML form.
  const layout::IconState nan_layout = layout::testing::layout(
      Array{}, {Array{dict({{"x", std::numeric_limits<double>::quiet_NaN()}})}});
  // Eight header bytes will do, as the lists come from the second argument and not from these
  // bytes.
  const auto nan_record = raw_fidelity_record("bplist00", nan_layout);
  // No form can pass: whatever is read back, the NaN in the original equals nothing.
  EXPECT_EQ(nan_record["binaryRoundTripEqual"], false);
  EXPECT_EQ(nan_record["xmlRoundTripEqual"], false);

  // The case where the two answers part: the binary form stores the character as it is, while XML
  // 1.0 cannot write U+0001 even as a reference.
  const layout::IconState control = layout::testing::layout(Array{}, {Array{Value("a\x01")}});
  const auto control_record = raw_fidelity_record("bplist00", control);
  EXPECT_EQ(control_record["binaryRoundTripEqual"], true);
  EXPECT_EQ(control_record["xmlRoundTripEqual"], false);
}

// The record's round trips answer as the trips themselves, whether it makes them or
// tells their end from the values: every kind of value, on both sides of each line.
TEST(RawFidelityRecord, RoundTripsAnswerAsMakingThemWould) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Puts the value under the key in the single item of a single page. The key is a parameter so
  // that a character which a form cannot carry can be tried there as well as in the value.
  const auto in_dict = [](std::string key, Value value) {
    return layout::testing::layout(Array{}, {Array{dict({{std::move(key), std::move(value)}})}});
  };
  Value deep = Array{};
  // Wraps an empty array 300 times, which gives 301 arrays one inside another before the layout
  // adds its page. Should a writer or reader stop at some depth, the record has to say so too.
  for (int level = 0; level < 300; ++level) deep = Array{std::move(deep)};
  const struct {
    const char* name;
    layout::IconState lists;
  } cases[] = {
      {"plain text", in_dict("k", "App Store")},
      {"text beyond ASCII", in_dict("k", "Caf\xc3\xa9 \xe2\x98\x95 \xf0\x9f\x99\x82")},
      {"tabs, line feeds and carriage returns", in_dict("k", " a\tb\nc\rd ")},
      {"markup", in_dict("k", "a&b<c>]]>")},
      {"a control character", in_dict("k", "a\x01")},
      {"a control character in a key", in_dict("k\x02", "a")},
      {"U+FFFE", in_dict("k", "\xef\xbf\xbe")},
      {"U+FFFF", in_dict("k", "\xef\xbf\xbf")},
      {"U+FFFD", in_dict("k", "\xef\xbf\xbd")},
      {"invalid UTF-8", in_dict("k", "\xff")},
      {"a truncated sequence", in_dict("k", "a\xef")},
      {"integers", in_dict("k", Array{0, -1, std::numeric_limits<std::int64_t>::min(),
                                      static_cast<std::uint64_t>(INT64_MAX)})},
      {"an unsigned integer past the signed range",
       in_dict("k", std::numeric_limits<std::uint64_t>::max())},
      {"reals", in_dict("k", Array{1.5, -0.0, 1e308, 5e-324, 0.1})},
      {"NaN", in_dict("k", kNaN)},
      {"infinity", in_dict("k", kInf)},
      {"minus infinity", in_dict("k", -kInf)},
      {"a date on a whole second", in_dict("k", Date::from_seconds(800000000.0))},
      {"a date past a whole second", in_dict("k", Date::from_seconds(800000000.25))},
      {"a date under a microsecond past one", in_dict("k", Date::from_seconds(800000000.0000004))},
      {"a date in year 1", in_dict("k", Date::from_seconds(-63113904000.0))},
      {"a date past year 9999", in_dict("k", Date::from_seconds(2.6e11))},
      {"a date that is not finite", in_dict("k", Date::from_seconds(kInf))},
      {"a date that is NaN", in_dict("k", Date::from_seconds(kNaN))},
      {"data", in_dict("k", Array{plist::Data{1, 2, 3}, plist::Data{}})},
      {"a uid", in_dict("k", plist::Uid{7})},
      {"booleans", in_dict("k", Array{true, false})},
      {"nesting 300 deep", layout::testing::layout(Array{}, {Array{deep}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = raw_fidelity_record("bplist00", c.lists);
    // The expected side makes the trip, so a row needs no verdict of its own. To cover a new kind
    // of value, add a row; nothing else changes.
    EXPECT_EQ(record["binaryRoundTripEqual"], plist_round_trip_equal(c.lists, PlistForm::Binary));
    EXPECT_EQ(record["xmlRoundTripEqual"], plist_round_trip_equal(c.lists, PlistForm::Xml));
  }
}

// Six leading bytes decide: the bare word is enough, five of its letters are not, and a space in
// front already makes the answer xml. Empty and garbage input answer xml as well, so that answer
// does not mean the bytes parse.
TEST(RawFormat, OnlyALeadingBplistIsBinary) {
  const struct {
    std::string_view raw;
    std::string_view format;
  } cases[] = {
      {"bplist00\x01", "binary"}, {"bplist", "binary"},         {"bplis", "xml"},    {"", "xml"},
      {" bplist00", "xml"},       {"\xef\xbb\xbf<?xml", "xml"}, {"garbage!", "xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(raw_format(c.raw), c.format) << c.raw;
}

}  // namespace
}  // namespace vt::snapshot
