/*
 * Feeds hand-made inventories to the function that indexes apps by bundle id, and checks which
 * records it keeps and when it returns an empty map.
 */
#include "writer/verify_uninstall.hpp"

#include <gtest/gtest.h>

#include "snapshot/testing/snapshot_fixture.hpp"

namespace vt::writer {
namespace {

using nlohmann::json;

TEST(InstalledAppsById, KeepsTheLastRecordOfEachIdentifierAndSkipsTheRest) {
  const json later = {{"ApplicationType", "System"}, {"CFBundleIdentifier", "com.a"}};
  const json inventory = {{"apps",
                           {{{"ApplicationType", "User"}, {"CFBundleIdentifier", "com.a"}},
                            {{"CFBundleIdentifier", 7}},
                            {{"CFBundleName", "No id"}},
                            "not a record",
                            {{"CFBundleIdentifier", "B"}},
                            later}}};
  const InstalledApps installed = installed_apps_by_id(snapshot::testing::plist_of_json(inventory));
  // Of the six records, three lack a text identifier and two share "com.a", which leaves "B" and
  // the later "com.a".
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_EQ(installed.begin()->first, "B");  // byte order: upper case first
  EXPECT_EQ(installed.at("com.a"), later);

  EXPECT_TRUE(installed_apps_by_id(std::nullopt).empty());
  // In the second case "apps" holds a dictionary, not a list, so even its valid identifier must
  // not be picked up.
  for (const json& empty : {json::object(), json{{"apps", {{"CFBundleIdentifier", "com.a"}}}}})
    EXPECT_TRUE(installed_apps_by_id(snapshot::testing::plist_of_json(empty)).empty()) << empty;
}

}  // namespace
}  // namespace vt::writer
