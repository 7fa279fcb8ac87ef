/*
 * Runs the registered commands through a real Dispatcher and task pool, with a fake host and a
 * recording event sink in place of the system. Harness wires these together, and its call()
 * returns both the answer and whether it was already there when the dispatcher returned, which is
 * how the tests tell Sync commands apart.
 */
#include "app/prereq_commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "../../tests/support/promise_responder.hpp"
#include "app/app_state.hpp"
#include "app/dispatcher.hpp"

namespace vt::app {
namespace {

using nlohmann::json;

// Gives fixed results, among them one failure, so that both the success and the error path of the
// commands are exercised. Opened links are kept in links instead of reaching a browser.
class FakeHost : public HostSoftware {
 public:
  HostSystem system() const override { return HostSystem::Windows; }
  base::Result<SoftwareStatus> software_status() override { return SoftwareStatus::NotStarted; }
  base::Status open_apple_devices() override {
    return base::fail(base::ErrorCode::Host, "Could not open Apple Devices");
  }
  base::Status install_apple_devices(const PercentSink& on_percent) override {
    for (int p : {3, 50, 100}) on_percent(p);
    return base::ok();
  }
  base::Status open_url_in_browser(const std::string& url) override {
    links.push_back(url);
    return base::ok();
  }
  base::Status open_store_page() override { return base::ok(); }
  std::vector<std::string> links;
};

// Handlers of Task commands may emit from a pool thread, hence the lock around the list.
class RecordingEvents : public EventSink {
 public:
  void emit(std::string_view event, json payload) override {
    std::lock_guard lock(mutex);
    events.push_back({{std::string(event), std::move(payload)}});
  }
  std::mutex mutex;
  std::vector<json> events;
};

// Member order matters: the dispatcher is built last, from the host, state, events and pool above
// it, and is destroyed first, before anything it refers to.
struct Harness {
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  AppState state;
  RecordingEvents events;
  base::TaskPool pool{2};
  Dispatcher dispatcher{table(), {state, events}, pool};

  // Called while the dispatcher member is being initialised, so it may use only members declared
  // earlier; it needs just host.
  std::vector<Command> table() {
    std::vector<Command> commands;
    add_prereq_commands(commands, host);
    return commands;
  }

  // The answer, and whether it was there as soon as the dispatcher returned.
  std::pair<json, bool> call(std::string name, json args = json::object()) {
    auto responder = std::make_shared<testing::PromiseResponder>();
    dispatcher.handle({std::move(name), std::move(args), responder});
    // Must be read before get(), which waits for the answer and would make every command look
    // immediate. For a Task command the value depends on timing, so only the Sync test checks it.
    const bool at_once = responder->answered();
    return {responder->answer.get(), at_once};
  }
};

TEST(PrereqCommands, AnswerWithTheHostsResults) {
  Harness h;
  EXPECT_EQ(h.call("apple_software_status").first,
            json({{"ok", {{"state", "notStarted"}, {"system", "windows"}}}}));
  EXPECT_EQ(h.call("open_apple_devices").first,
            json({{"err", {{"code", "HOST"}, {"message", "Could not open Apple Devices"}}}}));
}

TEST(PrereqCommands, InstallSendsItsProgressAsEvents) {
  Harness h;
  EXPECT_EQ(h.call("install_apple_devices").first, json({{"ok", nullptr}}));
  // The handler emits its events before it returns, so all three are recorded, in order, once
  // call() has the answer.
  EXPECT_EQ(h.events.events, (std::vector<json>{{{"apple-install-progress", 3}},
                                                {{"apple-install-progress", 50}},
                                                {{"apple-install-progress", 100}}}));
}

TEST(PrereqCommands, StoreAndSitePagesAnswerSynchronously) {
  Harness h;
  EXPECT_EQ(h.call("open_apple_devices_store"), std::pair(json({{"ok", nullptr}}), true));
  EXPECT_EQ(h.call("open_site_page", {{"page", "privacy"}}),
            std::pair(json({{"ok", nullptr}}), true));
  // Keys are case-sensitive: "Privacy" is refused, and the single entry in links below shows that
  // nothing was opened for it.
  EXPECT_EQ(h.call("open_site_page", {{"page", "Privacy"}}),
            std::pair(json({{"err", {{"code", "HOST"}, {"message", "Unknown page"}}}}), true));
  EXPECT_EQ(h.host->links, std::vector<std::string>{"https://vellumtide.app/privacy/"});
}

}  // namespace
}  // namespace vt::app
