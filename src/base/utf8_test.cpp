/*
 * Checks validation, counting, cutting, quoting and repair of UTF-8 with literal byte sequences.
 * The ill-formed ones cover truncation, overlong forms, surrogates, values past the Unicode limit
 * and stray bytes.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace vt::base {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedAndRefusesTheRest) {
  // The range cases have well-shaped bytes but bad values: ED A0 80 would be U+D800 and F4 90 80
  // 80 would be U+110000.
  const struct {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xc3\xa9", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xc3", false},              // cut short
      {"\xe2\x82", false},          // cut short
      {"\xc0\xaf", false},          // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xff", false},
      {"a\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(CountCodePoints, CountsCodePointsNotBytes) {
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points("abc"), 3u);
  EXPECT_EQ(count_code_points("\xc3\xa9\xf0\x9f\x98\x80"), 2u);
  // The letter, the invalid byte and the lead byte with nothing after it count as one each.
  EXPECT_EQ(count_code_points("a\xff\xc3"), 3u);
}

TEST(FirstCodePoints, CutsAfterWholeCharacters) {
  // The counts include one beyond the text's length, which returns it whole, and zero, which
  // returns nothing.
  const struct {
    std::string_view text;
    std::size_t count;
    std::string_view expected;
  } cases[] = {
      {"abc", 2, "ab"},
      {"abc", 5, "abc"},
      {"\xc3\xa9\xf0\x9f\x98\x80z", 2, "\xc3\xa9\xf0\x9f\x98\x80"},
      {"\xc3\xa9\xf0\x9f\x98\x80z", 1, "\xc3\xa9"},
      {"x", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(first_code_points(c.text, c.count), c.expected) << c.count;
}

TEST(Excerpt, KeepsShortTextAndMarksACut) {
  // A text of exactly the allowed length gets no ellipsis.
  EXPECT_EQ(excerpt("abc", 3), "abc");
  EXPECT_EQ(excerpt("abcd", 3), "abc\u2026");
  EXPECT_EQ(excerpt("\xc3\xa9\xc3\xa9", 1), "\xc3\xa9\u2026");
  // Uses the default limit of 200 on a text far longer than it.
  EXPECT_EQ(excerpt(std::string(10'000'000, 'x')), std::string(200, 'x') + "\u2026");
}

TEST(ToValidUtf8, ReplacesEachIllFormedPartWithTheReplacementCharacter) {
  const std::string r = "\xef\xbf\xbd";
  const struct {
    std::string_view bytes;
    std::string expected;
  } cases[] = {
      {"plain \xc3\xa9", "plain \xc3\xa9"},
      {"a\xff"
       "b",
       "a" + r + "b"},
      {"\xe2\x82", r},              // cut short: one replacement for the prefix
      {"\xed\xa0\x80", r + r + r},  // a surrogate is three bad bytes
      {"\xc0\xaf", r + r},          // overlong
      {"\xf0\x9f\x98\x80\x80", "\xf0\x9f\x98\x80" + r},
  };
  for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.bytes), c.expected);
}

}  // namespace
}  // namespace vt::base
