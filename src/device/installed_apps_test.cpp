/*
 * Checks the parts of the app listing that need no phone: how a single Browse reply is judged, how
 * records are sorted and what the request contains. Replies are built by hand as plist
 * dictionaries and passed straight to the functions, with no connection involved. The inventory
 * and the request are compared as JSON, which makes the expected values easy to write but hides
 * the order of dictionary keys, so that order is checked separately.
 */
#include "device/installed_apps.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "plist/to_json.hpp"

namespace vt::device {
namespace {

using nlohmann::json;
using plist::Array;
using plist::Dict;
using plist::Value;

Dict reply(std::initializer_list<std::pair<std::string, Value>> entries) {
  Dict out;
  for (const auto& [key, value] : entries) out.set(key, value);
  return out;
}

TEST(TakeBrowseReply, OnlyACompleteReplyMayEndTheListing) {
  const Array two{Value("a"), Value("b")};
  const struct {
    const char* name;
    Dict reply;
    std::optional<bool> complete;  // none: an unexpected response
    // Expected size of the vector after the call. It is 0 for the rejected replies, which must add
    // nothing.
    std::size_t records;
  } cases[] = {
      {"list and progress", reply({{"CurrentList", two}, {"Status", "BrowsingApplications"}}),
       false, 2},
      {"list without status", reply({{"CurrentList", two}}), false, 2},
      {"status not a string", reply({{"CurrentList", two}, {"Status", 1}}), false, 2},
      {"list and complete", reply({{"CurrentList", two}, {"Status", "Complete"}}), true, 2},
      {"complete alone", reply({{"Status", "Complete"}}), true, 0},
      {"list not an array but complete", reply({{"CurrentList", "x"}, {"Status", "Complete"}}),
       true, 0},
      {"no list, still browsing", reply({{"Status", "BrowsingApplications"}}), std::nullopt, 0},
      {"no list, no status", reply({}), std::nullopt, 0},
      {"complete in another case", reply({{"Status", "complete"}}), std::nullopt, 0},
      {"list not an array, no status", reply({{"CurrentList", Dict{}}}), std::nullopt, 0},
  };
  // Every row starts with an empty vector, so the size shows what this one reply added.
  for (const auto& c : cases) {
    std::vector<Value> records;
    const auto taken = take_browse_reply(c.reply, records);
    if (c.complete) {
      ASSERT_TRUE(taken) << c.name;
      EXPECT_EQ(*taken, *c.complete) << c.name;
    } else {
      ASSERT_FALSE(taken) << c.name;
      EXPECT_EQ(taken.error().kind, DeviceErrorKind::kUnexpectedResponse) << c.name;
    }
    EXPECT_EQ(records.size(), c.records) << c.name;
  }
}

// Covers the two rules of the sort at once. Uppercase sorts before lowercase, as bytes do, so
// "Com.z" precedes "com.a". Equal keys keep their input order, which shows in the "com.b" pair (n
// 1, then 3) and in the three records that have no string identifier.
TEST(AppInventory, SortsByIdentifierInByteOrderWithRecordsWithoutOneFirst) {
  const std::vector<Value> records = {
      reply({{"CFBundleIdentifier", "com.b"}, {"n", 1}}),
      reply({{"CFBundleIdentifier", "com.a.x"}}),
      reply({{"CFBundleIdentifier", "Com.z"}}),
      reply({{"n", 2}}),
      reply({{"CFBundleIdentifier", "com.a"}}),
      reply({{"CFBundleIdentifier", "com.b"}, {"n", 3}}),
      Value("not a record"),
      reply({{"CFBundleIdentifier", 5}}),
  };
  EXPECT_EQ(plist::plist_to_json(app_inventory(records)),
            (json{{"apps",
                   {
                       {{"n", 2}},
                       "not a record",
                       {{"CFBundleIdentifier", 5}},
                       {{"CFBundleIdentifier", "Com.z"}},
                       {{"CFBundleIdentifier", "com.a"}},
                       {{"CFBundleIdentifier", "com.a.x"}},
                       {{"CFBundleIdentifier", "com.b"}, {"n", 1}},
                       {{"CFBundleIdentifier", "com.b"}, {"n", 3}},
                   }}}));
}

TEST(BrowseRequest, AsksForEveryAppWithTheEightAttributes) {
  EXPECT_EQ(
      plist::plist_to_json(Value(browse_request())).dump(),
      R"({"ClientOptions":{"ApplicationType":"Any","ReturnAttributes":["CFBundleIdentifier",)"
      R"("CFBundleDisplayName","CFBundleName","ApplicationType","CFBundleShortVersionString",)"
      R"("CFBundleVersion","IsPlaceholder","IsDemotedApp"],"ShowPlaceholders":true},)"
      R"("Command":"Browse"})");
  // The JSON above is sorted by key, so the order in which the request was built is read from the
  // plist: entry 0 is Command, and entry 2 of the options is ReturnAttributes.
  const Dict request = browse_request();
  EXPECT_EQ(request.entry(0).key, "Command");
  EXPECT_EQ(request.find("ClientOptions")->as_dict()->entry(2).key, "ReturnAttributes");
}

}  // namespace
}  // namespace vt::device
