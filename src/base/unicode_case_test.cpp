#include "base/unicode_case.hpp"

#include <gtest/gtest.h>

namespace vt::base {
namespace {

TEST(UnicodeCase, LowerCasesCharacterByCharacter) {
  const struct {
    std::string_view text;
    std::string_view lowered;
  } cases[] = {
      {"Mail", "mail"},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // Été -> été
      {"\xce\xa3\xce\xa3", "\xcf\x83\xcf\x83"},    // ΣΣ -> σσ: no final-sigma rule
      {"\xc4\xb0", "i\xcc\x87"},                   // İ -> i + combining dot
      {"a\xff", "a\xef\xbf\xbd"},                  // ill-formed -> U+FFFD
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_case(c.text), c.lowered) << c.text;
}

}  // namespace
}  // namespace vt::base
