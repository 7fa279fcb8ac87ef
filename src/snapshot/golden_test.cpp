// The records a reading produces, compared byte for byte with stored golden files: the
// layout summary, the fidelity record, the snapshot's files and the app list read from
// them, for the largest layout a phone allows and for a small layout of every kind of
// item. A faster writer must leave every byte as it was.
//
// VT_UPDATE_GOLDEN=1 writes the files anew instead of comparing (only ever for a change
// that means to change the records).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "../../bench/largest_layout.hpp"
#include "../../tests/support/temp_dir.hpp"
#include "base/json_text.hpp"
#include "base/sha256.hpp"
#include "device/installation_proxy.hpp"
#include "layout/fingerprint.hpp"
#include "layout/summary.hpp"
#include "layout/testing/layout_builder.hpp"
#include "plist/write.hpp"
#include "snapshot/fidelity.hpp"
#include "snapshot/snapshot_apps.hpp"
#include "snapshot/testing/snapshot_fixture.hpp"
#include "store/atomic_file.hpp"

namespace vt::snapshot {
namespace {

namespace fs = std::filesystem;
using layout::testing::app;
using nlohmann::json;
using plist::Array;
using plist::Dict;
using plist::Value;

fs::path golden_dir(std::string_view name) {
  const char* source = std::getenv("VT_SOURCE_DIR");
  return fs::path(source == nullptr ? "." : source) / "tests" / "golden" / name;
}

// The parts of a snapshot's text that change from run to run or release to release.
std::string without_run_values(std::string text, const json& reply) {
  const auto replace_all = [&text](const std::string& from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replace_all(reply["observedAt"].get<std::string>(), "<observedAt>");
  replace_all(reply["snapshot"]["snapshotDir"].get<std::string>(), "<snapshotDir>");
  replace_all(helper_version(), "<helperVersion>");
  replace_all('"' + helper_version().substr(std::string_view("desktop-").size()) + '"',
              "\"<version>\"");
  return text;
}

// Each case's files under tests/golden/<case>/: the whole text, or for the largest
// layout (megabytes) its SHA-256 in <file>.sha256.
struct Golden {
  std::string_view name;
  bool digests_only = false;
};

void expect_golden(const Golden& golden, std::string_view file, const std::string& output) {
  const std::string text = golden.digests_only ? base::sha256_hex(output) + "\n" : output;
  const fs::path path =
      golden_dir(golden.name) / (std::string(file) + (golden.digests_only ? ".sha256" : ""));
  if (std::getenv("VT_UPDATE_GOLDEN") != nullptr) {
    fs::create_directories(path.parent_path());
    const auto written = store::write_file_atomic(path, std::string_view(text));
    ASSERT_TRUE(written) << written.error().message;
    return;
  }
  const auto stored = store::read_whole_file(path);
  ASSERT_TRUE(stored) << path << " cannot be read";
  // Not EXPECT_EQ: a failure would print the whole text twice.
  const bool same = *stored == text;
  std::size_t at = 0;
  while (!same && at < text.size() && at < stored->size() && text[at] == (*stored)[at]) ++at;
  EXPECT_TRUE(same) << path << " differs from byte " << at << ": \"" << text.substr(at, 80) << "\"";
}

// One installation-proxy record for each app of the layout, with the keys the phone sends.
std::vector<Value> app_records(const layout::IconState& lists) {
  std::vector<Value> records;
  int number = 0;
  std::function<void(const Value&)> walk = [&](const Value& value) {
    if (const Array* list = value.as_array()) {
      for (const Value& entry : *list) walk(entry);
      return;
    }
    if (const Value* pages = value.find("iconLists")) return walk(*pages);
    const Value* id = value.find("bundleIdentifier");
    if (id == nullptr || !id->is_string()) return;
    Dict record;
    record.set("ApplicationType", number % 5 == 0 ? "System" : "User");
    record.set("CFBundleDisplayName", "App \xc3\xa9" + std::to_string(number));
    record.set("CFBundleIdentifier", *id->as_string());
    record.set("CFBundleShortVersionString", "1." + std::to_string(number % 9));
    if (number % 7 == 0) record.set("IsAppClip", true);
    if (number % 11 == 0) record.set("ApplicationDSID", static_cast<std::uint64_t>(number) << 40);
    record.set("StaticDiskUsage", static_cast<std::int64_t>(number) * 4096);
    records.push_back(std::move(record));
    ++number;
  };
  for (const Value& list : lists) walk(list);
  // One the layout does not place, and one without an identifier.
  Dict offloaded;
  offloaded.set("ApplicationType", "User");
  offloaded.set("CFBundleIdentifier", "com.example.offloaded");
  offloaded.set("IsDemotedApp", true);
  records.push_back(std::move(offloaded));
  Dict nameless;
  nameless.set("CFBundleName", "Nameless");
  records.push_back(std::move(nameless));
  return records;
}

void expect_records_golden(const Golden& name, const layout::IconState& lists, std::string raw) {
  expect_golden(name, "summary.json", layout::summarize_layout(lists).text.text);
  expect_golden(name, "fidelity.json", base::json_text(raw_fidelity_record(raw, lists)));

  vt::testing::ScopedDataDir data;
  auto reading = testing::reading_of(lists);
  reading.inventory = device::app_inventory(app_records(lists));
  reading.raw_icon_state = std::move(raw);
  const auto written = write_snapshot(std::move(reading), "golden");
  ASSERT_TRUE(written) << written.error().message;
  const fs::path folder = written->snapshot_dir;
  const json reply = json::parse(written->reply.text);
  for (const std::string_view file : {kInventoryFile, kMetaFile}) {
    const auto text = store::read_whole_file(folder / file);
    ASSERT_TRUE(text) << file << " cannot be read";
    expect_golden(name, file, without_run_values(*text, reply));
  }
  expect_golden(name, "reply.json", without_run_values(written->reply.text, reply));
  const auto listed = list_snapshot_apps(written->snapshot_dir);
  ASSERT_TRUE(listed) << listed.error().message;
  expect_golden(name, "apps.json", listed->text);
}

TEST(GoldenRecords, LargestLayout) {
  const Value icon_state = bench::largest_layout();
  expect_records_golden({"largest", true}, *icon_state.as_array(), bench::largest_layout_reply());
}

// A small layout with every kind of item and every kind of value.
layout::IconState every_kind_layout() {
  using layout::testing::folder;
  using layout::testing::stack;
  using layout::testing::web_clip;
  using layout::testing::widget;
  Dict odd_app = *app("com.example.odd", "Caf\xc3\xa9 \"quoted\"\n").as_dict();
  odd_app.set("iconData", plist::Data{0, 1, 2, 255});
  odd_app.set("ratio", 0.1);
  odd_app.set("negative", std::int64_t{-3});
  odd_app.set("huge", std::uint64_t{18446744073709551615ULL});
  odd_app.set("ref", plist::Uid{7});
  return layout::testing::layout(
      Array{app("com.apple.mobilesafari", "Safari"), web_clip("clip-1", "News"),
            app("com.example.twice")},
      {Array{widget("medium", "com.example.weather"),
             stack("large", {"com.example.a", "com.example.b"}, 1), Value(odd_app),
             folder("Work", {Array{app("com.example.twice"), app("com.example.c", "C")},
                             Array{folder("Inner", {Array{app("com.example.d")}})}}),
             Value(std::int64_t{42}), Value(true), Value(Array{})},
       Array{}, Array{app("com.example.e", "")}});
}

TEST(GoldenRecords, EveryKindOfItem) {
  const layout::IconState lists = every_kind_layout();
  expect_records_golden({"kinds"}, lists, plist::write_binary(Value(lists)));
  // The same layout as an XML reply.
  expect_records_golden({"kinds_xml"}, lists, plist::write_xml(Value(lists)).value());
}

// Fingerprints hash the canonical writing piece by piece as it is laid out: the pieces
// joined are the whole writing, an object larger than a piece included.
TEST(GoldenRecords, CanonicalWritingInPiecesIsTheWholeWriting) {
  const auto is_volatile = [](std::string_view key) {
    return key == "iconModDate" || key == "bundleVersion";
  };
  layout::IconState long_text = every_kind_layout();
  long_text[1].as_array()->push_back(Value(std::string(40000, 'x')));
  const Value largest = bench::largest_layout();
  for (const layout::IconState& tree : {*largest.as_array(), every_kind_layout(), long_text}) {
    const std::span<const Value> lists = tree;
    for (const plist::KeyFilter filter : {plist::KeyFilter{nullptr}, +is_volatile}) {
      std::string joined;
      plist::write_binary_canonical(lists, filter,
                                    [&joined](std::string_view piece) { joined += piece; });
      EXPECT_EQ(joined, plist::write_binary_canonical(lists, filter));
    }
    EXPECT_EQ(layout::layout_digest_of_lists(lists),
              base::sha256_hex(plist::write_binary_canonical(lists, +is_volatile)));
  }
}

}  // namespace
}  // namespace vt::snapshot
