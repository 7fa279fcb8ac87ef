/*
 * Lists snapshot folders laid out by hand in a temporary data directory, beside one capture
 * written by the fixture. The tests check the order, the cap, and which entries count as readable.
 * Each test that touches the disk creates its ScopedDataDir first, since both the fixture and
 * list_snapshots find their folders through the data directory in force.
 */
#include "snapshot/listing.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "../../tests/support/temp_dir.hpp"
#include "layout/testing/layout_builder.hpp"
#include "snapshot/testing/snapshot_fixture.hpp"
#include "store/device_ref.hpp"

namespace vt::snapshot {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kRef = store::make_device_ref(testing::kTestUdid);

fs::path snapshots_folder(const vt::testing::ScopedDataDir& data) {
  return data.path() / "devices" / kRef / "snapshots";
}

// The stream is a temporary, closed at the end of its statement, so the text is in the file before
// the listing reads it.
void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(ListSnapshots, NewestFirstWithUnreadableEntriesKept) {
  vt::testing::ScopedDataDir data;
  // The hand-made names start with the years 2095 to 2099, so this real capture sorts behind them
  // and comes last.
  const fs::path captured = testing::write_fixture(
      testing::reading_of(layout::testing::layout(plist::Array{}, {plist::Array{}})));
  const fs::path folder = snapshots_folder(data);
  // An array is valid JSON, so the entry counts as readable, but it has no members and each copied
  // field is null.
  put(folder / "20990101T000000000000Z_read_aaaaaaaaaaaa" / "meta.json", "[\"an array\"]");
  // The label is copied with its type: the number 7 stays a number.
  put(folder / "20980101T000000000000Z_post0_bbbbbbbbbbbb" / "meta.json", R"({"label": 7})");
  fs::create_directories(folder / "20970101T000000000000Z_read_cccccccccccc");  // no meta.json
  // A plain file is an entry too. No meta.json can be read beneath it, so it is listed as
  // unreadable.
  put(folder / "20960101T000000000000Z_stray.txt", "not a snapshot");
  put(folder / "20950101T000000000000Z_read_dddddddddddd" / "meta.json", "{not json");

  const auto listed = list_snapshots(kRef);
  ASSERT_TRUE(listed);
  const json nulls = {{"device", nullptr}, {"helperVersion", nullptr}, {"observedAt", nullptr}};
  auto readable = [&](const fs::path& path, json label) {
    json entry = nulls;
    entry["label"] = std::move(label);
    entry["readable"] = true;
    entry["snapshotDir"] = path.string();
    return entry;
  };
  // Only two members: a null label or device on an unreadable entry would break the equality.
  auto unreadable = [](const fs::path& path) {
    return json({{"readable", false}, {"snapshotDir", path.string()}});
  };
  ASSERT_EQ(listed->size(), 6u);
  EXPECT_EQ((*listed)[0], readable(folder / "20990101T000000000000Z_read_aaaaaaaaaaaa", nullptr));
  EXPECT_EQ((*listed)[1], readable(folder / "20980101T000000000000Z_post0_bbbbbbbbbbbb", 7));
  EXPECT_EQ((*listed)[2], unreadable(folder / "20970101T000000000000Z_read_cccccccccccc"));
  EXPECT_EQ((*listed)[3], unreadable(folder / "20960101T000000000000Z_stray.txt"));
  EXPECT_EQ((*listed)[4], unreadable(folder / "20950101T000000000000Z_read_dddddddddddd"));

  const json& newest_capture = (*listed)[5];
  EXPECT_EQ(newest_capture["snapshotDir"], captured.string());
  EXPECT_EQ(newest_capture["label"], "read");
  EXPECT_EQ(newest_capture["helperVersion"], "desktop-0.1.7");
  EXPECT_EQ(newest_capture["device"], json({{"BuildVersion", "22A3354"},
                                            {"ProductType", "iPhone15,2"},
                                            {"ProductVersion", "18.0"}}));
  EXPECT_TRUE(newest_capture["observedAt"].is_string());
}

// Numbers 0 to 249 are padded to four digits so that byte order is number order. Cutting 250 to
// 200 drops 0000 to 0049, leaving 0249 first and 0050 last. The folders are empty, so unreadable
// entries use up the cap as well.
TEST(ListSnapshots, KeepsTheNewest200) {
  vt::testing::ScopedDataDir data;
  for (int i = 0; i < 250; ++i)
    fs::create_directories(snapshots_folder(data) /
                           fmt::format("2026{:04}T000000000000Z_read_x", i));
  const auto listed = list_snapshots(kRef);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 200u);
  EXPECT_EQ(fs::path(listed->front()["snapshotDir"]).filename(), "20260249T000000000000Z_read_x");
  EXPECT_EQ(fs::path(listed->back()["snapshotDir"]).filename(), "20260050T000000000000Z_read_x");
}

TEST(ListSnapshots, NoFolderYetAndBadReferences) {
  vt::testing::ScopedDataDir data;
  // A missing folder is a success with an empty list, not an error.
  EXPECT_EQ(list_snapshots(kRef), std::vector<json>{});
  const auto invalid = base::make_error(base::ErrorCode::Conflict, "Invalid device reference");
  // In turn: capital letters, eleven digits, thirteen digits, a path that climbs out of the
  // folder, and no prefix.
  for (const std::string_view ref : {"dev-0123456789AB", "dev-0123456789a", "dev-0123456789abc",
                                     "dev-../../etc/x", "0123456789abcdef"})
    EXPECT_EQ(list_snapshots(ref).error(), invalid) << ref;
}

}  // namespace
}  // namespace vt::snapshot
