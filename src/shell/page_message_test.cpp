#include "shell/page_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::shell {
namespace {

using nlohmann::json;

TEST(RepairLoneSurrogates, ReplacesOnlyEscapedSurrogatesWithoutTheirPartner) {
  const struct {
    std::string text;
    std::string repaired;
  } cases[] = {
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["\uDC00x"])", R"(["\ufffdx"])"},
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},  // a pair stays
      {R"(["\ud800\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
      {R"(["\ude00\ud83d"])", R"(["\ufffd\ufffd"])"},  // the wrong way round
      {R"(["\\ud800"])", R"(["\\ud800"])"},            // an escaped backslash, then text
      {R"(["\\\ud800"])", R"(["\\\ufffd"])"},
      {R"(["\u00e9\n\"\ud800)", R"(["\u00e9\n\"\ufffd)"},
      {R"(["\ud80)", R"(["\ud80)"},  // cut short: left to the parser
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    repair_lone_surrogates(text);
    EXPECT_EQ(text, c.repaired) << c.text;
  }
}

TEST(ReadPageMessage, ReadsValuesWithTheirDepth) {
  const struct {
    std::string text;
    json value;
    int depth;
  } cases[] = {
      {"5", 5, 0},
      {"[]", json::array(), 1},
      {R"({"a":[{"b":[]}],"c":{}})", {{"a", {{{"b", json::array()}}}}, {"c", json::object()}}, 4},
      {R"({"s":"\ud800"})", {{"s", "\xEF\xBF\xBD"}}, 1},
      {"{\"s\":\"a\xFF\"}", {{"s", "a\xEF\xBF\xBD"}}, 1},
  };
  for (const auto& c : cases) {
    const auto read = read_page_message(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->value, c.value) << c.text;
    EXPECT_EQ(read->depth, c.depth) << c.text;
  }
  for (const char* text : {"", "{", R"({"a":1,})", "[1] 2", "'x'"}) {
    EXPECT_FALSE(read_page_message(text)) << text;
  }
}

// A hostile page can post any depth: reading and freeing it must not use the stack.
TEST(ReadPageMessage, ReadsAndFreesAnyDepth) {
  constexpr int kDepth = 100'000;
  const std::string text = std::string(kDepth, '[') + std::string(kDepth, ']');
  const auto read = read_page_message(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->depth, kDepth);
}

}  // namespace
}  // namespace vt::shell
