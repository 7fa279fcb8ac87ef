/*
 * Checks the fingerprints from three sides: which changes to a tree they ignore and which they
 * notice, whether the walking comparisons give the same answer as comparing digests, and whether
 * the streamed digests equal a hash of the fully built binary property list. Most cases start from
 * small layouts, often sample_layout, and alter one thing at a time. The last side ties the
 * streaming route to the separate copying functions, so a change to either that the other does not
 * follow shows up here.
 */
#include "layout/fingerprint.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "base/sha256.hpp"
#include "layout/testing/layout_builder.hpp"
#include "plist/write.hpp"

namespace vt::layout {
namespace {

using namespace testing;

// A layout whose volatile keys stand in an element, a folder child and a stack member.
IconState sample_layout(double mod_date, Value bundle_version) {
  // The stack member gets its bundleVersion two levels below its list, inside the widget's
  // elements, so stripping that stopped at the top items would fail.
  Value member = dict({{"containerBundleIdentifier", "com.w"}, {"bundleVersion", bundle_version}});
  Value child = app("com.c", "C");
  child.as_dict()->set("iconModDate", plist::Date::from_seconds(mod_date));
  Value top = app("com.a", "A");
  top.as_dict()->set("bundleVersion", bundle_version);
  return layout({top}, {{folder("F", {{child}}),
                         dict({{"elementType", "widget"}, {"elements", Array{member}}})},
                        {app("com.b")}});
}

TEST(Fingerprints, IgnoreDictionaryKeyOrderButNotListOrder) {
  const Value ab = dict({{"a", 1}, {"b", Array{Value(1), Value(2)}}});
  const Value ba = dict({{"b", Array{Value(1), Value(2)}}, {"a", 1}});
  EXPECT_EQ(structural_sha256(ab), structural_sha256(ba));
  EXPECT_NE(structural_sha256(ab), structural_sha256(dict({{"a", 1}, {"b", Array{2, 1}}})));
  // Equal numbers of different kinds must differ, as must text and data made of the same two
  // bytes.
  EXPECT_NE(structural_sha256(Value(1)), structural_sha256(Value(1.0)));
  EXPECT_NE(structural_sha256(Value("ab")), structural_sha256(Value(plist::Data{'a', 'b'})));
}

TEST(Fingerprints, CanonicalCopySortsKeysByBytes) {
  // The dictionary sits inside a list, so the sort is checked below the root. By bytes, B (0x42)
  // comes before a (0x61), a before its extension ab, and iconLists before iconModDate because L
  // is below M.
  const Value copy = canonicalize_plist(
      Array{dict({{"iconModDate", 1}, {"a", 2}, {"iconLists", 3}, {"B", 4}, {"ab", 5}})});
  std::vector<std::string> keys;
  for (const plist::DictEntry& entry : *copy.as_array()->at(0).as_dict())
    keys.push_back(entry.key.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "iconLists", "iconModDate"}));
}

TEST(Fingerprints, LayoutDigestLeavesOutVolatileKeysAtAnyDepth) {
  const IconState before = sample_layout(1000.0, "1.0");
  const IconState after = sample_layout(2000.5, "2.0");
  EXPECT_EQ(layout_digest_of_lists(before), layout_digest_of_lists(after));
  // The structural digest keeps the volatile keys, which proves that the two samples really differ
  // and that the equality above comes from leaving keys out.
  EXPECT_NE(structural_sha256(Value(before)), structural_sha256(Value(after)));

  // A missing volatile key must count the same as a present one, not merely the same as one with
  // another value.
  IconState without = before;
  without[0].as_array()->at(0).as_dict()->remove("iconModDate");
  EXPECT_EQ(layout_digest_of_lists(without), layout_digest_of_lists(before));

  IconState other_case = before;
  other_case[0].as_array()->at(0).as_dict()->set("iconmoddate", 1);
  EXPECT_NE(layout_digest_of_lists(other_case), layout_digest_of_lists(before));

  const Value stripped = strip_volatile_keys(Value(before));
  // sample_layout set bundleVersion on this very item, so its absence shows the key was removed.
  EXPECT_EQ(stripped.as_array()->at(0).as_array()->at(0).find("bundleVersion"), nullptr);
  EXPECT_EQ(stripped.as_array()->at(0).as_array()->at(0).find("iconModDate"), nullptr);
}

// Each case states its expected answer once and holds three routes to it: the walk, the
// single-value digests and the walk over lists.
TEST(Fingerprints, SameLayoutContentAgreesWithTheLayoutDigest) {
  const Value before(sample_layout(1000.0, "1.0"));
  Value without_date = before;
  without_date.as_array()->at(0).as_array()->at(0).as_dict()->remove("iconModDate");
  Value other_case = before;
  other_case.as_array()->at(0).as_array()->at(0).as_dict()->set("iconmoddate", 1);
  const struct {
    const char* name;
    Value a;
    Value b;
    bool same;
  } cases[] = {
      {"key order", dict({{"a", 1}, {"b", "x"}}), dict({{"b", "x"}, {"a", 1}}), true},
      {"volatile values", before, Value(sample_layout(2000.5, "2.0")), true},
      {"a volatile key missing", before, without_date, true},
      {"a key like a volatile one", before, other_case, false},
      {"list order", Array{1, 2}, Array{2, 1}, false},
      {"a longer list", Array{1}, Array{1, 1}, false},
      {"an extra key", dict({{"a", 1}}), dict({{"a", 1}, {"b", 1}}), false},
      {"signed and unsigned", Value(1), Value(1u), true},
      {"integer and real", Value(1), Value(1.0), false},
      {"text and data", Value("ab"), Value(plist::Data{'a', 'b'}), false},
      {"list and dictionary", Array{}, Dict{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_layout_content(c.a, c.b), c.same) << c.name;
    EXPECT_EQ(layout_digest(c.a) == layout_digest(c.b), c.same) << c.name;
    // Each value is viewed as a span of one element, without copying it into a list.
    EXPECT_EQ(same_layout_digest_of_lists({&c.a, 1}, {&c.b, 1}), c.same) << c.name;
  }
}

// Reals are written by their bits: the walk that stands for the digest compares them so.
TEST(Fingerprints, SameLayoutDigestOfListsComparesRealsByTheirBits) {
  // Both sides use this one NaN, so their bits are the same; == would still call them unequal.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    double a;
    double b;
  } cases[] = {
      {"the same NaN", nan, nan}, {"zero and negative zero", 0.0, -0.0}, {"equal", 1.5, 1.5}};
  for (const auto& c : cases) {
    const IconState a = layout({}, {{dict({{"ratio", c.a}})}});
    const IconState b = layout({}, {{dict({{"ratio", c.b}})}});
    // The expected answer is computed from the digests instead of being written in the table, so
    // the walk is held to whatever the writer encodes.
    EXPECT_EQ(same_layout_digest_of_lists(a, b),
              layout_digest_of_lists(a) == layout_digest_of_lists(b))
        << c.name;
  }
}

TEST(Fingerprints, ChangeWhenItemsMove) {
  const IconState base = layout({}, {{app("a"), app("b")}, {app("c")}});
  const IconState swapped = layout({}, {{app("b"), app("a")}, {app("c")}});
  // Read straight through, the items are still a, b, c; only the boundary between the lists has
  // moved. The digest must therefore cover the nesting and not just the sequence of items.
  const IconState moved = layout({}, {{app("a")}, {app("b"), app("c")}});
  for (const IconState* other : {&swapped, &moved}) {
    EXPECT_NE(layout_digest_of_lists(base), layout_digest_of_lists(*other));
    EXPECT_NE(structural_sha256(Value(base)), structural_sha256(Value(*other)));
  }
}

// Writing from a span has to include the enclosing list as well as its elements, or the two
// digests would differ.
TEST(Fingerprints, OfListsEqualsTheDigestOfTheWholeList) {
  const IconState lists = sample_layout(1.0, "1");
  EXPECT_EQ(layout_digest_of_lists(lists), layout_digest(Value(lists)));
}

// The digests write the canonical form without making it; these are the bytes they
// must hash.
TEST(Fingerprints, HashTheBinaryPlistOfTheSortedCopy) {
  const IconState sample = sample_layout(3.0, "3");
  // Reversing the keys ensures the input does not arrive already sorted, which would hide a writer
  // that skips sorting.
  IconState wide = with_keys_reversed(sample);
  // The added dictionary lists its keys out of order, and one begins with byte 0xc3, which must
  // sort after the ASCII keys; compared as a signed char it would come first. The nested b, a pair
  // needs sorting too, and iconModDate must vanish from one digest but stay in the other.
  wide.push_back(Array{dict({{"\xc3\xa9", 1},
                             {"Z", Array{dict({{"b", 2}, {"a", 3}})}},
                             {"iconModDate", 4},
                             {"", plist::Data{1}}})});
  for (const IconState& lists : {sample, wide}) {
    const Value whole(lists);
    // The expected value takes the long way round: strip, sort, write the whole document, then
    // hash it.
    EXPECT_EQ(
        layout_digest_of_lists(lists),
        base::sha256_hex(plist::write_binary(canonicalize_plist(strip_volatile_keys(whole)))));
    EXPECT_EQ(structural_sha256(whole),
              base::sha256_hex(plist::write_binary(canonicalize_plist(whole))));
  }
}

TEST(Fingerprints, AreSha256HexOfTheBinaryPlist) {
  const std::string lone = structural_sha256(Value("lone"));
  // A lone string has no keys to sort, so the plain writer already gives the canonical bytes.
  EXPECT_EQ(lone, base::sha256_hex(plist::write_binary(Value("lone"))));
  // A SHA-256 is 32 bytes, at two digits each.
  ASSERT_EQ(lone.size(), 64u);
  EXPECT_EQ(lone.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace vt::layout
