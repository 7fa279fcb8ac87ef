/*
 * Runs the dispatcher with a recording responder and stub commands added to the real command
 * table. Harness::call sends one call through a fresh Dispatcher, waits for the answer and checks
 * that there was exactly one delivery, so every test using it checks that as well. The stubs count
 * their runs in body_runs, which shows whether a call was refused before its body or failed inside
 * it. The last tests check the real table's gates by command name and the responder by itself.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <stdexcept>

#include "app/app_state.hpp"
#include "app/command_table.hpp"

namespace vt::app {
namespace {

using nlohmann::json;

// Hands the answer to the test through a promise, so a test can wait for a task on another thread.
// A promise takes one value only: a second delivery would throw from set_value, after deliveries
// has already counted it.
class RecordingResponder : public Responder {
 public:
  std::future<std::pair<bool, json>> answer() { return promise_.get_future(); }
  int deliveries = 0;

 protected:
  void deliver(bool ok, std::string value) override {
    ++deliveries;
    promise_.set_value({ok, json::parse(value)});
  }

 private:
  std::promise<std::pair<bool, json>> promise_;
};

// CommandEnv holds a reference to a sink, so one must exist; what is emitted is dropped.
class NullEvents : public EventSink {
 public:
  void emit(std::string_view, json) override {}
};

// Members are destroyed in reverse order, so the pool goes before the state and events its tasks
// refer to.
struct Harness {
  AppState state;
  NullEvents events;
  base::TaskPool pool{4};
  int body_runs = 0;

  std::vector<Command> table() {
    auto echo = [this](CommandEnv&, const CommandArgs& args) -> base::Result<json> {
      ++body_runs;
      return json::array({args.string("udid"), args.boolean("remember"), args.strings("bundleIds"),
                          args.value("arrangement")});
    };
    auto failing = [this](CommandEnv&, const CommandArgs&) -> base::Result<json> {
      ++body_runs;
      return base::fail(base::ErrorCode::Busy,
                        "The iPhone is busy with another task. Try again in a moment.");
    };
    auto throwing_std = [this](CommandEnv&, const CommandArgs&) -> base::Result<json> {
      ++body_runs;
      throw std::runtime_error("body bug");
    };
    auto throwing_other = [this](CommandEnv&, const CommandArgs&) -> base::Result<json> {
      ++body_runs;
      // An int is not a std::exception, so this is answered only if the dispatcher catches
      // everything.
      throw 42;
    };
    std::vector<Command> commands = command_table();
    const std::vector<ArgSpec> args = {{"udid", ArgType::String},
                                       {"remember", ArgType::Boolean},
                                       {"bundleIds", ArgType::StringArray},
                                       {"arrangement", ArgType::AnyValue}};
    commands.push_back({"sync_echo", CommandMode::Sync, args, echo});
    commands.push_back({"task_echo", CommandMode::Task, args, echo});
    commands.push_back({"task_fail", CommandMode::Task, {}, failing});
    commands.push_back({"gated_echo", CommandMode::Task, args, echo, Gate::Session});
    commands.push_back({"write_gated_echo", CommandMode::Task, args, echo, Gate::Write});
    commands.push_back({"sync_throw_std", CommandMode::Sync, {}, throwing_std});
    commands.push_back({"sync_throw_other", CommandMode::Sync, {}, throwing_other});
    commands.push_back({"task_throw_std", CommandMode::Task, {}, throwing_std});
    commands.push_back({"task_throw_other", CommandMode::Task, {}, throwing_other});
    return commands;
  }

  std::pair<bool, json> call(const std::string& name, std::variant<json, BytesPayload> payload) {
    // Lives only for this call: a task carries copies of its command and env.
    Dispatcher dispatcher(table(), CommandEnv{state, events}, pool);
    auto responder = std::make_shared<RecordingResponder>();
    auto answer = responder->answer();
    dispatcher.handle({name, std::move(payload), responder});
    // Blocks until deliver sets the value. The task changes body_runs and deliveries before that,
    // so reading them afterwards does not race with it.
    auto result = answer.get();
    EXPECT_EQ(responder->deliveries, 1);
    return result;
  }
};

// Valid for the echo stubs: null passes as AnyValue, and the undeclared extra key is ignored.
const json kGood = {{"udid", "abc"},
                    {"remember", true},
                    {"bundleIds", {"a", "b"}},
                    {"arrangement", nullptr},
                    {"extra", 1}};

TEST(Dispatcher, AnswersSyncAndTaskCommandsWithTheirBodies) {
  Harness h;
  const json expected = json::array({"abc", true, {"a", "b"}, nullptr});
  for (const std::string name : {"sync_echo", "task_echo"}) {
    EXPECT_EQ(h.call(name, kGood), std::make_pair(true, expected));
  }
  // The literal must equal VT_VERSION, so a version change has to be made here too.
  EXPECT_EQ(h.call("app_version", json::object()), std::make_pair(true, json("0.1.7")));
  // app_version declares no arguments, so the payload is never looked at and even raw bytes
  // succeed.
  EXPECT_EQ(h.call("app_version", BytesPayload{1, 2}), std::make_pair(true, json("0.1.7")));
  EXPECT_EQ(h.call("task_fail", json::object()),
            std::make_pair(false, json{{"code", "BUSY"},
                                       {"message",
                                        "The iPhone is busy with another task. Try "
                                        "again in a moment."}}));
}

TEST(Dispatcher, ABodyThatThrowsAnythingIsAnsweredHost) {
  Harness h;
  const json host = {{"code", "HOST"}, {"message", "The command failed unexpectedly"}};
  for (const std::string name :
       {"sync_throw_std", "sync_throw_other", "task_throw_std", "task_throw_other"}) {
    EXPECT_EQ(h.call(name, json::object()), std::make_pair(false, host)) << name;
  }
  // One run per name: the answers came from bodies that threw, not from an earlier rejection.
  EXPECT_EQ(h.body_runs, 4);
}

TEST(Dispatcher, RejectsBeforeTheBodyRuns) {
  // Takes the valid arguments with one key replaced, so a case can fail for that key alone.
  const auto with = [](const char* key, json value) {
    json args = kGood;
    args[key] = std::move(value);
    return args;
  };
  json missing = kGood;
  missing.erase("remember");
  // With several faults the first declared argument is reported, so an empty object names udid.
  const struct {
    std::string name;
    std::variant<json, BytesPayload> payload;
    std::string text;
  } cases[] = {
      {"App_version", json::object(), "Command App_version not found"},
      {"device_teleport", json::object(), "Command device_teleport not found"},
      {"task_echo", missing,
       "invalid args `remember` for command `task_echo`: command task_echo missing required key "
       "remember"},
      {"task_echo", json::object(),
       "invalid args `udid` for command `task_echo`: command task_echo missing required key udid"},
      {"sync_echo", with("udid", 5),
       "invalid args `udid` for command `sync_echo`: invalid type: integer `5`, expected a string"},
      {"task_echo", with("remember", nullptr),
       "invalid args `remember` for command `task_echo`: invalid type: null, expected a boolean"},
      {"task_echo", with("remember", "yes"),
       "invalid args `remember` for command `task_echo`: invalid type: string \"yes\", expected a "
       "boolean"},
      // What a rejection quotes of the page's text is cut short.
      {std::string(100'000, 'c'), json::object(),
       "Command " + std::string(200, 'c') + "\u2026 not found"},
      {"task_echo", with("remember", std::string(100'000, 'y')),
       "invalid args `remember` for command `task_echo`: invalid type: string \"" +
           std::string(200, 'y') + "\u2026\", expected a boolean"},
      {"task_echo", with("bundleIds", json::array({"a", 1.5})),
       "invalid args `bundleIds` for command `task_echo`: invalid type: floating point `1.5`, "
       "expected a string"},
      {"task_echo", with("bundleIds", json::object()),
       "invalid args `bundleIds` for command `task_echo`: invalid type: map, expected a sequence"},
      {"task_echo", BytesPayload{1},
       "invalid args `udid` for command `task_echo`: command task_echo expected a value for key "
       "udid but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    // A fresh harness per case starts body_runs at zero, so a body that ran is pinned to its own
    // case.
    Harness h;
    EXPECT_EQ(h.call(c.name, c.payload), std::make_pair(false, json(c.text)));
    EXPECT_EQ(h.body_runs, 0) << c.text;
  }
}

// Arguments are decoded first; then the session gate answers for the body. Without a
// configured account the gate refuses, so the body never runs.
TEST(Dispatcher, TheSessionGateRunsAfterDecodingAndBeforeTheBody) {
  ::unsetenv("VT_ACCOUNT_URL");
  ::unsetenv("VT_ACCOUNT_KEY");
  // Constructed after the variables are cleared, since building AppState creates the account
  // client.
  Harness h;
  json missing = kGood;
  missing.erase("udid");
  // The write gate's probe comes after the session gate, so its refusal is the same.
  for (const std::string name : {"gated_echo", "write_gated_echo"}) {
    // The missing udid is reported rather than the sign-in failure, which shows that decoding
    // comes before the gate.
    EXPECT_EQ(h.call(name, missing),
              std::make_pair(false, json("invalid args `udid` for command `" + name +
                                         "`: command " + name + " missing required key udid")));
    EXPECT_EQ(h.call(name, kGood),
              std::make_pair(false, json{{"code", "AUTH_NOT_CONFIGURED"},
                                         {"message", "Sign-in is not configured on this PC yet"}}));
  }
  EXPECT_EQ(h.body_runs, 0);
}

// Every command that reaches the phone, a snapshot or the data service is gated, and
// every prepare passes the write gate on the phone its "udid" names.
TEST(CommandTable, DeviceAndCompatibilityCommandsPassTheSessionGate) {
  for (const Command& command : command_table()) {
    const bool device = command.name.starts_with("device_") || command.name.starts_with("compat_");
    // An equality, so it fails both ways: for a device_ or compat_ command without a gate, and for
    // any other command with one.
    EXPECT_EQ(command.gate != Gate::None, device) << command.name;
    const bool prepare = command.name.starts_with("device_prepare_");
    EXPECT_EQ(command.gate == Gate::Write, prepare) << command.name;
    if (prepare) {
      const auto udid = std::find_if(command.args.begin(), command.args.end(),
                                     [](const ArgSpec& arg) { return arg.key == "udid"; });
      // ASSERT stops the test here, since the next line dereferences the iterator.
      ASSERT_NE(udid, command.args.end()) << command.name;
      // The write gate reads udid as a string, so another type would throw there.
      EXPECT_EQ(udid->type, ArgType::String) << command.name;
    }
  }
}

TEST(Responder, OnlyTheFirstAnswerIsDelivered) {
  RecordingResponder responder;
  auto answer = responder.answer();
  responder.resolve(1);
  // Mixes a rejection with a second result, because both kinds of answer go through the same flag.
  responder.reject("late");
  responder.resolve(2);
  EXPECT_EQ(answer.get(), std::make_pair(true, json(1)));
  EXPECT_EQ(responder.deliveries, 1);
}

}  // namespace
}  // namespace vt::app
