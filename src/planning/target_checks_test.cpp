/*
 * Tests the restore target checks with tables of small cases. Layouts are written as short text
 * and turned into lists by layout_from_text, then handed to one check, and a row either passes
 * with a null refusal or must fail with an exact error code and message. The rows on leaving and
 * returning apps build their inventories as JSON in memory through the shared helpers. The
 * inventory reader is tested on snapshots written to disk instead, and its answer is compared with
 * the set that installed_app_ids takes from the same text once parsed.
 */
#include "planning/target_checks.hpp"

#include <gtest/gtest.h>

#include "../../tests/support/temp_dir.hpp"
#include "base/json_text.hpp"
#include "base/sha256.hpp"
#include "layout/testing/layout_text.hpp"
#include "snapshot/testing/snapshot_fixture.hpp"
#include "store/atomic_file.hpp"

namespace vt::planning {
namespace {

using layout::testing::layout_from_text;
using nlohmann::json;

// The messages are spelled out here and compared whole, so a change of wording in the checks fails
// these tests.
constexpr const char* kIncomplete = "Target is not a complete Dock + pages layout";
constexpr const char* kCountsDiffer = "Target would add, drop or duplicate items";
constexpr const char* kUnreadable = "Could not read the installed apps";
constexpr const char* kNotInstalled = "An app leaving the Home Screen is not installed";

// A leaving app that is not installed and a read that cannot be believed each have a code
// of their own: the review shows their reason, where a CONFLICT reads as a layout that
// changed.
base::ErrorCode leaving_code(std::string_view refusal) {
  // The string_view conversion makes this a comparison of text; two plain character pointers would
  // be compared by address.
  if (refusal == std::string_view(kNotInstalled)) return base::ErrorCode::AppNotInstalled;
  if (refusal == std::string_view(kUnreadable)) return base::ErrorCode::IncompleteRead;
  return base::ErrorCode::Conflict;
}

struct RearrangementCase {
  const char* name;
  const char* current;
  const char* target;
  IdentitySet may_leave;
  IdentitySet may_add;
  const char* refusal;  // null when the target passes
};

TEST(ValidatePureRearrangement, CountsLeafItemsByIdentity) {
  // The first row has a, b, c, d and e once on both sides, so it passes although folders appear,
  // empty and change names: only leaves are counted. An identity in may_leave alone must be gone
  // from the target, so one n left there is refused; with n in may_add as well the same target
  // passes. With a in may_add, going from one copy to two passes, but from two to one does not.
  const RearrangementCase cases[] = {
      {"moves, folders made and emptied, renames",
       "dock: a\npage: b folder(F: c d)\npage: e",
       "dock: e\npage: folder(G: a b) c\npage: folder(F:) d",
       {},
       {},
       nullptr},
      {"one copy more", "dock: a\npage: b", "dock: a\npage: b b", {}, {}, kCountsDiffer},
      {"one item missing", "dock: a\npage: b", "dock: a\npage:", {}, {}, kCountsDiffer},
      {"two items without identity are two",
       "dock:\npage: widget:small:p widget:small:q",
       "dock:\npage: widget:small:p",
       {},
       {},
       kCountsDiffer},
      {"may add: phone twice, target once",
       "dock:\npage: a a",
       "dock:\npage: a",
       {},
       {"a"},
       kCountsDiffer},
      {"may add: phone once, target twice",
       "dock:\npage: a",
       "dock:\npage: a a",
       {},
       {"a"},
       nullptr},
      {"may add: on neither side", "dock:\npage: a", "dock:\npage: a", {}, {"z"}, nullptr},
      {"may leave: every copy may go", "dock: n\npage: a n", "dock:\npage: a", {"n"}, {}, nullptr},
      {"may leave but still in the target",
       "dock:\npage: a n",
       "dock:\npage: a n",
       {"n"},
       {},
       kCountsDiffer},
      {"may leave and may add", "dock:\npage: a n", "dock:\npage: a n", {"n"}, {"n"}, nullptr},
      {"only a Dock", "dock: a\npage: b", "dock: a b", {}, {}, kIncomplete},
      {"a page that is not a list", "dock: a\npage: b", "dock: a b\npage!", {}, {}, kIncomplete},
  };
  for (const RearrangementCase& c : cases) {
    const auto result = validate_pure_rearrangement(
        layout_from_text(c.current), layout_from_text(c.target), c.may_leave, c.may_add);
    if (c.refusal == nullptr) {
      // GoogleTest evaluates the streamed text only when the expectation fails, so error() is not
      // called on a result that holds success.
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
    } else {
      // ASSERT leaves the test at once, which keeps the next line from asking a successful result
      // for its error; the rows after a failing one are then not run.
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), base::make_error(base::ErrorCode::Conflict, c.refusal)) << c.name;
    }
  }
}

// A braced list of records arrives here as a JSON array: nlohmann::json makes an object of a
// braced list only when each element is itself a pair starting with a string, as the returned
// value is.
json inventory(json apps) {
  return {{"apps", std::move(apps)}};
}

// A null type leaves the member out, so record("c", nullptr) equals record("c"). A member present
// with the value null has to be written as JSON text, as the reader test does. The type is a json
// value so that rows can also pass a number.
json record(const char* id, json type = nullptr) {
  json out = {{"CFBundleIdentifier", id}};
  if (!type.is_null()) out["ApplicationType"] = std::move(type);
  return out;
}

struct LeavingCase {
  const char* name;
  const char* current;
  const char* target;
  // No value means that no inventory was given, which differs from an inventory without usable
  // records: the first passes when nothing leaves, the second is refused even then.
  std::optional<json> inventory;
  // No value stands for "nothing belongs in the App Library"; the check does not return an empty
  // list for that.
  std::optional<std::vector<std::string>> library;
  const char* refusal = nullptr;
};

TEST(CheckLeavingAppsInstalled, ListsTheAppLibraryOrRefuses) {
  using List = std::vector<std::string>;
  // An inventory must first be believable, then cover what leaves. With a and b on the phone and
  // only a kept, an inventory of just z shares no app with the layout and is unreadable, while one
  // of just a is believed and then fails because b is not installed. For a{d=a.shown} both
  // identifiers must be installed. Byte order puts Zed before b, since capital letters have lower
  // codes than small ones.
  const LeavingCase cases[] = {
      {"nothing leaves, no inventory", "dock:\npage: a", "dock: a\npage:", std::nullopt,
       std::nullopt},
      {"nothing leaves, all installed apps on the Home Screen", "dock:\npage: a",
       "dock: a\npage:", inventory({record("a")}), std::nullopt},
      {"nothing leaves, apps is not a list", "dock:\npage: a", "dock:\npage: a",
       json{{"apps", "a"}}, std::nullopt, kUnreadable},
      {"nothing leaves, no qualifying record", "dock:\npage: a", "dock:\npage: a",
       inventory({record(""), 7, record("a", "Hidden")}), std::nullopt, kUnreadable},
      {"an app leaves, no inventory", "dock:\npage: a b", "dock:\npage: a", std::nullopt,
       std::nullopt, kUnreadable},
      {"an inventory of none of the Home Screen's apps broke off", "dock:\npage: a b",
       "dock:\npage: a", inventory({record("z")}), std::nullopt, kUnreadable},
      {"a Home Screen without apps takes any inventory", "dock:\npage: clip:c@https://x/",
       "dock:\npage: clip:c@https://x/", inventory({record("z")}), List{"z"}},
      {"a leaving app goes to the App Library, sorted by bytes with those already there",
       "dock:\npage: a b", "dock:\npage: a",
       inventory({record("b", "User"), record("a"), record("Zed", "System"), record("c", nullptr)}),
       List{"Zed", "b", "c"}},
      {"a leaving app that is not installed", "dock:\npage: a b", "dock:\npage: a",
       inventory({record("a")}), std::nullopt, kNotInstalled},
      {"a leaving app of another application type", "dock:\npage: a b", "dock:\npage: a",
       inventory({record("a"), record("b", "Internal")}), std::nullopt, kNotInstalled},
      {"a leaving app whose application type is a number", "dock:\npage: a b", "dock:\npage: a",
       inventory({record("a"), record("b", 1)}), std::nullopt, kNotInstalled},
      {"both identifiers of an app leave", "dock:\npage: a{d=a.shown}",
       "dock:\npage:", inventory({record("a")}), std::nullopt, kNotInstalled},
      {"both identifiers of an app are installed", "dock:\npage: a{d=a.shown}",
       "dock:\npage:", inventory({record("a"), record("a.shown")}), List{"a", "a.shown"}},
      {"an app that a web clip of the target holds stays off the App Library list",
       "dock:\npage: clip:a{bundleIdentifier=a} b", "dock:\npage: clip:a{bundleIdentifier=a}",
       inventory({record("a"), record("b"), record("c")}), List{"b", "c"}},
      {"web clips and widgets never leave as apps",
       "dock:\npage: a clip:c@https://x/ widget:small:p#w", "dock:\npage: a", std::nullopt,
       std::nullopt},
  };
  for (const LeavingCase& c : cases) {
    const auto result = check_leaving_apps_installed(layout_from_text(c.current),
                                                     layout_from_text(c.target), c.inventory);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
      // Compares two optionals, so an empty list where none is expected fails the row.
      EXPECT_EQ(*result, c.library) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), base::make_error(leaving_code(c.refusal), c.refusal)) << c.name;
    }
  }
}

// A snapshot whose inventory.json holds `text`, its digest recorded in the metadata.
std::string snapshot_with_inventory(const std::string& text) {
  // The fixture is written with a valid empty app list first and its inventory is then overwritten
  // as raw text. That way a case can hold what a json value cannot, such as repeated member names
  // or text that breaks off.
  const std::filesystem::path folder =
      snapshot::testing::write_fixture(snapshot::testing::reading_of(
          layout_from_text("dock: a\npage: b"), json{{"apps", json::array()}}));
  const auto meta_text = store::read_whole_file(folder / "meta.json");
  json meta = json::parse(*meta_text);
  // The digest is taken from the new text, so that file and metadata agree and the case turns on
  // the inventory's content.
  meta["files"]["inventory.json"] = base::sha256_hex(text);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns a string.
  EXPECT_TRUE(store::write_file_atomic(folder / "inventory.json", std::string_view(text)));
  EXPECT_TRUE(
      store::write_file_atomic(folder / "meta.json", std::string_view(base::json_pretty(meta))));
  return folder.string();
}

// Read as the parser meets it, the inventory gives the set its tree gives, later members
// replacing earlier ones of the same name.
TEST(ReadInstalledAppIds, GivesTheSetOfTheParsedInventory) {
  // Declared before any snapshot is written, so it stays in place until the last one has been
  // read.
  const vt::testing::ScopedDataDir data;
  // The first text gives a, b, c, d and l: a wrong type, an empty or non-text identifier, an entry
  // that is not an object and anything nested inside a record are left out. In the second the last
  // member of a name wins, giving b and c but not d, whose type ends as "Other". The third gives
  // only b, from the later "apps". The rest give an empty set, even where the root is a list or a
  // text.
  const std::string cases[] = {
      R"({"apps": [{"CFBundleIdentifier": "a"}, {"CFBundleIdentifier": "b", "ApplicationType": "User"},
                   {"CFBundleIdentifier": "c", "ApplicationType": "System"},
                   {"CFBundleIdentifier": "d", "ApplicationType": null},
                   {"CFBundleIdentifier": "e", "ApplicationType": "Internal"},
                   {"CFBundleIdentifier": "f", "ApplicationType": 1},
                   {"CFBundleIdentifier": "g", "ApplicationType": ["User"]},
                   {"CFBundleIdentifier": ""}, {"CFBundleIdentifier": 7}, {"CFBundleIdentifier": {"x": "y"}},
                   "h", 8, null, [{"CFBundleIdentifier": "i"}],
                   {"nested": {"CFBundleIdentifier": "j", "apps": [{"CFBundleIdentifier": "k"}]},
                    "CFBundleIdentifier": "l"}]})",
      R"({"apps": [{"CFBundleIdentifier": "a", "CFBundleIdentifier": "b"},
                   {"ApplicationType": "Internal", "CFBundleIdentifier": "c", "ApplicationType": "User"},
                   {"ApplicationType": "User", "CFBundleIdentifier": "d", "ApplicationType": "Other"}]})",
      R"({"apps": [{"CFBundleIdentifier": "a"}], "other": [1, {"apps": 2}], "apps": [{"CFBundleIdentifier": "b"}]})",
      R"({"apps": [{"CFBundleIdentifier": "a"}], "apps": "none"})",
      R"({"apps": {"CFBundleIdentifier": "a"}})",
      R"([{"apps": [{"CFBundleIdentifier": "a"}]}])",
      R"({"other": 1})",
      R"("apps")",
  };
  for (const std::string& text : cases) {
    const auto read = read_installed_app_ids(snapshot_with_inventory(text));
    ASSERT_TRUE(read.has_value()) << text << ": " << read.error().message;
    // An inventory without usable apps must still give a set, if an empty one; no value is kept
    // for a snapshot without an inventory.
    ASSERT_TRUE(read->has_value()) << text;
    // The first star opens the result and the second the optional. The expected set comes from
    // installed_app_ids itself, so this shows that both ways agree, not that either is right; the
    // leaving rows test that function's rules.
    EXPECT_EQ(**read, installed_app_ids(json::parse(text))) << text;
  }

  // The text ends inside the list, so parsing fails and the reader must report that instead of the
  // apps met so far.
  const auto broken = read_installed_app_ids(snapshot_with_inventory(R"({"apps": [)"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(),
            base::make_error(base::ErrorCode::SnapshotFailed, "Could not read the snapshot"));
  const auto none = read_installed_app_ids(
      snapshot::testing::write_fixture(
          snapshot::testing::reading_of(layout_from_text("dock: a\npage: b")))
          .string());
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

// What a restore puts back on the Home Screen must still be installed at commit.
TEST(CheckReturningAppsInstalled, RefusesAReturningAppThatIsNoLongerInstalled) {
  constexpr const char* kReturningGone = "An app returning to the Home Screen is not installed";
  // Only identities in `returned` are looked up: in the second row c is missing from the inventory
  // and the target still passes. The app a{d=a.shown} is looked up as a.shown, so a itself need
  // not be listed. A web clip with the identifier gone is no app and passes without a record.
  const struct {
    const char* name;
    const char* target;
    IdentitySet returned;
    std::optional<json> inventory;
    const char* refusal = nullptr;
  } cases[] = {
      {"nothing returns", "dock:\npage: a b", {}, std::nullopt},
      {"a returning app still installed",
       "dock:\npage: b gone c",
       {"gone"},
       inventory({record("b"), record("gone")})},
      {"a returning app uninstalled since",
       "dock:\npage: b gone c",
       {"gone"},
       inventory({record("b"), record("c")}),
       kReturningGone},
      {"a returning app of another application type",
       "dock:\npage: gone",
       {"gone"},
       inventory({record("gone", "Hidden")}),
       kReturningGone},
      {"no inventory", "dock:\npage: gone", {"gone"}, std::nullopt, kReturningGone},
      {"an app returning by its shown identifier",
       "dock:\npage: a{d=a.shown}",
       {"a.shown"},
       inventory({record("a.shown")})},
      {"a returning shortcut needs no app",
       "dock:\npage: clip:gone@https://x/",
       {"gone"},
       inventory({record("b")})},
  };
  for (const auto& c : cases) {
    const auto result =
        check_returning_apps_installed(layout_from_text(c.target), c.returned, c.inventory);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), base::make_error(base::ErrorCode::RestoreRefused, c.refusal))
          << c.name;
    }
  }
}

}  // namespace
}  // namespace vt::planning
