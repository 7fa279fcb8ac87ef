/*
 * Checks what a capture leaves on disk, both when it finishes and when it is stopped at each of
 * its renames. The plain tests compare the folder's name, files, metadata and reply with values
 * worked out from the reading. The failure tests replace the rename operation that write_snapshot
 * is given, either to kill a forked child or to return an error, and then look at the snapshots
 * folder directly as well as through the listing and the readers. The loops rely on kRenames
 * matching the number of renames a capture makes.
 */
#include "snapshot/snapshot_files.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>

#include "../../tests/support/temp_dir.hpp"
#include "base/json_text.hpp"
#include "base/sha256.hpp"
#include "layout/testing/layout_builder.hpp"
#include "plist/to_json.hpp"
#include "snapshot/listing.hpp"
#include "snapshot/readers.hpp"
#include "snapshot/testing/snapshot_fixture.hpp"
#include "store/atomic_file.hpp"
#include "store/data_dir.hpp"
#include "store/device_ref.hpp"

namespace vt::snapshot {
namespace {

namespace fs = std::filesystem;
using layout::testing::app;
using nlohmann::json;
using plist::Array;

// Called again wherever an equal layout is needed for comparison, since a reading is moved into
// write_snapshot.
layout::IconState small_layout() {
  return layout::testing::layout(Array{app("com.apple.mobilesafari")},
                                 {Array{app("com.example.a", "A")}});
}

std::string file_text(const fs::path& path) {
  return store::read_whole_file(path).value();
}

TEST(WriteSnapshot, WritesTheFolderFilesAndMetadata) {
  vt::testing::ScopedDataDir data;
  const json inventory = {{"apps", json::array({{{"CFBundleIdentifier", "com.example.a"}}})}};
  auto reading = testing::reading_of(small_layout(), inventory);
  // Copied before `reading` is moved away, to compare with the file's bytes and digest.
  const std::string raw = reading.raw_icon_state;
  const auto result = write_snapshot(std::move(reading), "preapply");
  ASSERT_TRUE(result) << result.error().message;

  const std::string raw_sha = base::sha256_hex(raw);
  const fs::path folder = result->snapshot_dir;
  const std::string ref = store::make_device_ref(testing::kTestUdid);
  EXPECT_EQ(folder.parent_path(), data.path() / "devices" / ref / "snapshots");
  // Eight digits of date, then twelve for the time: six for hours, minutes and seconds and six for
  // microseconds. The digits at the end are the first 12 of the raw file's digest.
  EXPECT_TRUE(std::regex_match(folder.filename().string(),
                               std::regex(R"(\d{8}T\d{12}Z_preapply_)" + raw_sha.substr(0, 12))))
      << folder;

  EXPECT_EQ(file_text(folder / "iconstate.raw.plist"), raw);
  const std::string inventory_text = file_text(folder / "inventory.json");
  EXPECT_EQ(inventory_text, base::json_pretty(inventory));
  const std::string meta_text = file_text(folder / "meta.json");
  // Object keys come out sorted, so "counts" opens the text; this also fixes the indent at two
  // spaces.
  EXPECT_TRUE(meta_text.starts_with("{\n  \"counts\": {")) << meta_text;
  EXPECT_TRUE(meta_text.ends_with("\n}"));

  const json meta = json::parse(meta_text);
  std::vector<std::string> keys;
  for (const auto& [key, unused] : meta.items()) keys.push_back(key);
  // The full list, so a member added to or dropped from the metadata fails here and must be
  // entered in its sorted place.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "counts", "device", "deviceRef", "fidelity", "files", "helperVersion", "host",
                      "label", "metrics", "observedAt", "pageCount", "provider", "schemaVersion"}));
  // The inventory's digest is taken of the text on disk, pretty-printing included, not of the
  // parsed value.
  EXPECT_EQ(meta["files"], json({{"iconstate.raw.plist", raw_sha},
                                 {"inventory.json", base::sha256_hex(inventory_text)}}));
  EXPECT_EQ(meta["fidelity"]["rawSha256"], raw_sha);
  EXPECT_EQ(meta["deviceRef"], ref);
  EXPECT_EQ(meta["label"], "preapply");
  EXPECT_EQ(meta["schemaVersion"], 1);
  // The application's version is spelled out, so this line changes with each new version.
  EXPECT_EQ(meta["helperVersion"], "desktop-0.1.7");
  // Holds for a build on 64-bit x86 Linux; another platform records other names.
  EXPECT_EQ(meta["host"], json({{"machine", "x86_64"}, {"os", "linux"}}));
  EXPECT_EQ(meta["pageCount"], 1);
  EXPECT_TRUE(meta["counts"].is_object());
  EXPECT_TRUE(std::regex_match(meta["observedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00)")));

  const json reply = json::parse(result->reply.text);
  EXPECT_EQ(reply["snapshot"], json({{"files", meta["files"]},
                                     {"rawSha256", raw_sha},
                                     {"snapshotDir", result->snapshot_dir}}));
  // The reply repeats these members of the metadata, and the two must not drift apart.
  for (const char* key : {"device", "deviceRef", "fidelity", "metrics", "observedAt"})
    EXPECT_EQ(reply[key], meta[key]) << key;
  EXPECT_EQ(reply["inventoryCount"], 1);
  EXPECT_EQ(reply["summary"]["pageCount"], 1);
  EXPECT_EQ(result->layout, small_layout());
  ASSERT_TRUE(result->inventory);
  EXPECT_EQ(plist::plist_to_json(*result->inventory), inventory);
}

// A missing inventory gives no file and a null count. One without a usable "apps" list is still
// written and recorded, with a count of 0.
TEST(WriteSnapshot, InventoryDecidesTheInventoryFileAndCount) {
  vt::testing::ScopedDataDir data;
  const struct {
    std::optional<json> inventory;
    json count;
  } cases[] = {
      {std::nullopt, nullptr},
      {json::object(), 0},
      {json({{"apps", "not a list"}}), 0},
      {json({{"apps", json::array({1, 2, 3})}}), 3},
  };
  for (const auto& c : cases) {
    const auto result = write_snapshot(testing::reading_of(small_layout(), c.inventory), "post0");
    ASSERT_TRUE(result);
    const fs::path folder = result->snapshot_dir;
    EXPECT_EQ(fs::exists(folder / "inventory.json"), c.inventory.has_value());
    EXPECT_EQ(json::parse(result->reply.text)["snapshot"]["files"].contains("inventory.json"),
              c.inventory.has_value());
    EXPECT_EQ(json::parse(result->reply.text)["inventoryCount"], c.count);
  }
}

TEST(WriteSnapshot, AFolderThatCannotBeCreatedWritesNothing) {
  vt::testing::ScopedDataDir data;
  const std::string ref = store::make_device_ref(testing::kTestUdid);
  fs::create_directories(data.path() / "devices" / ref);
  // A plain file stands where the snapshots directory should be, so creating the staging folder
  // below it fails.
  std::ofstream(data.path() / "devices" / ref / "snapshots") << "a file in the way";
  const auto result = write_snapshot(testing::reading_of(small_layout()), "read");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), base::make_error(base::ErrorCode::SnapshotFailed,
                                             "Could not create the snapshot folder"));
}

// The entries of the phone's snapshots folder, listed or not.
std::vector<fs::path> snapshots_folder_entries() {
  std::vector<fs::path> entries;
  const fs::path folder =
      store::device_dir(store::make_device_ref(testing::kTestUdid)) / "snapshots";
  // Throws if the snapshots folder does not exist, so the tests that call it also rely on a failed
  // capture leaving that folder in place.
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
  return entries;
}

// The renames of a capture with an app list: each file into place, then the folder.
constexpr int kRenames = 4;

// A rename that runs `act` just before or just after the rename numbered `at`.
store::AtomicWriteOps acting_at(int at, bool after, std::function<void()> act) {
  store::AtomicWriteOps ops = store::AtomicWriteOps::real();
  // Shared, because std::function copies its callable: with a plain int each copy of `ops` would
  // count on its own.
  auto count = std::make_shared<int>(0);
  ops.rename = [count, at, after, act](const fs::path& from, const fs::path& to) {
    // Counts from 0, so with an inventory 0 is the raw file, 1 the inventory, 2 meta.json and 3
    // the folder.
    const bool now = (*count)++ == at;
    if (now && !after) act();
    const std::error_code renamed = store::AtomicWriteOps::real().rename(from, to);
    if (now && after) act();
    return renamed;
  };
  return ops;
}

const json kInventory = {{"apps", json::array({{{"CFBundleIdentifier", "com.example.a"}}})}};

// Runs eight captures, each killed just before or just after one of the four renames, and expects
// a listed snapshot only from the one killed after the folder's rename.
TEST(WriteSnapshot, ACaptureKilledAtAnyFileLeavesNothingThatReadsAsASnapshot) {
  for (int at = 0; at < kRenames; ++at) {
    for (const bool after : {false, true}) {
      SCOPED_TRACE(fmt::format("killed {} rename {}", after ? "after" : "before", at));
      vt::testing::ScopedDataDir data;
      // The capture runs in a child process so that SIGKILL ends it without running destructors.
      // StagingFolder then cannot clean up, and the folder stays as a real kill would leave it.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      // The child must not return from this block, or it would run the rest of the test as well.
      // If the kill never happens, _exit ends it without cleaning up the data folder it shares
      // with the parent, and the check on the signal below fails.
      if (child == 0) {
        const auto ops = acting_at(at, after, [] { ::raise(SIGKILL); });
        (void)write_snapshot(testing::reading_of(small_layout(), kInventory), "read", ops);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed where meant";

      // at == 3 and after: the folder already has its final name when the kill comes.
      const bool whole = at == kRenames - 1 && after;
      const auto listed = list_snapshots(store::make_device_ref(testing::kTestUdid));
      ASSERT_TRUE(listed);
      ASSERT_EQ(listed->size(), whole ? 1u : 0u) << json(*listed);
      if (whole) {
        EXPECT_EQ((*listed)[0]["readable"], true);
      }
      for (const fs::path& entry : snapshots_folder_entries()) {
        // The finished snapshot in the whole case is readable, so it is left out of this check.
        if (!is_staging_folder(entry)) continue;
        EXPECT_EQ(read_snapshot_raw(entry.string()).error(),
                  base::make_error(base::ErrorCode::SnapshotFailed, "Could not read the snapshot"))
            << "a reader given the staging folder refuses it, even with meta.json written";
      }

      // The next capture clears what the killed one left.
      const fs::path next = testing::write_fixture(testing::reading_of(small_layout(), kInventory));
      const auto entries = snapshots_folder_entries();
      // Two when the killed capture had finished, its snapshot and the new one; otherwise just the
      // new one, as the staging folder is gone.
      EXPECT_EQ(entries.size(), whole ? 2u : 1u);
      EXPECT_TRUE(std::ranges::none_of(entries, is_staging_folder));
      EXPECT_TRUE(std::ranges::count(entries, next) == 1);
    }
  }
}

// Here the process lives on after the failure, so the cleanup is StagingFolder's own and no second
// capture is needed to clear the folder.
TEST(WriteSnapshot, AWriteThatFailsLeavesNoFolder) {
  for (int at = 0; at < kRenames; ++at) {
    SCOPED_TRACE(at);
    vt::testing::ScopedDataDir data;
    store::AtomicWriteOps ops = store::AtomicWriteOps::real();
    auto count = std::make_shared<int>(0);
    ops.rename = [count, at](const fs::path& from, const fs::path& to) {
      // Just one rename fails; later ones would go through, so the capture must stop by itself at
      // the first error.
      if ((*count)++ == at) return std::make_error_code(std::errc::io_error);
      return store::AtomicWriteOps::real().rename(from, to);
    };
    const auto written =
        write_snapshot(testing::reading_of(small_layout(), kInventory), "read", ops);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, base::ErrorCode::SnapshotFailed);
    // No entry may remain, neither a staging folder nor a finished one.
    EXPECT_EQ(snapshots_folder_entries(), std::vector<fs::path>());
  }
}

TEST(SnapshotDeviceObject, TakesThreeLockdownValues) {
  using layout::testing::dict;
  // DeviceName is not among the three recorded keys and is dropped, while the missing
  // ProductVersion appears as null.
  EXPECT_EQ(
      snapshot_device_object(dict(
          {{"ProductType", "iPhone15,2"}, {"BuildVersion", "22A3354"}, {"DeviceName", "Phone"}})),
      json({{"BuildVersion", "22A3354"},
            {"ProductType", "iPhone15,2"},
            {"ProductVersion", nullptr}}));
  // An answer of another type has no values to find, so the keys stay and hold null.
  EXPECT_EQ(
      snapshot_device_object(plist::Value("not a dictionary")),
      json({{"BuildVersion", nullptr}, {"ProductType", nullptr}, {"ProductVersion", nullptr}}));
}

}  // namespace
}  // namespace vt::snapshot
