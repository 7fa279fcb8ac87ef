// The uninstall writer against the simulated phone: the checks that stop a commit
// before anything is asked, then the requests and the read-back over each way the
// phone can answer, with real sockets and TLS.
#include "writer/commit_uninstall.hpp"

#include <gtest/gtest.h>

#include "../../tests/support/journal_files.hpp"
#include "../../tests/support/phone_sim.hpp"
#include "../../tests/support/temp_dir.hpp"
#include "base/utf8.hpp"
#include "device/busy_lock.hpp"
#include "device/time_limits.hpp"
#include "plist/read.hpp"
#include "snapshot/testing/snapshot_fixture.hpp"
#include "store/device_ref.hpp"

namespace vt::writer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using snapshot::testing::kTestUdid;
using namespace std::chrono_literals;

constexpr std::string_view kConsent = "Owner confirmed app deletion in the app's delete dialog";
const std::string kA = "com.example.a", kB = "com.example.b", kC = "com.example.c",
                  kD = "com.example.d";

json user_app(const std::string& id) {
  return {{"ApplicationType", "User"}, {"CFBundleIdentifier", id}, {"CFBundleName", "N " + id}};
}

json scenario_of(json apps = {user_app(kA), user_app(kB), user_app(kC), user_app(kD)}) {
  return {{"devices", {{{"udid", kTestUdid}, {"device_id", 3}, {"connection", "USB"}}}},
          {"icon_state", json::array({json::array(), json::array()})},
          {"apps", std::move(apps)}};
}

// Differs from the name the phone reports: the plan says "Name of com.example.a", user_app says "N
// com.example.a". Expected entries built with this show that the result takes its names from the
// plan.
std::string name_of(const std::string& id) {
  return "Name of " + id;
}

// The udid stays that of the simulated phone, so passing another `device_ref` gives a plan whose
// two identities disagree, which is the Conflict case. The baseline path is only a string that
// must come back as "fromSnapshot".
planning::PreparedPlan plan_of(std::vector<std::string> ids,
                               std::string device_ref = store::make_device_ref(kTestUdid)) {
  planning::UninstallPart part;
  for (const std::string& id : ids) part.apps.push_back({id, name_of(id)});
  return {planning::Plan{std::move(device_ref), "/baseline/snapshot", {}, {}, std::move(part)},
          std::string(kTestUdid)};
}

// The silent cases run out the request limit and the held-lock case runs out the lock wait. The
// request limit must still leave the simulated phone time to answer, or good requests would end as
// TIMEOUT.
device::TimeLimits short_limits() {
  device::TimeLimits limits;
  limits.uninstall_request = 500ms;
  limits.busy_lock_wait = 100ms;
  return limits;
}

// One phone and one data folder for a test.
class Writer {
 public:
  explicit Writer(const json& scenario) : phone_(scenario) {}

  base::Result<json> commit(planning::PreparedPlan plan,
                            const JournalFileWriter& write = atomic_journal_file_writer()) {
    return commit_uninstall_plan({std::move(plan), std::string(kConsent)}, write);
  }

  // The app of every Uninstall the phone received, in order.
  std::vector<std::string> uninstalled() const {
    // Reads the phone's own record and not the journal, so a request that was journalled but never
    // arrived is not counted.
    std::vector<std::string> out;
    for (const json& request : phone_.requests()) {
      if (request["request"] != "Uninstall") continue;
      std::string bytes;
      const std::string hex = request["bytes"];
      // Two hex digits make one byte, so "0a" becomes 10; the bound on i + 1 leaves out an odd
      // digit at the end.
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      // A four-byte length comes before the plist in each message, and the parser must start after
      // it.
      const auto message = plist::read_plist(std::string_view(bytes).substr(4));
      out.push_back(message->find("ApplicationIdentifier")->as_string()->str());
    }
    return out;
  }

  std::vector<json> journals() const { return testing::read_journals(data_.path(), kTestUdid); }
  std::vector<std::string> journal_states() const { return testing::journal_states(journals()); }

 private:
  // Members are built in this order and destroyed in reverse, so the short limits are set before
  // the folder and the phone exist and outlast both.
  device::ScopedTimeLimits limits_{short_limits()};
  testing::ScopedDataDir data_;
  testing::PhoneSim phone_;
};

JournalFileWriter failing_write(int which) {
  // The count is shared so that copies of the writer continue it, and so that the lambda, whose
  // captures are const, can still raise it.
  auto count = std::make_shared<int>(0);
  return [count, which](const fs::path& path, std::string_view text) -> base::Status {
    // Only call number `which` fails; the others go to the real writer. In a commit, 1 is the
    // write of "validating" and 2 that of the first "uninstalling".
    if (++*count == which)
      return base::fail(base::ErrorCode::SnapshotFailed, "Could not write a local file");
    return atomic_journal_file_writer()(path, text);
  };
}

// The cases fail at different steps, from the kind check to the write of "validating", yet must
// leave the same state: the lock free, no journal file and no Uninstall received.
TEST(CommitUninstall, StepsBeforeTheFirstEventEndTheCommitWithNothingAsked) {
  const base::AppError write_failed =
      base::make_error(base::ErrorCode::SnapshotFailed, "Could not write a local file");
  planning::PreparedPlan other_kind = plan_of({kA});
  // Only the part changes; the device still matches, so the kind alone can be the reason for the
  // refusal.
  other_kind.plan.part = planning::ArrangementPart{};
  const struct {
    const char* name;
    json faults;
    planning::PreparedPlan plan;
    bool hold_lock;
    JournalFileWriter write;
    base::AppError error;
  } cases[] = {
      {"busy lock taken", json::array(), plan_of({kA}), true, atomic_journal_file_writer(),
       base::make_error(base::ErrorCode::Busy,
                        "The iPhone is busy with another task. Try again in a moment.")},
      {"plan of another kind", json::array(), other_kind, false, atomic_journal_file_writer(),
       base::make_error(base::ErrorCode::Host, "Wrong plan kind")},
      {"another device's plan", json::array(),
       plan_of({kA}, store::make_device_ref("00008110-FFFFFFFFFFFFFFFF")), false,
       atomic_journal_file_writer(),
       base::make_error(base::ErrorCode::Conflict, "Plan was made for a different device")},
      {"preuninstall capture fails",
       {{{"match", "springboard:getIconState"}, {"action", "close"}}},
       plan_of({kA}),
       false,
       atomic_journal_file_writer(),
       base::make_error(base::ErrorCode::Disconnected, "The connection to the iPhone dropped")},
      {"validating unwritable", json::array(), plan_of({kA}), false, failing_write(1),
       write_failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json scenario = scenario_of();
    scenario["faults"] = c.faults;
    Writer writer(scenario);
    // With `hold_lock` the test itself holds the busy lock, so the commit waits out its 100 ms and
    // fails with Busy; otherwise `held` is empty.
    auto held = c.hold_lock ? device::try_acquire_device_lock() : std::nullopt;
    const auto result = writer.commit(c.plan, c.write);
    // Released before the check below, which takes the same lock and would otherwise fail on the
    // test's own hold.
    held.reset();
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(device::try_acquire_device_lock().has_value()) << "the busy lock is free";
    // Holds even for the two failures that come after open_journal, since the journal reaches the
    // disk only with its first event.
    EXPECT_EQ(writer.journals(), std::vector<json>());
    EXPECT_EQ(writer.uninstalled(), std::vector<std::string>());
  }
}

// Entries are compared as whole objects, so a field not given in `extra`, such as "error" on an
// app that was answered, fails the test if it turns up.
json final_entry(const std::string& id, const char* status, json extra = json::object()) {
  extra["bundleId"] = id;
  extra["name"] = name_of(id);
  extra["status"] = status;
  return extra;
}

// The "app" key limits the fault to one app: with A and B planned, a fault on A leaves B's request
// to be answered normally.
json fault_on(const std::string& id, json fields) {
  fields["match"] = "installation_proxy:Uninstall";
  fields["app"] = id;
  return fields;
}

// The second Browse, the read after the requests, answers `apps` whole.
json reread_answers(json apps) {
  // The skip lets the inventory read before the requests through. Without it the planned apps,
  // absent from these lists, would never be asked for.
  return {{"match", "installation_proxy:Browse"},
          {"skip", 1},
          {"action", "reply"},
          {"reply", {{"CurrentList", std::move(apps)}, {"Status", "Complete"}}}};
}

// Each case runs a full commit and compares the result, the requests received and the journal. The
// answer to a request does not settle an app: a refused app absent from the second list ends
// "deleted", and one reported complete but still listed ends "stillInstalled".
TEST(CommitUninstall, RequestsAreSettledByTheAppListReadAfterThem) {
  const std::string prefix = "installation proxy operation failed: ";
  std::string long_description;
  // The two characters take two and three bytes, so 120 pairs are 240 code points in 600 bytes,
  // and a cut counted in bytes would fall elsewhere.
  for (int i = 0; i < 120; ++i) long_description += "\xc3\xa9\xe2\x82\xac";  // é€
  // The limit of 200 code points includes the prefix. That is 37 ASCII characters, so its size()
  // is also its code point count, and 163 remain for the description: 81 pairs and one more
  // two-byte character.
  const std::string cut_message =
      prefix + std::string(base::first_code_points(long_description, 200 - prefix.size()));
  const json timeout = {{"error", "TIMEOUT"}};
  const json unplugged = {{"error", "DISCONNECTED"}};
  const json requested = {{"status", "requested"}};
  const json refused = {{"action", "error"}, {"error", "APIInternalError"}, {"description", "No"}};
  // `apps` is an array and must come in plan order, while `requested` is an object keyed by bundle
  // id and shows no order. `asked` can be shorter than `states`, because the event is written
  // before the request is sent: in the unplugged case C has an event but its request never
  // arrives.
  const struct Case {
    const char* name;
    json changes;
    std::vector<std::string> plan;
    std::vector<std::string> asked;
    json requested;  // the "verifying" event's
    json apps;
    const char* outcome;
    std::vector<std::string> states;  // between "validating" and "verifying"
    // False only for the unplugged case; when just the app list fails or is incomplete, the result
    // still names a snapshot.
    bool post_snapshot = true;
    const char* read_error = "DISCONNECTED";  // of "outcomeUnknown", when the read failed
  } cases[] = {
      {"two deleted",
       json::object(),
       {kB, kA},
       {kB, kA},
       {{kA, requested}, {kB, requested}},
       {final_entry(kB, "deleted"), final_entry(kA, "deleted")},
       "verified",
       {"uninstalling", "uninstalling"}},
      {"complete but kept",
       {{"uninstall", {{kA, "complete_kept"}}}},
       {kA, kB},
       {kA, kB},
       {{kA, requested}, {kB, requested}},
       {final_entry(kA, "stillInstalled"), final_entry(kB, "deleted")},
       "partial",
       {"uninstalling", "uninstalling"}},
      {"a refused app gone from the read, and the next app asked all the same",
       {{"faults", {fault_on(kA, refused), reread_answers({user_app(kC), user_app(kD)})}}},
       {kA, kB},
       {kA, kB},
       {{kA, {{"message", prefix + "No"}, {"status", "refused"}}}, {kB, requested}},
       {final_entry(kA, "deleted", {{"message", prefix + "No"}}), final_entry(kB, "deleted")},
       "verified",
       {"uninstalling", "uninstalling"}},
      {"a long refusal, still installed",
       {{"faults",
         {fault_on(kA, {{"action", "error"},
                        {"error", "APIInternalError"},
                        {"description", long_description}})}}},
       {kA},
       {kA},
       {{kA, {{"message", cut_message}, {"status", "refused"}}}},
       {final_entry(kA, "stillInstalled", {{"message", cut_message}})},
       "partial",
       {"uninstalling"}},
      {"the first app silent past its limit",
       {{"faults", {fault_on(kA, {{"action", "silent"}})}}},
       {kA, kB, kC},
       {kA},
       {{kA, {{"error", "TIMEOUT"}, {"status", "unknown"}}},
        {kB, {{"reason", "TIMEOUT"}, {"status", "notAttempted"}}},
        {kC, {{"reason", "TIMEOUT"}, {"status", "notAttempted"}}}},
       {final_entry(kA, "stillInstalled", timeout),
        final_entry(kB, "notAttempted", {{"reason", "TIMEOUT"}}),
        final_entry(kC, "notAttempted", {{"reason", "TIMEOUT"}})},
       "partial",
       {"uninstalling"}},
      {"deleted without an answer",
       {{"uninstall", {{kA, "silent_deleting"}}}},
       {kA, kB},
       {kA},
       {{kA, {{"error", "TIMEOUT"}, {"status", "unknown"}}},
        {kB, {{"reason", "TIMEOUT"}, {"status", "notAttempted"}}}},
       {final_entry(kA, "deleted", timeout),
        final_entry(kB, "notAttempted", {{"reason", "TIMEOUT"}})},
       "partial",
       {"uninstalling"}},
      {"unplugged after the second of four",
       {{"faults", {fault_on(kB, {{"action", "unplug"}})}}},
       {kA, kB, kC, kD},
       {kA, kB},
       {{kA, requested},
        {kB, requested},
        {kC, {{"error", "DISCONNECTED"}, {"status", "unknown"}}},
        {kD, {{"reason", "DISCONNECTED"}, {"status", "notAttempted"}}}},
       {final_entry(kA, "unknown"), final_entry(kB, "unknown"),
        final_entry(kC, "unknown", unplugged),
        final_entry(kD, "notAttempted", {{"reason", "DISCONNECTED"}})},
       "outcomeUnknown",
       {"uninstalling", "uninstalling", "uninstalling"},
       false},
      {"the read after the requests fails",
       {{"faults", {{{"match", "installation_proxy:Browse"}, {"skip", 1}, {"action", "close"}}}}},
       {kA, kB},
       {kA, kB},
       {{kA, requested}, {kB, requested}},
       {final_entry(kA, "unknown"), final_entry(kB, "unknown")},
       "outcomeUnknown",
       {"uninstalling", "uninstalling"}},
      // A phone always lists the apps nobody asked to delete: a read without them broke off.
      {"the read after the requests lists no app",
       {{"faults", {reread_answers(json::array())}}},
       {kA, kB},
       {kA, kB},
       {{kA, requested}, {kB, requested}},
       {final_entry(kA, "unknown"), final_entry(kB, "unknown")},
       "outcomeUnknown",
       {"uninstalling", "uninstalling"},
       true,
       "INCOMPLETE_READ"},
      {"the read after the requests lacks one app not asked for",
       {{"faults", {reread_answers({user_app(kC)})}}},
       {kA, kB},
       {kA, kB},
       {{kA, requested}, {kB, requested}},
       {final_entry(kA, "unknown"), final_entry(kB, "unknown")},
       "outcomeUnknown",
       {"uninstalling", "uninstalling"},
       true,
       "INCOMPLETE_READ"},
      {"the read after the requests ends short of its total",
       {{"faults",
         {{{"match", "installation_proxy:Browse"},
           {"skip", 1},
           {"action", "reply"},
           {"reply",
            {{"CurrentList", {user_app(kC), user_app(kD)}},
             {"Status", "Complete"},
             {"Total", 3}}}}}}},
       {kA, kB},
       {kA, kB},
       {{kA, requested}, {kB, requested}},
       {final_entry(kA, "unknown"), final_entry(kB, "unknown")},
       "outcomeUnknown",
       {"uninstalling", "uninstalling"},
       true,
       "INCOMPLETE_READ"},
      {"the read after the requests lacks every app not asked for",
       {{"faults", {reread_answers({user_app("com.example.other")})}}},
       {kA, kB},
       {kA, kB},
       {{kA, requested}, {kB, requested}},
       {final_entry(kA, "unknown"), final_entry(kB, "unknown")},
       "outcomeUnknown",
       {"uninstalling", "uninstalling"},
       true,
       "INCOMPLETE_READ"},
      {"apps gone or not the user's are not asked for",
       {{"apps",
         {user_app(kA),
          {{"ApplicationType", "System"}, {"CFBundleIdentifier", kB}},
          {{"CFBundleIdentifier", kC}}}}},
       {kD, kB, kC, kA},
       {kA},
       {{kA, requested},
        {kB, {{"status", "notEligible"}}},
        {kC, {{"status", "notEligible"}}},
        {kD, {{"status", "notInstalled"}}}},
       {final_entry(kD, "notInstalled"), final_entry(kB, "notEligible"),
        final_entry(kC, "notEligible"), final_entry(kA, "deleted")},
       "partial",
       {"uninstalling"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json scenario = scenario_of();
    // Replaces whole top-level keys without merging them: a case that gives "apps" drops all four
    // default apps.
    scenario.update(c.changes);
    Writer writer(scenario);
    const auto result = writer.commit(plan_of(c.plan));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ((*result)["apps"], c.apps);
    EXPECT_EQ((*result)["outcome"], c.outcome);
    EXPECT_EQ(writer.uninstalled(), c.asked);
    EXPECT_TRUE(device::try_acquire_device_lock().has_value()) << "the busy lock is free";

    std::vector<std::string> states = {"validating"};
    states.insert(states.end(), c.states.begin(), c.states.end());
    states.push_back("verifying");
    const bool unread = std::string_view(c.outcome) == "outcomeUnknown";
    // A failed read logs its own "outcomeUnknown" with the error, ahead of the closing event of
    // the same name, so the state appears twice.
    if (unread) states.push_back("outcomeUnknown");
    states.push_back(c.outcome);
    EXPECT_EQ(writer.journal_states(), states);
    const json journal = writer.journals().at(0);
    EXPECT_EQ(journal["kind"], "uninstall");
    EXPECT_EQ(journal["consent"], kConsent);
    EXPECT_EQ(journal["state"], c.outcome);
    const json& events = journal["events"];
    EXPECT_EQ(events[0]["fromSnapshot"], "/baseline/snapshot");
    // Event 0 is "validating", so the requests start at 1. Only apps that reached the phone are
    // compared; C's event in the unplugged case is covered by the states alone.
    for (std::size_t i = 0; i < c.asked.size(); ++i)
      EXPECT_EQ(events[1 + i]["bundleId"], c.asked[i]);
    const json& verifying = events[1 + c.states.size()];
    EXPECT_EQ(verifying["requested"], c.requested);
    if (unread) {
      // The closing event is last, so the read error is in the one before it: index 4 of 6 events
      // when two requests were journalled.
      EXPECT_EQ(events[events.size() - 2]["error"], c.read_error);
    }
    EXPECT_EQ(events.back()["apps"], c.apps);
    EXPECT_EQ(events.back()["postSnapshot"], (*result)["postSnapshot"]);
    EXPECT_EQ((*result)["postSnapshot"].is_string(), c.post_snapshot);
    if (c.post_snapshot) {
      EXPECT_NE((*result)["postSnapshot"].get<std::string>().find("_postuninstall_"),
                std::string::npos);
    }
  }
}

TEST(CommitUninstall, AnAppListBeforeTheRequestsThatCannotBeBelievedAsksNothing) {
  const json first_browse_answers = {
      {"match", "installation_proxy:Browse"},
      {"times", 1},
      {"action", "reply"},
      {"reply", {{"CurrentList", json::array()}, {"Status", "Complete"}}}};
  json unrelated = first_browse_answers;
  // The list still ends as "Complete", so only its content can give it away. `unrelated` is a
  // copy, which leaves the empty list of the first case as it was.
  unrelated["reply"]["CurrentList"] = {user_app("com.example.other")};
  // An empty list is refused even with the default layout, which names no app. The second case
  // needs A on the Home Screen, so that the list can be seen to hold none of the layout's apps.
  const struct {
    const char* name;
    json changes;
  } cases[] = {
      {"no app at all", {{"faults", {first_browse_answers}}}},
      {"none of the Home Screen's apps",
       {{"faults", {unrelated}},
        {"icon_state", {json::array(), {{{"bundleIdentifier", kA}, {"displayName", "A"}}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json scenario = scenario_of();
    scenario.update(c.changes);
    Writer writer(scenario);
    const auto result = writer.commit(plan_of({kA, kB}));
    ASSERT_FALSE(result.has_value()) << *result;
    // The words after the semicolon are added by commit_uninstall_plan; the code and the rest of
    // the message come from the check of the list.
    EXPECT_EQ(result.error(),
              base::make_error(base::ErrorCode::IncompleteRead,
                               "Could not read the installed apps; nothing was deleted"));
    EXPECT_EQ(writer.uninstalled(), std::vector<std::string>());
    // Here the session was already open, so unlike the earlier failures this one leaves a journal,
    // closed by fail_before_write.
    EXPECT_EQ(writer.journal_states(),
              (std::vector<std::string>{"validating", "failedBeforeWrite"}));
    EXPECT_TRUE(device::try_acquire_device_lock().has_value()) << "the busy lock is free";
  }
}

TEST(CommitUninstall, AnUnwritableRequestEventStillSendsTheRequest) {
  Writer writer(scenario_of());
  // Write 1, "validating", must succeed for the session to open. Write 2 is the "uninstalling"
  // event, whose failure the best-effort append does not pass on, so A is still asked for.
  const auto result = writer.commit(plan_of({kA}), failing_write(2));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(writer.uninstalled(), std::vector<std::string>{kA});
  EXPECT_EQ((*result)["outcome"], "verified");
  // The next write that succeeds carries the missed event too.
  EXPECT_EQ(writer.journal_states(),
            (std::vector<std::string>{"validating", "uninstalling", "verifying", "verified"}));
}

}  // namespace
}  // namespace vt::writer
