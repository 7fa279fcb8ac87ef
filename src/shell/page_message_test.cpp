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

TEST(ReadPageMessage, ReadsJsonText) {
  const struct {
    std::string text;
    json value;
  } cases[] = {
      {"5", 5},
      {"[]", json::array()},
      {R"({"a":[{"b":[]}],"c":{},"a":2})", {{"a", 2}, {"c", json::object()}}},
      {R"({"s":"\ud800"})", {{"s", "\xEF\xBF\xBD"}}},
      {"{\"s\":\"a\xFF\"}", {{"s", "a\xEF\xBF\xBD"}}},
  };
  for (const auto& c : cases) {
    const auto read = read_page_message(c.text, 8);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->value, c.value) << c.text;
    EXPECT_FALSE(read->too_deep) << c.text;
  }
  using namespace std::string_literals;
  for (const std::string& text : {""s, "{"s, R"({"a":1,})"s, "[1] 2"s, "'x'"s, R"(["\u12"])"s,
                                  "[\"a\0b\"]"s, "[1e999]"s, R"(["\x"])"s}) {
    EXPECT_FALSE(read_page_message(text, 8)) << text;
  }
}

// The reader stops at the first level past the limit and keeps what came before it, so
// the bridge can still tell whose call it is.
TEST(ReadPageMessage, StopsAtTheFirstLevelPastTheLimit) {
  const struct {
    std::string text;
    bool too_deep;
    json value;
  } cases[] = {
      {"[[[1]]]", false, {{{1}}}},
      {"[[[[1]]]]", true, {{json::array()}}},
      {R"({"key":"k","name":"n","args":{"a":[[]]},"later":1})",
       true,
       {{"key", "k"}, {"name", "n"}, {"args", {{"a", json::array()}}}}},
      {R"({"args":[[[]]],"key":"k"})", true, {{"args", {json::array()}}}},
  };
  for (const auto& c : cases) {
    const auto read = read_page_message(c.text, 3);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->too_deep, c.too_deep) << c.text;
    EXPECT_EQ(read->value, c.value) << c.text;
  }
  // Ten million levels: only the first 513 are ever built.
  constexpr int kDepth = 10'000'000;
  const auto read = read_page_message(std::string(kDepth, '[') + std::string(kDepth, ']'), 513);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->too_deep);
  int levels = 0;
  const json* at = &read->value;
  while (at->is_array()) {
    ++levels;
    if (at->empty()) break;
    at = &at->front();
  }
  EXPECT_EQ(levels, 513);
}

// Within the limit any depth is read and freed without using the stack.
TEST(ReadPageMessage, ReadsAndFreesAnyDepthWithinTheLimit) {
  constexpr int kDepth = 100'000;
  const std::string text = std::string(kDepth, '[') + std::string(kDepth, ']');
  const auto read = read_page_message(text, kDepth);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->too_deep);
}

}  // namespace
}  // namespace vt::shell
