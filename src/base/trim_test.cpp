#include "base/trim.hpp"

#include <gtest/gtest.h>

namespace vt::base {
namespace {

TEST(TrimUnicodeSpace, RemovesEveryKindOfWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a@b.c  ", "a@b.c"},
      {"\xC2\xA0"
       "a b"
       "\xE3\x80\x80",
       "a b"},  // no-break space, ideographic space
      {"\xE2\x80\xA8"
       "x"
       "\xC2\x85",
       "x"},  // line separator, next line
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},               // zero-width space is not white space
      {" \xFF ", "\xFF"},  // ill-formed bytes are kept
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_unicode_space(text), trimmed);
}

TEST(TrimAsciiSpace, RemovesAsciiWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\r\n 9NP83LWLPZ9K\r\n", "9NP83LWLPZ9K"},
      {"\ta b\t", "a b"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not ASCII
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_ascii_space(text), trimmed);
}

}  // namespace
}  // namespace vt::base
