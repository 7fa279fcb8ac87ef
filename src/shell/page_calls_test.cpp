/*
 * Runs the page's call rules without a web view: a test sends JSON text through receive and waits
 * on the answer its responder was given. PageCalls itself answers the refusals and the
 * subscription calls, while app_version with the right key goes on to the dispatcher the fixture
 * builds. Subscriptions stay in the fixture's PageCalls, so the ids a test expects follow from the
 * order of its own calls.
 */
#include "shell/page_calls.hpp"

#include <gtest/gtest.h>

#include "../../tests/support/promise_responder.hpp"
#include "app/app_state.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/host_software.hpp"

namespace vt::shell {
namespace {

using nlohmann::json;

class NoEvents : public app::EventSink {
 public:
  void emit(std::string_view, json) override {}
};

class PageCallsTest : public ::testing::Test {
 protected:
  // The call's answer, {"ok": value} or {"err": rejection}.
  json answer(std::optional<std::string> text) {
    auto responder = std::make_shared<testing::PromiseResponder>();
    // Taken before the call, because the responder is moved into receive and this pointer is null
    // afterwards.
    auto answer = responder->answer.share();
    calls.receive(std::move(text), std::move(responder), &dispatcher);
    return answer.get();
  }

  json call(std::string_view name, json args, std::string_view key = "k") {
    return answer(json({{"key", key}, {"name", name}, {"args", std::move(args)}}).dump());
  }

  // The dispatcher is built from state and events, so it is declared after them and destroyed
  // before them.
  PageCalls calls{"k", {kListenCommand, kUnlistenCommand}};
  app::AppState state;
  NoEvents events;
  app::Dispatcher dispatcher{
      app::command_table(app::native_host_software()), {state, events}, base::TaskPool::shared()};
};

TEST_F(PageCallsTest, RefusesWhatTheBridgeRefusesAndHandsOnTheRest) {
  const json not_own_page = {{"err", "Calls are accepted only from the app's own page"}};
  EXPECT_EQ(answer(std::nullopt), not_own_page);
  EXPECT_EQ(call("app_version", json::object(), "other"), not_own_page);
  EXPECT_EQ(answer("{"), json({{"err", "The call could not be read: it is not valid JSON"}}));
  EXPECT_EQ(answer(R"({"key":"k"})"), json({{"err", "A call must name a command"}}));
  EXPECT_EQ(call("plugin:updater|check", json::object()),
            json({{"err", "plugin:updater|check not allowed"}}));
  // At 257 letters the name is one over the limit, so it fails on length alone.
  EXPECT_EQ(call("plugin:event|listen", {{"event", std::string(257, 'e')}}),
            json({{"err", "invalid args `event` for command `plugin:event|listen`"}}));
  // A negative number parses as a signed integer, and unlisten takes only unsigned ones.
  EXPECT_EQ(call("plugin:event|unlisten", {{"eventId", -1}}),
            json({{"err", "invalid args `eventId` for command `plugin:event|unlisten`"}}));
  EXPECT_TRUE(call("app_version", json::object()).contains("ok"));

  PageCalls keyless{std::nullopt, {}};
  auto responder = std::make_shared<testing::PromiseResponder>();
  auto refused = responder->answer.share();
  // An empty key does not stand in for a missing one: with no key set, receive refuses before it
  // parses the text.
  keyless.receive(R"({"key":"","name":"app_version"})", responder, &dispatcher);
  EXPECT_EQ(refused.get(), not_own_page);
}

TEST_F(PageCallsTest, EventsGoToTheirSubscriptionsUntilUnlistenedOrANewDocument) {
  EXPECT_EQ(call("plugin:event|listen", {{"event", "a"}}), json({{"ok", 1}}));
  EXPECT_EQ(call("plugin:event|listen", {{"event", "b"}}), json({{"ok", 2}}));
  EXPECT_EQ(call("plugin:event|listen", {{"event", "a"}}), json({{"ok", 3}}));
  EXPECT_EQ(calls.subscribers("a"), (std::vector<std::uint64_t>{1, 3}));
  // Only eventId decides what is removed, so subscription 3 to the same event stays.
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "a"}, {"eventId", 1}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(calls.subscribers("a"), (std::vector<std::uint64_t>{3}));
  calls.clear_subscriptions();
  EXPECT_TRUE(calls.subscribers("a").empty());
  EXPECT_TRUE(calls.subscribers("b").empty());
}

}  // namespace
}  // namespace vt::shell
