#include "plist/to_json.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "../../tests/support/plist_fixtures.hpp"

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
  for (const auto& c : cases) EXPECT_EQ(plist_to_json(c.value).dump(), c.json);
}

TEST(PlistToJson, DictionaryEntriesKeepTheDictionaryOrder) {
  const Dict dict = testing::plist_dict({{"z", 1}, {"a", 2}});
  const auto entries = plist_dict_to_json_entries(dict);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "z");
  EXPECT_EQ(entries[1].first, "a");
}

}  // namespace
}  // namespace vt::plist
