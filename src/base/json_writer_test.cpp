#include "base/json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "base/json_text.hpp"

namespace vt::base {
namespace {

using nlohmann::json;

// Every string is written as json_text writes it: escapes, text beyond ASCII, and
// broken UTF-8 replaced the same way.
TEST(JsonWriter, StringsAsJsonTextWritesThem) {
  std::string every_control;
  for (int c = 0; c < 0x20; ++c) every_control += static_cast<char>(c);
  every_control += "\x7f";
  const std::string cases[] = {
      "",
      "com.example.app",
      "quote \" backslash \\ slash /",
      every_control,
      "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "cut \xe2\x82",
      "lone \xff byte",
      "surrogate \xed\xa0\x80 and overlong \xc0\xaf",
      "beyond \xf4\x90\x80\x80 the last code point",
  };
  for (const std::string& text : cases) {
    JsonWriter writer;
    writer.string(text);
    EXPECT_EQ(writer.take().text, json_text(json(text))) << text;
  }
}

// Plain text is looked at eight bytes at a time: a byte to escape or to check as UTF-8
// is found wherever it stands in a block, and past the last whole block.
TEST(JsonWriter, StringsFindEscapesAtEveryPlaceOfABlock) {
  for (const std::string_view special :
       {"\"", "\\", "\x01", "\x1f", "\xc3\xa9", "\xff", " ", "~"}) {
    for (std::size_t at = 0; at <= 19; ++at) {
      std::string text(19, 'a');
      text.insert(at, special);
      JsonWriter writer;
      writer.string(text);
      EXPECT_EQ(writer.take().text, json_text(json(text))) << at << ": " << text;
    }
  }
}

TEST(JsonWriter, NestedValuesAsJsonTextWritesThem) {
  JsonWriter writer;
  writer.begin_object();
  writer.key("a");
  writer.begin_array();
  writer.number(std::numeric_limits<std::uint64_t>::max());
  writer.number(std::numeric_limits<std::int64_t>::min());
  writer.boolean(true);
  writer.null();
  writer.begin_array();
  writer.end_array();
  writer.begin_object();
  writer.end_object();
  writer.end_array();
  writer.key("b");
  writer.value(json{{"x", 0.1}, {"y", json::array({1.0, -2})}});
  writer.key("c");
  writer.raw(R"({"z":[]})");
  writer.key("d");
  writer.string("end");
  writer.end_object();
  const json expected = {
      {"a",
       {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min(), true,
        nullptr, json::array(), json::object()}},
      {"b", {{"x", 0.1}, {"y", {1.0, -2}}}},
      {"c", {{"z", json::array()}}},
      {"d", "end"}};
  EXPECT_EQ(writer.take().text, json_text(expected));
}

}  // namespace
}  // namespace vt::base
