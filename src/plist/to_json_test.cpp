/*
 * Checks the conversion of property-list values to JSON in three ways: as a tree dumped to text,
 * as text written straight through a JsonWriter, and as the list of a dictionary's entries. The
 * tree is held to literal texts, and the direct text is then held to the tree, so a change to one
 * conversion alone shows up as a difference in text.
 */
#include "plist/to_json.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "../../tests/support/plist_fixtures.hpp"
#include "base/json_text.hpp"

namespace vt::plist {
namespace {

TEST(PlistToJson, ConvertsEachKindAndNullsWhatJsonLacks) {
  const struct {
    Value value;
    std::string_view json;
  } cases[] = {
      {Value(-1), "-1"},
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value(std::numeric_limits<double>::quiet_NaN()), "null"},
      {Value(std::numeric_limits<double>::infinity()), "null"},
      {Value(2.5), "2.5"},
      {Value(Data{1, 2}), "null"},
      {Value(Date::from_seconds(0)), "null"},
      {Value(Uid{1}), "null"},
      {Value(true), "true"},
      {Value("t\xc3\xa9xt"), "\"t\xc3\xa9xt\""},
      {Value(Dict{}), "{}"},
      {Value(Array{1, "a", Array{}}), "[1,\"a\",[]]"},
      {Value(testing::plist_dict({{"z", 1}, {"b", Uid{2}}, {"a", false}})),
       "{\"a\":false,\"b\":null,\"z\":1}"},
  };
  // Comparing whole dumps also fixes the member order: keys given as z, b, a must come out as a,
  // b, z, and the Uid under b must stay as a null member.
  for (const auto& c : cases) EXPECT_EQ(plist_to_json(c.value).dump(), c.json);
}

// Written straight as text, in both layouts, byte for byte as the tree is written.
TEST(PlistToJson, WrittenAsTextAsTheTreeIsWritten) {
  using testing::plist_dict;
  // The entries stand out of byte order (Z sorts before a), so the direct text matches only if it
  // is sorted too. The broken bytes in a key and in a value make both paths treat invalid UTF-8
  // alike.
  const Value record = plist_dict({{"CFBundleIdentifier", "com.example.a"},
                                   {"CFBundleDisplayName", "Caf\xc3\xa9 \"A\"\n"},
                                   {"\xc3\xa9", 1},
                                   {"Z", Array{}},
                                   {"a", Dict{}},
                                   {"bad \xff", "lone \xff byte"},
                                   {"ratio", 0.1},
                                   {"huge", std::numeric_limits<std::uint64_t>::max()},
                                   {"when", Date::from_seconds(1)}});
  const Value cases[] = {
      Value(-1),
      Value(std::numeric_limits<double>::quiet_NaN()),
      Value(1e300),
      Value(Data{1, 2}),
      Value("text"),
      Value(Dict{}),
      Value(Array{}),
      record,
      Value(plist_dict({{"apps", Array{record, Value(Array{1, Array{Dict{}}}), record}}})),
  };
  for (const Value& value : cases) {
    const nlohmann::json tree = plist_to_json(value);
    base::JsonWriter compact;
    write_json(compact, value);
    EXPECT_EQ(compact.take().text, base::json_text(tree));
    base::JsonWriter pretty(base::JsonWriter::Layout::Pretty);
    write_json(pretty, value);
    EXPECT_EQ(pretty.take().text, base::json_pretty(tree));
  }
}

TEST(PlistToJson, DictionaryEntriesKeepTheDictionaryOrder) {
  // Here z stays before a, where an object made from the same dictionary puts a first.
  const Dict dict = testing::plist_dict({{"z", 1}, {"a", 2}});
  const auto entries = plist_dict_to_json_entries(dict);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "z");
  EXPECT_EQ(entries[1].first, "a");
}

}  // namespace
}  // namespace vt::plist
