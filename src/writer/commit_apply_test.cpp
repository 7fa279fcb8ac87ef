// The layout writer against the simulated phone: the checks before writing, the send
// and the read-back, each over real sockets and TLS.
#include "writer/commit_apply.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "../../tests/support/journal_files.hpp"
#include "../../tests/support/phone_sim.hpp"
#include "../../tests/support/scenario_value.hpp"
#include "../../tests/support/temp_dir.hpp"
#include "device/busy_lock.hpp"
#include "device/time_limits.hpp"
#include "layout/arrangement.hpp"
#include "layout/fingerprint.hpp"
#include "layout/testing/layout_builder.hpp"
#include "planning/apply_preview.hpp"
#include "planning/restore_target.hpp"
#include "plist/read.hpp"
#include "snapshot/capture.hpp"
#include "snapshot/testing/snapshot_fixture.hpp"
#include "store/device_ref.hpp"

namespace vt::writer {
namespace {

namespace fs = std::filesystem;
using layout::testing::app;
using layout::testing::arrangement_of;
using nlohmann::json;
using plist::Array;
using snapshot::testing::kTestUdid;
using namespace std::chrono_literals;

// Passed with each commit made through Writer and expected word for word in the journal's
// "consent".
constexpr std::string_view kConsent = "Approved in the app's review dialog by the signed-in owner";

// The phone's starting layout: list 0 is the dock and list 1 is page 1, [a, b, c]. An
// arrangement's "pages" leave the dock out, so the same page is pages[0] there.
layout::IconState home_screen() {
  return layout::testing::layout(
      Array{app("com.example.dock", "Dock")},
      {Array{app("com.example.a", "A"), app("com.example.b", "B"), app("com.example.c", "C")}});
}

// App entries in the shape the simulated phone lists them, with just the type and the bundle id.
json installed(std::initializer_list<std::string_view> ids) {
  json apps = json::array();
  for (std::string_view id : ids) {
    apps.push_back({{"ApplicationType", "User"}, {"CFBundleIdentifier", id}});
  }
  return apps;
}

// Every app of the layout, and one that lives in the App Library only.
json all_installed() {
  // com.example.library is installed but stands on no page, which gives the commit an App Library
  // list of exactly one entry.
  return installed({"com.example.a", "com.example.b", "com.example.c", "com.example.dock",
                    "com.example.library"});
}

// The udid must be the one Writer prepares and commits with. Tests add faults or phone behaviour
// as further top-level keys of the returned object.
json scenario_of(const layout::IconState& lists, json apps = all_installed()) {
  return {{"devices", {{{"udid", kTestUdid}, {"device_id", 3}, {"connection", "USB"}}}},
          {"icon_state", testing::scenario_value(plist::Value(lists))},
          {"apps", std::move(apps)}};
}

// The arrangement of `lists` with the first two apps of page 1 swapped.
json swapped(const layout::IconState& lists) {
  // Page 1 needs at least two items. For home_screen() the order goes from [a, b, c] to [b, a, c],
  // so the target differs from the baseline in two places.
  json arrangement = arrangement_of(lists);
  std::swap(arrangement["pages"][0][0], arrangement["pages"][0][1]);
  return arrangement;
}

// Short limits, so every wait of a test is a fraction of a second.
class ShortLimits {
 public:
  ShortLimits() : scoped_(limits()) {}

 private:
  static device::TimeLimits limits() {
    device::TimeLimits out;
    // Read-backs follow each other without a pause, so five attempts cost no waiting between them.
    out.read_back_pause = 0ms;
    // Unless a scenario gives a reply, the simulated phone sends none and a commit waits this
    // whole time, so it is the main cost of a successful test.
    out.set_icon_state_reply = 300ms;
    out.set_icon_state_send = 1s;
    return out;
  }
  device::ScopedTimeLimits scoped_;
};

// One phone and one data folder for a test.
class Writer {
 public:
  // With unix_socket set the phone is simulated over a Unix socket, which the tests of a
  // broken-off write use.
  explicit Writer(const json& scenario, bool unix_socket = false) : phone_(scenario, unix_socket) {}

  // What the apply preview stores for `arrangement` on a fresh read of the phone.
  planning::PreparedPlan prepare(const json& arrangement) {
    // This is a full capture of the phone and counts in a scenario's faults: it uses up the first
    // Browse and the first getIconState, so a fault meant for the commit has to skip it.
    const auto read = snapshot::capture_snapshot(kTestUdid, "read", snapshot::AppInventory::Read);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in
    // functions that return void.
    EXPECT_TRUE(read) << read.error().message;
    auto planned = planning::plan_apply(read->snapshot_dir, arrangement);
    EXPECT_TRUE(planned) << planned.error().message;
    return {std::move(planned->plan), std::string(kTestUdid), false};
  }

  // Runs the commit with the test's consent text. A test that wants the journal to fail passes its
  // own `write`; the others write real files in the data folder.
  base::Result<json> commit(planning::PreparedPlan plan, bool acknowledged = false,
                            const JournalFileWriter& write = atomic_journal_file_writer()) {
    auto result = commit_apply_plan({std::move(plan), std::string(kConsent), acknowledged}, write);
    // Checked after every commit, refused or not, so a path that leaves the lock held fails in the
    // test that took it.
    EXPECT_TRUE(device::try_acquire_device_lock().has_value()) << "the busy lock is free again";
    return result;
  }

  // The layout writes as the phone logged them. An empty list is how the refusal tests show that
  // nothing was sent.
  std::vector<json> set_icon_state_requests() const {
    std::vector<json> out;
    for (const json& request : phone_.requests()) {
      if (request["request"] == "setIconState") out.push_back(request);
    }
    return out;
  }

  // The journal files of the phone, each parsed.
  std::vector<json> journals() const { return testing::read_journals(data_.path(), kTestUdid); }
  std::vector<std::string> journal_states() const { return testing::journal_states(journals()); }

  const fs::path& data() const { return data_.path(); }

 private:
  // Members are destroyed in reverse order: the phone goes first, then the data folder, and the
  // short limits last, so they hold for as long as the phone exists.
  ShortLimits limits_;
  testing::ScopedDataDir data_;
  testing::PhoneSim phone_;
};

// The icon state the phone was sent, decoded from the request as it arrived.
plist::Value sent_icon_state(const json& request) {
  // The log holds the request as hex, two digits to a byte, so "0a1f" becomes the bytes 0x0a and
  // 0x1f.
  std::string bytes;
  const std::string hex = request["bytes"];
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  // The plist starts after the first four bytes of the message, which are cut off before parsing.
  // A message that cannot be parsed gives a plain false in place of the icon state.
  const auto message = plist::read_plist(std::string_view(bytes).substr(4));
  return message ? *message->find("iconState") : plist::Value(false);
}

// The label is what stands between the first and the last underscore of the folder name:
// "x_post0_y" gives "post0", and a label with underscores of its own stays whole.
std::string folder_label(const json& snapshot_dir) {
  const std::string name = fs::path(snapshot_dir.get<std::string>()).filename().string();
  const auto first = name.find('_');
  return name.substr(first + 1, name.rfind('_') - first - 1);
}

// The plain successful commit, followed through the result, the journal file and the bytes the
// phone received.
TEST(CommitApply, WritesTheApprovedLayoutAndVerifiesItByReadingBack) {
  Writer writer(scenario_of(home_screen()));
  const auto result = writer.commit(writer.prepare(swapped(home_screen())));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["outcome"], "verified");
  // The first read-back already matches the target, so no second one is made.
  EXPECT_EQ((*result)["observations"].size(), 1u);
  EXPECT_EQ(folder_label((*result)["postSnapshot"]), "post0");
  EXPECT_EQ((*result)["differenceFromTarget"], json::array());
  // The phone answers nothing here and the wait runs out, yet the outcome is "verified": it rests
  // on the read-back, not on a reply.
  EXPECT_EQ((*result)["send"]["replyReceived"], false);
  EXPECT_EQ((*result)["send"]["replyWait"], "TimeoutError");

  EXPECT_EQ(writer.journal_states(),
            (std::vector<std::string>{"validating", "appLibraryListBuilt", "writing", "verifying",
                                      "verified"}));
  const json journal = writer.journals().at(0);
  EXPECT_EQ(journal["kind"], "arrangement");
  EXPECT_EQ(journal["consent"], kConsent);
  // The events stand in the order of the states above: 1 is the App Library list, 2 the start of
  // writing and 4 the final outcome.
  EXPECT_EQ(journal["events"][1]["appLibraryCount"], 1);
  EXPECT_EQ(journal["events"][2]["form"], "dict");
  EXPECT_EQ(journal["events"][4]["outcome"], "verified");
  EXPECT_EQ(fs::path((*result)["journal"].get<std::string>()).parent_path(),
            writer.data() / "devices" / store::make_device_ref(kTestUdid) / "journal");

  // The App Library list travels in the dictionary form, as the phone received it.
  const auto requests = writer.set_icon_state_requests();
  ASSERT_EQ(requests.size(), 1u);
  const plist::Value sent = sent_icon_state(requests[0]);
  // The App Library list is sent under "ignored" and names the one installed app that has no place
  // in the layout.
  EXPECT_EQ(*sent.find("ignored"), plist::Value(Array{"com.example.library"}));
  // One page gives one icon list; the dock is not counted among them.
  EXPECT_EQ(sent.find("iconLists")->as_array()->size(), 1u);
}

TEST(CommitApply, ALayoutWithFractionalDatesIsSentWithWholeSecondsAndVerified) {
  layout::IconState lists = home_screen();
  for (plist::Value& item : *lists[1].as_array()) {
    // Sent in whole seconds, 788918400.25 becomes 788918400. The phone then shows a date that
    // differs from the one in the computed target, and that must not count as a mismatch.
    item.as_dict()->set("iconModDate", plist::Date::from_seconds(788918400.25));
  }
  (*lists[1].as_array())[2].as_dict()->set("installedDate", plist::Date::from_seconds(788918400.5));
  Writer writer(scenario_of(lists));
  const auto result = writer.commit(writer.prepare(swapped(lists)));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["outcome"], "verified") << *result;
  // Judged against the layout as sent, a verified layout differs from it nowhere.
  EXPECT_EQ((*result)["differenceFromTarget"], json::array()) << *result;
}

// The outcomes that the phone's behaviour decides, each judged only by reading it back.
TEST(CommitApply, OutcomesFollowWhatThePhoneShowsAfterwards) {
  // [c, b, a] equals neither the baseline [a, b, c] nor the target [b, a, c], so reading it back
  // must give "mismatch" and not "unchanged".
  const layout::IconState other = layout::testing::layout(
      Array{app("com.example.dock", "Dock")},
      {Array{app("com.example.c", "C"), app("com.example.b", "B"), app("com.example.a", "A")}});
  // The three reads let through are the preview's, the commit's "preapply" read and post0. The
  // four read-backs after that fail.
  const json fail_reads_after_post0 = {
      {{"match", "springboard:getIconState"}, {"skip", 3}, {"action", "close"}}};
  const struct Case {
    const char* name;
    // Top-level scenario keys that are laid over the common scenario, each replacing a key of the
    // same name as a whole.
    json changes;
    const char* outcome;
    // A match ends the read-backs early: one stale read gives 2, post0 and post1. Without a match
    // all five attempts are made, post0 to post4, and failed ones count too.
    std::size_t observations;
    // Failed attempts do not erase an earlier reading: with post0 read and the next four failed,
    // the outcome is still "mismatch". Only when all five fail is it "outcomeUnknown".
    std::size_t failed_observations;
    const char* post_label;  // "" when no read-back succeeded
    // "replyWait" tells how a wait without a reply ended: "TimeoutError" when the time ran out,
    // "error" when the phone closed the connection first. It is absent when a reply came.
    json send;               // the keys of "send" besides "sentBytes"
  } cases[] = {
      {"stale first read",
       {{"set_icon_state", {{"stale_reads", 1}}}},
       "verified",
       2,
       0,
       "post1",
       {{"replyReceived", false}, {"replyWait", "TimeoutError"}}},
      {"ignored",
       {{"set_icon_state", {{"mode", "ignore"}}}},
       "unchanged",
       5,
       0,
       "post4",
       {{"replyReceived", false}, {"replyWait", "TimeoutError"}}},
      {"other layout",
       {{"set_icon_state",
         {{"mode", "other"}, {"layout", testing::scenario_value(plist::Value(other))}}}},
       "mismatch",
       5,
       0,
       "post4",
       {{"replyReceived", false}, {"replyWait", "TimeoutError"}}},
      {"reads fail after a mismatch",
       {{"set_icon_state",
         {{"mode", "other"}, {"layout", testing::scenario_value(plist::Value(other))}}},
        {"faults", fail_reads_after_post0}},
       "mismatch",
       5,
       4,
       "post0",
       {{"replyReceived", false}, {"replyWait", "TimeoutError"}}},
      {"unplugged once sent",
       {{"faults", {{{"match", "springboard:setIconState"}, {"action", "unplug"}}}}},
       "outcomeUnknown",
       5,
       5,
       "",
       {{"replyReceived", false}, {"replyWait", "TimeoutError"}}},
      {"connection closed after the request",
       {{"faults", {{{"match", "springboard:setIconState"}, {"action", "close"}}}}},
       "verified",
       1,
       0,
       "post0",
       {{"replyReceived", false}, {"replyWait", "error"}}},
      {"reply held",
       {{"set_icon_state_reply", {{"status", "ok"}}},
        {"faults", {{{"match", "springboard:setIconState"}, {"action", "silent"}}}}},
       "verified",
       1,
       0,
       "post0",
       {{"replyReceived", false}, {"replyWait", "TimeoutError"}}},
      {"reply",
       {{"set_icon_state_reply", {{"status", "ok"}}}},
       "verified",
       1,
       0,
       "post0",
       {{"replyReceived", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json scenario = scenario_of(home_screen());
    scenario.update(c.changes);
    // Each case gets a new phone and data folder, so journals().at(0) below is the journal of this
    // case.
    Writer writer(scenario);
    const auto result = writer.commit(writer.prepare(swapped(home_screen())));
    // Even "outcomeUnknown" arrives here as a result and not as an error, because the request went
    // out whole. A write that breaks off midway is an error instead.
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ((*result)["outcome"], c.outcome);

    const json& observations = (*result)["observations"];
    ASSERT_EQ(observations.size(), c.observations);
    std::size_t failed = 0;
    for (std::size_t n = 0; n < observations.size(); ++n) {
      // Attempts count from 0 without gaps, failed ones included.
      EXPECT_EQ(observations[n]["attempt"], n);
      if (observations[n].contains("error")) {
        ++failed;
        // A closed connection and an unplugged phone are reported under the same code.
        EXPECT_EQ(observations[n]["error"], "DISCONNECTED") << observations[n];
      } else {
        EXPECT_EQ(observations[n]["structural"].get<std::string>().size(), 64u);
        EXPECT_EQ(folder_label(observations[n]["snapshot"]), "post" + std::to_string(n));
      }
    }
    EXPECT_EQ(failed, c.failed_observations);

    // A copy, since the keys erased below must stay in the result, which is compared with the
    // journal further down.
    json send = (*result)["send"];
    EXPECT_GT(send["sentBytes"].get<std::size_t>(), 4u);
    send.erase("sentBytes");
    // The byte counts depend on how the messages are encoded, so they are only checked for being
    // plausible and then removed. "replyBytes" is there only when a reply came.
    if (send.contains("replyBytes")) {
      EXPECT_GT(send["replyBytes"].get<std::size_t>(), 0u);
      send.erase("replyBytes");
    }
    EXPECT_EQ(send, c.send);

    const json journal = writer.journals().at(0);
    const json& last = journal["events"].back();
    EXPECT_EQ(journal["state"], c.outcome);
    // Whatever the outcome, the event before the last is "verifying": the journal already says
    // that the request is out while the read-backs run.
    EXPECT_EQ(journal["events"][journal["events"].size() - 2]["state"], "verifying");
    // Without a single reading there is no snapshot to name and nothing to compare. The loop moves
    // on here, because the lookups below need those keys to exist.
    if (c.post_label[0] == '\0') {
      EXPECT_FALSE(result->contains("postSnapshot"));
      EXPECT_FALSE(result->contains("differenceFromTarget"));
      EXPECT_EQ(last["observations"], observations);
      continue;
    }
    // The snapshot reported is that of the last successful read-back: post1 after one stale read,
    // but post0 when all later reads fail.
    EXPECT_EQ(folder_label((*result)["postSnapshot"]), c.post_label);
    const json& differences = (*result)["differenceFromTarget"];
    EXPECT_LE(differences.size(), 50u);
    // Differences are listed for each outcome but "verified". "unchanged" has them too, as the
    // swapped pair is still in its old order.
    EXPECT_EQ(differences.empty(), std::string(c.outcome) == "verified") << differences;
    // The journal's last event repeats the result field by field, so the file alone tells how the
    // commit ended.
    for (const char* key :
         {"differenceFromTarget", "journal", "observations", "outcome", "postSnapshot", "send"}) {
      EXPECT_EQ(last[key], (*result)[key]) << key;
    }
  }
}

TEST(CommitApply, ANeverChangingPhoneListsAtMostFiftyDifferences) {
  // 66 apps at 24 to a page fill two pages and put 18 on the third.
  std::vector<Array> pages(3);
  for (int i = 0; i < 66; ++i) {
    pages[i / 24].push_back(app("com.example.app" + std::to_string(i), "App " + std::to_string(i)));
  }
  const auto lists = layout::testing::layout(Array{}, pages);
  json apps = json::array();
  for (int i = 0; i < 66; ++i)
    apps.push_back(installed({"com.example.app" + std::to_string(i)})[0]);
  // Every item moves one place on.
  json arrangement = arrangement_of(lists);
  // The pages are joined into one row, turned by one and cut up again. App 1 takes the first place
  // and App 0 goes to the last, slot 17 of the third page, so all 66 places differ from the
  // phone's.
  json all = json::array();
  for (const json& page : arrangement["pages"]) all.insert(all.end(), page.begin(), page.end());
  std::rotate(all.begin(), all.begin() + 1, all.end());
  for (std::size_t i = 0; i < all.size(); ++i) arrangement["pages"][i / 24][i % 24] = all[i];

  json scenario = scenario_of(lists, apps);
  // The phone keeps its old layout, so each of the 66 places is a difference and the limit of 50
  // takes effect.
  scenario["set_icon_state"] = {{"mode", "ignore"}};
  Writer writer(scenario);
  const auto result = writer.commit(writer.prepare(arrangement));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["outcome"], "unchanged");
  const json& differences = (*result)["differenceFromTarget"];
  ASSERT_EQ(differences.size(), 50u);
  // "before" is the target and "after" what the phone shows: the plan put App 1 first, but App 0
  // is still there. Container 1 is the first page, as 0 is the dock.
  EXPECT_EQ(differences[0],
            (json{{"after", "App 0"}, {"before", "App 1"}, {"container", 1}, {"index", 0}}));
}

// A layout large enough that the phone's socket cannot take the whole request while it
// does not read.
layout::IconState large_home_screen(json& apps) {
  // Eight full pages make 192 apps. `apps` is filled with the matching list of installed apps, so
  // that the checks before the send find each of them.
  std::vector<Array> pages(8);
  apps = json::array();
  for (int i = 0; i < 8 * 24; ++i) {
    const std::string id = "com.example.app" + std::to_string(i);
    plist::Value item = app(id, "App " + std::to_string(i));
    // 16 KiB of text in each of 192 items comes to 3 MiB, well over the 1 << 20 bytes the faults
    // name as "min_bytes". The id in front keeps the texts distinct.
    item.as_dict()->set("notes", id + std::string(16 * 1024, 'x'));
    pages[i / 24].push_back(std::move(item));
    apps.push_back(installed({id})[0]);
  }
  return layout::testing::layout(Array{}, pages);
}

// When the request breaks off midway, the commit cannot tell what the phone took in. It returns an
// error that says to read the phone, and the journal ends in "outcomeUnknown" rather than
// "failedBeforeWrite".
TEST(CommitApply, AWriteThatBreaksOffIsReportedAsOfUnknownOutcome) {
  const struct Case {
    const char* action;
    const char* code;
  } cases[] = {{"stall_mid_request", "TIMEOUT"}, {"drop_mid_request", "DISCONNECTED"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    json apps;
    const auto lists = large_home_screen(apps);
    json scenario = scenario_of(lists, apps);
    scenario["browse_chunk"] = 100;
    scenario["faults"] = {{{"match", "springboard:setIconState"},
                           {"action", c.action},
                           {"min_bytes", 1 << 20},
                           {"after_bytes", 1000}}};
    Writer writer(scenario, true);
    const auto result = writer.commit(writer.prepare(swapped(lists)));
    // The code of the underlying failure appears twice: inside the message and as "error" in the
    // journal's last event.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), base::make_error(base::ErrorCode::OutcomeUnknown,
                                               std::string("Write interrupted (") + c.code +
                                                   "); reconcile by reading"));
    EXPECT_EQ(writer.journal_states().back(), "outcomeUnknown");
    EXPECT_EQ(writer.journals().at(0)["events"].back()["error"], c.code);
  }
}

// The phone goes away between the commit's own read and the send. The read still succeeds, so the
// journal is open and the checks pass before the loss is noticed.
TEST(CommitApply, APhoneUnpluggedBeforeTheSendIsNotWritten) {
  json scenario = scenario_of(home_screen());
  // The preview's read is the first Browse, the commit's "preapply" read the second.
  scenario["faults"] = {
      {{"match", "installation_proxy:Browse"}, {"skip", 1}, {"action", "unplug"}}};
  Writer writer(scenario);
  const auto result = writer.commit(writer.prepare(swapped(home_screen())));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), base::make_error(base::ErrorCode::Disconnected,
                                             "No matching iPhone is connected by USB; nothing was "
                                             "written"));
  // "writing" is logged before the send looks for the phone, so it does not prove that bytes went
  // out. The "failedBeforeWrite" after it settles that none did.
  EXPECT_EQ(writer.journal_states(), (std::vector<std::string>{"validating", "appLibraryListBuilt",
                                                               "writing", "failedBeforeWrite"}));
  EXPECT_EQ(writer.journals().at(0)["events"].back()["error"], "DISCONNECTED");
  EXPECT_TRUE(writer.set_icon_state_requests().empty());
}

// A restore of a saved arrangement of the same items, rebuilt at commit on the fresh read.
planning::PreparedPlan restore_plan(const layout::IconState& saved, const layout::IconState& phone,
                                    planning::RestoreChoices choices = {}) {
  // The saved layout is written out as a snapshot because the plan carries only its path; the
  // commit loads it from there again.
  const fs::path source =
      snapshot::testing::write_fixture(snapshot::testing::reading_of(saved), "read");
  // Built with the same choices and an empty grid as the commit will use, so both arrive at the
  // same target fingerprint. `choices` is moved into the plan only afterwards.
  const auto target = planning::build_restore_target(saved, phone, choices, {});
  EXPECT_TRUE(target) << target.error().message;
  planning::Plan plan{store::make_device_ref(kTestUdid), "", layout::layout_digest_of_lists(phone),
                      target ? layout::layout_digest_of_lists(*target) : "",
                      planning::RestorePart{source.string(), std::move(choices), {}}};
  return {std::move(plan), std::string(kTestUdid), false};
}

// The same items as home_screen() in the order [c, a, b], so each app of page 1 has to move.
layout::IconState saved_home_screen() {
  return layout::testing::layout(
      Array{app("com.example.dock", "Dock")},
      {Array{app("com.example.c", "C"), app("com.example.a", "A"), app("com.example.b", "B")}});
}

// Four icons, [b, library, c, a], where the phone has three. The library app can take its saved
// place only if the choices name it as returned.
layout::IconState with_library_app() {
  return layout::testing::layout(
      Array{app("com.example.dock", "Dock")},
      {Array{app("com.example.b", "B"), app("com.example.library", "Library"),
             app("com.example.c", "C"), app("com.example.a", "A")}});
}

TEST(CommitApply, RestoresASavedSnapshotRebuiltOnTheFreshLayout) {
  {
    // The braces end this Writer, and with it its phone, data folder and limits, before the next
    // one sets up its own.
    Writer writer(scenario_of(home_screen()));
    const auto result = writer.commit(restore_plan(saved_home_screen(), home_screen()));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ((*result)["outcome"], "verified");
    EXPECT_EQ(writer.journals().at(0)["kind"], "restore");
  }
  // An app that is still installed comes back from the App Library to its saved place.
  Writer writer(scenario_of(home_screen()));
  planning::RestoreChoices choices;
  choices.returned = {"com.example.library"};
  const auto result =
      writer.commit(restore_plan(with_library_app(), home_screen(), std::move(choices)));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["outcome"], "verified") << *result;
}

// Every check before writing, for both kinds of plan: what the user is told, what the
// journal holds, and that nothing reached SpringBoard.
TEST(CommitApply, RefusesBeforeWritingWhenACheckFails) {
  using Prepare = std::function<planning::PreparedPlan(Writer&)>;
  // Makes a valid plan with a real preview and then alters it. The fingerprints are not computed
  // again, so `change` decides alone which check fails. It is captured by value, as the returned
  // function outlives this call.
  const auto arrangement = [](std::function<void(planning::PreparedPlan&)> change) -> Prepare {
    return [change](Writer& writer) {
      planning::PreparedPlan plan = writer.prepare(swapped(home_screen()));
      change(plan);
      return plan;
    };
  };
  // The same for a restore, which is built without reading the phone. The commit's read is then
  // the first Browse, and a missing app can simply be left out of the case's `apps`.
  const auto restore = [](std::function<void(planning::PreparedPlan&)> change) -> Prepare {
    return [change](Writer&) {
      planning::PreparedPlan plan = restore_plan(saved_home_screen(), home_screen());
      change(plan);
      return plan;
    };
  };
  // How far the journal gets tells the kinds of refusal apart: the commit's own end in
  // "failedBeforeWrite", errors passed on from the engine, builder or snapshot leave it at
  // "validating", and a plan refused at the start has no journal.
  const std::vector<std::string> validated = {"validating"};
  const std::vector<std::string> refused = {"validating", "failedBeforeWrite"};
  const std::vector<std::string> none;
  json not_installed = installed({"com.example.b", "com.example.c", "com.example.dock"});
  json not_installed_library =
      installed({"com.example.a", "com.example.b", "com.example.c", "com.example.dock"});
  // The preview's read is the first Browse; the commit's "preapply" read answers `apps`.
  const auto preapply_lists = [](json apps) {
    return json::array({{{"match", "installation_proxy:Browse"},
                         {"skip", 1},
                         {"action", "reply"},
                         {"reply", {{"CurrentList", std::move(apps)}, {"Status", "Complete"}}}}});
  };
  // The empty second page is what the arrangement report blocks; the swap on page 1 would be
  // accepted.
  json with_empty_page = swapped(home_screen());
  with_empty_page["pages"].push_back(json::array());
  json removing_a = swapped(home_screen());
  // After the swap the page is [b, a, c], so index 1 is app a. Its ref is still "1.0", because
  // refs follow the phone's layout, where a is the first item of list 1.
  removing_a["pages"][0].erase(1);
  removing_a["removed"] = {{{"ref", "1.0"}}};
  json unknown_ref = swapped(home_screen());
  // No list 9 exists, so the engine cannot resolve this ref.
  unknown_ref["pages"][0][0]["ref"] = "9.9";

  const struct Case {
    const char* name;
    Prepare prepare;
    base::AppError error;
    std::vector<std::string> journal;
    // Checked only when set; the cases without a "failedBeforeWrite" event leave it null.
    const char* reason = nullptr;
    json apps = all_installed();
    json faults = json::array();
  } cases[] = {
      {"phone layout changed",
       arrangement([](auto& p) { p.plan.baseline_fingerprint = std::string(64, '0'); }),
       base::make_error(base::ErrorCode::Conflict,
                        "Phone layout changed since the plan was made; nothing was written"),
       refused, "phone layout changed"},
      {"blocked changes", [&](Writer& writer) { return writer.prepare(with_empty_page); },
       base::make_error(base::ErrorCode::Unsupported,
                        "Plan contains unsupported changes; nothing was written"),
       refused, "blocked changes"},
      {"target mismatch",
       arrangement([](auto& p) { p.plan.target_fingerprint = std::string(64, '0'); }),
       base::make_error(base::ErrorCode::Conflict,
                        "Computed target differs from the approved plan; nothing was written"),
       refused, "target mismatch"},
      {"leaving app uninstalled since the preview",
       [&](Writer& writer) { return writer.prepare(removing_a); },
       base::make_error(base::ErrorCode::AppNotInstalled,
                        "An app leaving the Home Screen is not installed; nothing was written"),
       refused, "app library list", all_installed(), preapply_lists(not_installed)},
      // Saved [b, library, c], the phone at the preview [c, b] with the library app in the
      // App Library only; then the app is deleted and nothing else changes.
      {"restore: a returning app uninstalled since the preview",
       [](Writer&) {
         planning::RestoreChoices choices;
         choices.returned = {"com.example.library"};
         return restore_plan(with_library_app(), home_screen(), std::move(choices));
       },
       base::make_error(base::ErrorCode::RestoreRefused,
                        "An app returning to the Home Screen is not installed; nothing was "
                        "written"),
       refused, "app library list", not_installed_library},
      {"restore: untested choices not acknowledged", restore([](auto& p) {
         // An added app makes the report need an acknowledgement, and commit() passes none. This
         // check comes before the snapshot is loaded, so the outdated target fingerprint plays no
         // part.
         std::get<planning::RestorePart>(p.plan.part).choices.added = {"com.example.new"};
       }),
       base::make_error(base::ErrorCode::AuthRequired,
                        "Untested changes need explicit acknowledgement; nothing was written"),
       refused, "experimental not acknowledged"},
      {"restore: stored choices the builder refuses", restore([](auto& p) {
         // App a is still on the phone, so the builder refuses to leave it out.
         std::get<planning::RestorePart>(p.plan.part).choices.left_out = {"com.example.a"};
       }),
       base::make_error(base::ErrorCode::RestoreRefused,
                        "Only items no longer on the phone can be left out of a restore"),
       validated},
      {"restore: target mismatch",
       restore([](auto& p) { p.plan.target_fingerprint = std::string(64, '0'); }),
       base::make_error(base::ErrorCode::Conflict,
                        "Computed target differs from the approved plan; nothing was written"),
       refused, "target mismatch"},
      {"engine error passes through", arrangement([&](auto& p) {
         // The expected error below comes from calling the engine on the same input, so this case
         // checks that it is passed on unchanged, whatever its wording.
         std::get<planning::ArrangementPart>(p.plan.part).arrangement = unknown_ref;
       }),
       layout::arrange_layout(home_screen(), unknown_ref, nullptr).error(), validated},
      {"restore: saved snapshot altered", restore([](auto& p) {
         const fs::path source = std::get<planning::RestorePart>(p.plan.part).source_snapshot;
         // Opening the stream empties the file, and the temporary closes it at the end of the
         // statement. The commit therefore reads the changed bytes, whose hash no longer fits the
         // metadata.
         std::ofstream(source / "iconstate.raw.plist") << "changed";
       }),
       base::make_error(base::ErrorCode::SnapshotFailed,
                        "Snapshot raw file hash does not match its metadata"),
       validated},
      {"another phone's plan", arrangement([](auto& p) { p.plan.device_ref = "dev-000000000000"; }),
       base::make_error(base::ErrorCode::Conflict, "Plan was made for a different device"), none},
      {"wrong kind", arrangement([](auto& p) { p.plan.part = planning::UninstallPart{}; }),
       base::make_error(base::ErrorCode::Host, "Wrong plan kind"), none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json scenario = scenario_of(home_screen(), c.apps);
    scenario["faults"] = c.faults;
    Writer writer(scenario);
    const auto result = writer.commit(c.prepare(writer));
    ASSERT_FALSE(result) << *result;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(writer.journal_states(), c.journal);
    if (c.reason != nullptr) {
      // Event 0 is "validating", so the refusal and its reason are event 1.
      EXPECT_EQ(writer.journals().at(0)["events"][1]["reason"], c.reason);
    }
    EXPECT_TRUE(writer.set_icon_state_requests().empty());
  }
}

// Here the connection closes during the "preapply" read itself, so the commit stops before its
// journal is opened. In the unplugged case above that read still succeeded.
TEST(CommitApply, AFailedPreapplyReadLeavesNoJournal) {
  json scenario = scenario_of(home_screen());
  scenario["faults"] = {{{"match", "installation_proxy:Browse"}, {"skip", 1}, {"action", "close"}}};
  Writer writer(scenario);
  const auto result = writer.commit(writer.prepare(swapped(home_screen())));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, base::ErrorCode::Disconnected);
  EXPECT_TRUE(writer.journals().empty());
}

TEST(CommitApply, AJournalThatCannotBeWrittenBeforeTheSendEndsTheCommit) {
  // Three journal writes come before the send: "validating", "appLibraryListBuilt" and "writing".
  // Each of them is made to fail in turn.
  for (int failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE(failing);
    Writer writer(scenario_of(home_screen()));
    int writes = 0;
    const JournalFileWriter write = [&](const fs::path& path, std::string_view text) {
      // Only the chosen write fails; earlier ones reach the disk. The explicit base::Status gives
      // both returns the same type, which the lambda needs to deduce its own.
      if (++writes == failing)
        return base::Status(base::fail(base::ErrorCode::SnapshotFailed, "disk full"));
      return atomic_journal_file_writer()(path, text);
    };
    const auto result = writer.commit(writer.prepare(swapped(home_screen())), false, write);
    ASSERT_FALSE(result);
    // The writer's error comes back as it is, without the "; nothing was written" of the commit's
    // own refusals.
    EXPECT_EQ(result.error(), base::make_error(base::ErrorCode::SnapshotFailed, "disk full"));
    EXPECT_TRUE(writer.set_icon_state_requests().empty());
  }
}

}  // namespace
}  // namespace vt::writer
