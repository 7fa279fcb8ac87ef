/*
 * Tests Dict, String and Value through their public calls. The Dict tests repeat the same steps at
 * sizes on both sides of the change from scanning to the index, the String tests use lengths on
 * both sides of the in-object limit, and the Value tests cover equality, copying and the typed
 * getters. The tests share no state.
 */
#include "plist/value.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace vt::plist {
namespace {

std::vector<std::string> keys_of(const Dict& dict) {
  std::vector<std::string> keys;
  for (const DictEntry& entry : dict) keys.push_back(entry.key.str());
  return keys;
}

// Small dictionaries scan, large ones go through the index: both must behave alike.
class DictAtSize : public ::testing::TestWithParam<int> {};

TEST_P(DictAtSize, KeepsOrderReplacesInPlaceAndSwapRemoves) {
  Dict dict;
  std::vector<std::string> expected;
  for (int i = 0; i < GetParam(); ++i) {
    dict.set("k" + std::to_string(i), i);
    expected.push_back("k" + std::to_string(i));
  }
  dict.set("k1", "replaced");
  EXPECT_EQ(keys_of(dict), expected);
  EXPECT_EQ(*dict.find("k1")->as_string(), "replaced");

  ASSERT_TRUE(dict.remove("k0"));
  // Mirrors the swap-removal: from k0, k1, k2 the last key moves to the front, which leaves k2,
  // k1.
  expected[0] = expected.back();
  expected.pop_back();
  EXPECT_EQ(keys_of(dict), expected);
  EXPECT_FALSE(dict.remove("k0"));
  EXPECT_EQ(dict.find("k0"), nullptr);
  // Looks each key up at its position after the move; an index that still held the old positions
  // would fail here.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(dict.index_of(expected[i]), i);

  dict.set("new", true);
  EXPECT_EQ(dict.entry(dict.size() - 1).key, "new");
}

// 3 and 15 stay with the scan. 16 reaches the index with its last set, drops it when k0 goes and
// gets it back with the key "new"; 17 keeps it after the removal, and 200 makes the table grow.
INSTANTIATE_TEST_SUITE_P(Sizes, DictAtSize, ::testing::Values(3, 15, 16, 17, 200));

// Texts up to 31 bytes stay in the object, longer ones go to the heap: across that line
// every copy, move and comparison keeps the bytes, zeros and high bytes included.
TEST(PlistString, KeepsEveryTextAcrossCopiesAndMoves) {
  for (const std::size_t length : {0, 1, 7, 8, 9, 30, 31, 32, 33, 100}) {
    std::string text;
    // Bytes 0, 3, 6 and so on are zero, so code that stopped at a terminator would take the text
    // for empty.
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(i % 3 == 0 ? 0 : 0xf0 + i);
    const String original(text);
    String copy = original;
    String moved = std::move(copy);
    String assigned("something else entirely, and longer than thirty-one bytes");
    assigned = moved;
    String from_view("x");
    from_view = std::string_view(text);
    String from_itself(text + text);
    // The view points into the very object being assigned, so the bytes must be read before they
    // are released or overwritten. At length 30 the text also goes from 60 bytes on the heap to 30
    // in the object.
    from_itself = from_itself.view().substr(length);
    for (const String* held : {&original, &std::as_const(moved), &std::as_const(assigned),
                               &std::as_const(from_view), &std::as_const(from_itself)}) {
      EXPECT_EQ(held->view(), text) << length;
      EXPECT_TRUE(*held == text) << length;
    }
    // Stricter than the usual "valid but unspecified": a moved-from String has to be empty.
    EXPECT_TRUE(copy.empty());
    EXPECT_FALSE(original == text + "!");
    EXPECT_EQ(original <=> std::string_view(text + "!"), std::strong_ordering::less);
    if (length > 0) {
      std::string other = text;
      // The length stays the same and only the last byte changes, so a comparison that stops early
      // is caught.
      other.back() ^= 1;
      EXPECT_FALSE(original == other) << length;
    }
  }
}

// Keys alike in length and in their first eight bytes, short and long, are still found
// apart, whether the dictionary scans or goes through its index.
TEST(PlistString, KeysAlikeButForTheirLastBytesAreFoundApart) {
  const std::string long_key(40, 'k');
  // Without fillers the four keys are scanned; with 20 fillers the index, which starts at 16
  // entries, is in use.
  for (const int extra : {0, 20}) {
    Dict dict;
    for (int i = 0; i < extra; ++i) dict.set("filler" + std::to_string(i), i);
    dict.set("displayIdentifier", 1);
    dict.set("displayIdentifieR", 2);
    dict.set(long_key + "a", 3);
    dict.set(long_key + "b", 4);
    EXPECT_EQ(dict.find("displayIdentifier")->as_int64(), 1);
    EXPECT_EQ(dict.find("displayIdentifieR")->as_int64(), 2);
    EXPECT_EQ(dict.find(long_key + "a")->as_int64(), 3);
    EXPECT_EQ(dict.find(long_key + "b")->as_int64(), 4);
    EXPECT_EQ(dict.find("displayIdentifie"), nullptr);
    EXPECT_EQ(dict.find(long_key), nullptr);
  }
}

// A text formats as its bytes, held in place or on the heap, and takes the width,
// alignment and precision of a string.
TEST(PlistString, FormatsAsItsText) {
  const String short_text("Zoë");
  const String long_text("com.example.an-identifier-longer-than-the-object");
  EXPECT_EQ(fmt::format("{}|{}", short_text, long_text),
            "Zoë|com.example.an-identifier-longer-than-the-object");
  // Width counts columns, not bytes: Zoë has four bytes but gets three spaces to fill six columns.
  // Precision 11 cuts the long text after com.example.
  EXPECT_EQ(fmt::format("[{:>6}] [{:.11}]", short_text, long_text), "[   Zoë] [com.example]");
}

TEST(Value, EqualityFollowsPropertyListMeaning) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Dict ab;
  ab.set("a", 1);
  ab.set("b", 2);
  Dict ba;
  ba.set("b", 2);
  ba.set("a", 1);
  // The dates 0.0 and -0.0 are equal as doubles but differ here by their sign bit, while Int 5 and
  // UInt 5 differ in kind but are equal.
  const struct {
    Value a, b;
    bool equal;
  } cases[] = {
      {Value(5), Value(5u), true},
      {Value(-1), Value(std::numeric_limits<std::uint64_t>::max()), false},
      {Value(1), Value(true), false},
      {Value(1), Value(1.0), false},
      {Value(nan), Value(nan), false},
      {Value(Date::from_seconds(0.0)), Value(Date::from_seconds(-0.0)), false},
      {Value(Date{42}), Value(Date{42}), true},
      {Value(Uid{3}), Value(3), false},
      {Value("x"), Value(Data{'x'}), false},
      {Value(ab), Value(ba), true},
      {Value(Array{1, 2}), Value(Array{2, 1}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << kind_name(c.a.kind());
}

TEST(Value, CopiesAreDeep) {
  Dict inner;
  inner.set("name", "a");
  Value original(Array{Value(inner)});
  Value copy = original;
  (*copy.as_array())[0].as_dict()->set("name", "b");
  // Sharing at either level, the array or the dictionary inside it, would show "b" here.
  EXPECT_EQ(*(*original.as_array())[0].find("name")->as_string(), "a");
  EXPECT_FALSE(original == copy);
}

TEST(Value, TypedGettersAnswerOnlyForTheirKind) {
  const Value text("abc");
  EXPECT_EQ(*text.as_string(), "abc");
  EXPECT_EQ(text.as_array(), nullptr);
  // Lookup by key works on dictionaries alone, so asking a string for its own text gives null.
  EXPECT_EQ(text.find("abc"), nullptr);
  EXPECT_FALSE(text.as_int64());
  EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).as_int64(), std::nullopt);
  EXPECT_EQ(Value(-1).as_uint64(), std::nullopt);
  EXPECT_EQ(Value(7u).as_int64(), 7);
  EXPECT_EQ(Value(-1).kind(), Kind::Int);
  EXPECT_EQ(Value(1u).kind(), Kind::UInt);
}

}  // namespace
}  // namespace vt::plist
