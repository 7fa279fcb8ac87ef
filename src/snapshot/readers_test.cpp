/*
 * Damages snapshot folders on disk in one way at a time and pins down what the raw, layout and
 * inventory readers answer, down to the error message. A table drives the main test: a case starts
 * from an intact fixture, its damage step edits the folder and returns the path to read, and
 * outcome() reduces each reader's result to a code and message that can be compared. Cases that
 * alter a file and then record its new digest get past the digest check, so they reach the parsing
 * behind it. A second test writes a layout and expects the same one back.
 */
#include "snapshot/readers.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "../../tests/support/temp_dir.hpp"
#include "base/sha256.hpp"
#include "layout/testing/layout_builder.hpp"
#include "snapshot/testing/snapshot_fixture.hpp"
#include "store/atomic_file.hpp"

namespace vt::snapshot {
namespace {

namespace fs = std::filesystem;
using layout::testing::app;
using nlohmann::json;
using plist::Array;

// Replaces the file's whole content. Binary mode keeps the bytes as given, so a digest taken of
// `text` matches the file, and the temporary stream closes at the end of the statement, before a
// reader opens the file.
void put(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void edit_meta(const fs::path& folder, const std::function<void(json&)>& change) {
  json meta = json::parse(store::read_whole_file(folder / "meta.json").value());
  change(meta);
  put(folder / "meta.json", meta.dump(2));
}

// What one reader should answer: its value (written "ok"), no inventory ("none"), or
// the error with this code and message.
struct Expect {
  std::string code;
  std::string message;
};
const Expect kOk{"ok", ""};
const Expect kNone{"none", ""};
const Expect kUnreadable{"SNAPSHOT_FAILED", "Could not read the snapshot"};
const Expect kRawHash{"SNAPSHOT_FAILED", "Snapshot raw file hash does not match its metadata"};
const Expect kInventoryHash{"SNAPSHOT_FAILED",
                            "Snapshot inventory hash does not match its metadata"};
const Expect kOutside{"CONFLICT", "Path is outside the app's data folder"};

// Readers with different value types share one table through this. The value itself is not looked
// at here; the end of the loop compares contents.
template <typename T>
Expect outcome(const base::Result<T>& result) {
  if (!result)
    return {std::string(base::error_code_text(result.error().code)), result.error().message};
  // Decided at compile time, because SnapshotRaw and SnapshotLayout have no operator! and this
  // line would not compile for them.
  if constexpr (std::is_same_v<T, std::optional<json>>) {
    if (!*result) return kNone;
  }
  return kOk;
}

void expect_same(const Expect& got, const Expect& want, std::string_view what) {
  EXPECT_EQ(got.code, want.code) << what;
  EXPECT_EQ(got.message, want.message) << what;
}

// The three readers are judged separately in each case, since damage to one file need not stop the
// others: with the raw file gone, raw and layout fail while the inventory still reads.
TEST(SnapshotReaders, CheckEveryFileAgainstItsRecordedDigest) {
  const struct {
    const char* name;
    std::function<std::string(const fs::path& folder)> damage;  // returns the dir to read
    Expect raw;
    Expect layout;
    Expect inventory;
  } cases[] = {
      {"intact", [](const fs::path& f) { return f.string(); }, kOk, kOk, kOk},
      {"no meta.json",
       [](const fs::path& f) {
         fs::remove(f / "meta.json");
         return f.string();
       },
       kUnreadable, kUnreadable, kUnreadable},
      {"meta.json not JSON",
       [](const fs::path& f) {
         put(f / "meta.json", "{\"files\":");
         return f.string();
       },
       kUnreadable, kUnreadable, kUnreadable},
      {"meta.json an array",
       [](const fs::path& f) {
         // Valid JSON, but with no "files" member. A raw file without a recorded digest counts as
         // a mismatch, while an inventory without one counts as not recorded.
         put(f / "meta.json", "[1, 2]");
         return f.string();
       },
       kRawHash, kRawHash, kNone},
      {"no raw digest recorded",
       [](const fs::path& f) {
         edit_meta(f, [](json& m) { m["files"].erase("iconstate.raw.plist"); });
         return f.string();
       },
       kRawHash, kRawHash, kOk},
      {"raw digest a number",
       [](const fs::path& f) {
         // A digest of the wrong type is a mismatch too, not unreadable metadata.
         edit_meta(f, [](json& m) { m["files"]["iconstate.raw.plist"] = 7; });
         return f.string();
       },
       kRawHash, kRawHash, kOk},
      {"raw digest in upper case",
       [](const fs::path& f) {
         // The hex digits keep their value, but digests are compared as exact text, so a change of
         // case is enough to fail.
         edit_meta(f, [](json& m) {
           std::string digest = m["files"]["iconstate.raw.plist"];
           for (char& c : digest) c = static_cast<char>(std::toupper(c));
           m["files"]["iconstate.raw.plist"] = digest;
         });
         return f.string();
       },
       kRawHash, kRawHash, kOk},
      {"raw file missing",
       [](const fs::path& f) {
         fs::remove(f / "iconstate.raw.plist");
         return f.string();
       },
       kUnreadable, kUnreadable, kOk},
      {"raw file changed",
       [](const fs::path& f) {
         std::ofstream(f / "iconstate.raw.plist", std::ios::app) << "x";
         return f.string();
       },
       kRawHash, kRawHash, kOk},
      {"raw intact but not an icon state",
       [](const fs::path& f) {
         // A valid plist that holds a single empty list. Its digest is recorded anew below, so the
         // raw reader accepts it and the refusal comes from parsing the layout.
         const std::string raw = plist::write_binary(plist::Value(Array{Array{}}));
         put(f / "iconstate.raw.plist", raw);
         edit_meta(f, [&](json& m) { m["files"]["iconstate.raw.plist"] = base::sha256_hex(raw); });
         return f.string();
       },
       kOk, Expect{"INCOMPLETE_READ", "Icon state has no Dock and page structure"}, kOk},
      {"inventory not recorded though the file is there",
       [](const fs::path& f) {
         edit_meta(f, [](json& m) { m["files"].erase("inventory.json"); });
         return f.string();
       },
       kOk, kOk, kNone},
      {"inventory file missing",
       [](const fs::path& f) {
         fs::remove(f / "inventory.json");
         return f.string();
       },
       kOk, kOk, kUnreadable},
      {"inventory changed",
       [](const fs::path& f) {
         put(f / "inventory.json", "{\"apps\": []}");
         return f.string();
       },
       kOk, kOk, kInventoryHash},
      {"inventory intact but not JSON",
       [](const fs::path& f) {
         // The recorded digest matches this broken text, so the failure comes from the JSON parser
         // and reads as unreadable, not as a hash mismatch.
         put(f / "inventory.json", "{apps");
         edit_meta(f, [](json& m) { m["files"]["inventory.json"] = base::sha256_hex("{apps"); });
         return f.string();
       },
       kOk, kOk, kUnreadable},
      {"folder that does not exist",
       [](const fs::path& f) { return (f.parent_path() / "missing").string(); }, kOutside, kOutside,
       kOutside},
      {"folder outside the data folder",
       [](const fs::path&) { return fs::temp_directory_path().string(); }, kOutside, kOutside,
       kOutside},
  };

  for (const auto& c : cases) {
    // A new data folder for each case keeps one case's damage away from the next. It has to be in
    // place before write_fixture, which writes beneath it.
    vt::testing::ScopedDataDir data;
    const json inventory = {{"apps", json::array({{{"CFBundleIdentifier", "com.example.a"}}})}};
    const fs::path folder = testing::write_fixture(testing::reading_of(
        layout::testing::layout(Array{app("com.example.dock")}, {Array{app("com.example.a")}}),
        inventory));
    const std::string dir = c.damage(folder);

    const auto raw = read_snapshot_raw(dir);
    expect_same(outcome(raw), c.raw, std::string(c.name) + ": raw");
    expect_same(outcome(load_snapshot_layout(dir)), c.layout, std::string(c.name) + ": layout");
    const auto read_inventory = read_snapshot_inventory(dir);
    expect_same(outcome(read_inventory), c.inventory, std::string(c.name) + ": inventory");

    if (raw) {
      // `raw` is const, and operator[] on a const json needs the key to exist; a successful read
      // has already matched that digest.
      EXPECT_EQ(json(base::sha256_hex(raw->bytes)), raw->meta["files"]["iconstate.raw.plist"]);
    }
    if (read_inventory && *read_inventory) {
      EXPECT_EQ(**read_inventory, inventory) << c.name;
    }
  }
}

TEST(SnapshotReaders, LayoutComesBackAsCaptured) {
  vt::testing::ScopedDataDir data;
  // The second page is empty, so the comparison also covers a page with nothing on it.
  const auto lists =
      layout::testing::layout(Array{app("com.example.dock")}, {Array{app("com.example.a")}, {}});
  const fs::path folder = testing::write_fixture(testing::reading_of(lists));
  const auto loaded = load_snapshot_layout(folder.string());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->lists, lists);
  EXPECT_EQ(loaded->meta["label"], "read");
}

}  // namespace
}  // namespace vt::snapshot
