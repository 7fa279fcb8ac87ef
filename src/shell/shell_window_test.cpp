// The real window, page and bridge, on a private X display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/support/brotli_compress.hpp"
#include "../../tests/support/temp_dir.hpp"
#include "../../tests/support/xvfb_display.hpp"
#include "app/app_state.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "base/uuid.hpp"
#include "shell/page_bridge.hpp"
#include "shell/shell.hpp"

// GTK and WebKit keep caches for the process's life; a leak report at exit would list only those.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

namespace vt::shell {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

void pump_for(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
}

template <typename Condition>
bool pump_until(Condition condition, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    pump_for(10ms);
  }
  return true;
}

// Runs the body of an async function in the page and gives its result as JSON (or the
// text of its error as {"thrown": …}).
json run_in_page(WebKitWebView* view, const std::string& body) {
  struct Outcome {
    bool done = false;
    json value;
  } outcome;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          out->value = {{"thrown", error->message}};
          g_error_free(error);
        } else {
          char* text = jsc_value_to_json(value, 0);
          out->value = text == nullptr ? json() : json::parse(text, nullptr, false);
          g_free(text);
          g_object_unref(value);
        }
        out->done = true;
      },
      &outcome);
  EXPECT_TRUE(pump_until([&] { return outcome.done; })) << body;
  return outcome.value;
}

class ShellWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = std::make_unique<vt::testing::XvfbDisplay>();
    // The web view's storage and caches go to a folder of this test's own.
    data_ = std::make_unique<vt::testing::TempDir>();
    setenv("XDG_DATA_HOME", (data_->path() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (data_->path() / "cache").c_str(), 1);
    // No session bus: without this, GLib would start one per test through dbus-launch.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (data_->path() / "no-bus").string()).c_str(),
           1);
  }
  static void TearDownTestSuite() {
    display_.reset();
    data_.reset();
  }

  std::vector<app::Command> table() {
    std::vector<app::Command> commands = app::command_table();
    commands.push_back({"test_echo",
                        app::CommandMode::Task,
                        {{"text", app::ArgType::String}},
                        [](app::CommandEnv&, const app::CommandArgs& args) -> base::Result<json> {
                          return json{{"echo", args.string("text")}};
                        }});
    commands.push_back({"test_fail",
                        app::CommandMode::Task,
                        {},
                        [](app::CommandEnv&, const app::CommandArgs&) -> base::Result<json> {
                          return base::fail(base::ErrorCode::Busy,
                                            "The iPhone is busy with another task.");
                        }});
    commands.push_back({"test_progress",
                        app::CommandMode::Task,
                        {},
                        [](app::CommandEnv& env, const app::CommandArgs&) -> base::Result<json> {
                          for (int percent : {0, 50, 100})
                            env.events.emit("test-progress", percent);
                          env.events.emit("other-event", 1);
                          return json();
                        }});
    commands.push_back({"test_record",
                        app::CommandMode::Sync,
                        {},
                        [this](app::CommandEnv&, const app::CommandArgs&) -> base::Result<json> {
                          ++recorded_;
                          return json();
                        }});
    return commands;
  }

  void open(EmbeddedAssets assets = embedded_assets()) {
    ASSERT_EQ(shell_.open(make_app_context(assets)), Opened::kWindow);
    view_ = shell_.web_view();
  }

  // Waits for the embedded page's root view to leave "Loading…" once the backend answered
  // its auth_state call: without account settings, the welcome screen's sign-in form.
  void wait_for_page() {
    ASSERT_TRUE(pump_until([&] {
      return run_in_page(view_,
                         "const h = document.querySelector('form h2');"
                         "return h ? h.textContent : '';") == "Sign in";
    }));
  }

  // A window of its own with a bridge given `key`, showing a page at `address`: the answer
  // to a call that brings the empty key, and the type of the page's window.__VT__.
  json empty_key_call_in_own_view(base::Result<std::string> key, const char* address) {
    EXPECT_TRUE(gtk_init_check(nullptr, nullptr));
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    json out;
    {
      PageBridge bridge(std::move(key));
      bridge.set_dispatcher(&dispatcher_);
      bridge.attach(view, make_app_context(embedded_assets()).permissions);
      webkit_web_view_load_html(view, "<p>loaded</p>", address);
      EXPECT_TRUE(pump_until([&] {
        return !webkit_web_view_is_loading(view) &&
               run_in_page(view, "return document.body ? document.body.textContent : '';") ==
                   "loaded";
      }));
      EXPECT_STREQ(webkit_web_view_get_uri(view), address);
      out = run_in_page(view, R"(
        const reply = await window.webkit.messageHandlers.vt.postMessage(
            JSON.stringify({key: "", name: "test_record", args: {}}));
        return {reply: JSON.parse(reply), bridge: typeof window.__VT__};)");
    }
    gtk_widget_destroy(window);
    return out;
  }

  static inline std::unique_ptr<vt::testing::XvfbDisplay> display_;
  static inline std::unique_ptr<vt::testing::TempDir> data_;
  std::atomic<int> recorded_ = 0;
  app::AppState state_;
  base::TaskPool pool_{4};
  Shell shell_{ShellOptions{.unique = false}};
  app::Dispatcher dispatcher_{table(), {state_, shell_.events()}, pool_};
  WebKitWebView* view_ = nullptr;

  void SetUp() override { shell_.handle_commands(dispatcher_); }
};

TEST_F(ShellWindowTest, OpensAtItsSizeWithThePageAndKeepsItsMinimum) {
  open();
  wait_for_page();
  GtkWindow* window = shell_.window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(shell_.window("other"), nullptr);
  EXPECT_STREQ(gtk_window_get_title(window), "Vellumtide");
  EXPECT_EQ(run_in_page(view_, "return [innerWidth, innerHeight, document.title];"),
            json::array({1480, 920, "Vellumtide"}));

  // The window takes the smallest size it keeps in place of the one asked for.
  gtk_window_resize(window, 800, 600);
  int width = 0, height = 0;
  EXPECT_TRUE(pump_until([&] {
    gtk_window_get_size(window, &width, &height);
    return width < 1480;
  }));
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 680);
}

TEST_F(ShellWindowTest, CallsRoundTripAndRejectionsArriveAsSent) {
  open();
  wait_for_page();
  const json out = run_in_page(view_, R"(
    const settle = (p) => p.then((ok) => ({ok}), (err) => ({err}));
    const cycle = {};
    cycle.self = cycle;
    return {
      echo: await settle(__VT__.invoke("test_echo", {text: "héllo"})),
      failed: await settle(__VT__.invoke("test_fail")),
      badArgs: await settle(__VT__.invoke("test_echo", {text: 5})),
      unknown: await settle(__VT__.invoke("no_such_command", {})),
      updater: await settle(__VT__.invoke("plugin:updater|check", {})),
      loneSurrogate: await settle(__VT__.invoke("test_echo", {text: "a\ud800"})),
      cycle: await settle(__VT__.invoke("test_echo", cycle)),
      longName: await settle(__VT__.invoke("c".repeat(100000), {})),
      notJson: JSON.parse(await window.webkit.messageHandlers.vt.postMessage('["\\u12"]')),
    };)");
  EXPECT_EQ(out["echo"], json({{"ok", {{"echo", "héllo"}}}}));
  EXPECT_EQ(
      out["failed"],
      json({{"err", {{"code", "BUSY"}, {"message", "The iPhone is busy with another task."}}}}));
  EXPECT_EQ(out["badArgs"], json({{"err",
                                   "invalid args `text` for command `test_echo`: invalid "
                                   "type: integer `5`, expected a string"}}));
  EXPECT_EQ(out["unknown"], json({{"err", "Command no_such_command not found"}}));
  EXPECT_EQ(out["updater"], json({{"err", "plugin:updater|check not allowed"}}));
  EXPECT_EQ(out["loneSurrogate"], json({{"ok", {{"echo", "a\uFFFD"}}}}));
  EXPECT_EQ(out["longName"],
            json({{"err", "Command " + std::string(200, 'c') + "\u2026 not found"}}));
  EXPECT_EQ(out["notJson"],
            json({{"ok", false}, {"error", "The call could not be read: it is not valid JSON"}}));
  EXPECT_TRUE(
      out["cycle"]["err"].get<std::string>().starts_with("invalid args for command `test_echo`: "))
      << out["cycle"];
}

TEST_F(ShellWindowTest, EventsReachListenersUntilTheyUnlisten) {
  open();
  wait_for_page();
  // A second listener's three events say that the second run's events have all arrived.
  const json out = run_in_page(view_, R"(
    const listenFor = async (count) => {
      const got = [];
      let enough;
      const arrived = new Promise((done) => (enough = done));
      const stop = await __VT__.listen("test-progress", (event) => {
        got.push(event.payload);
        if (got.length === count) enough();
      });
      return {got, arrived, stop};
    };
    const first = await listenFor(3);
    await __VT__.invoke("test_progress");
    await first.arrived;
    const whileListening = [...first.got];
    first.stop();
    const second = await listenFor(3);
    await __VT__.invoke("test_progress");
    await second.arrived;
    return {whileListening, afterwards: first.got.length};)");
  EXPECT_EQ(out["whileListening"], json::array({0, 50, 100}));
  EXPECT_EQ(out["afterwards"], 3);
}

TEST_F(ShellWindowTest, InlineScriptIsBlockedByThePolicy) {
  const auto page = vt::testing::brotli_compress(
      "<!doctype html><html><head><script type=\"module\" src=\"/app.js\"></script></head>"
      "<body><script>window.inlineRan = true;</script><div id=\"root\"></div></body></html>");
  const auto script = vt::testing::brotli_compress("window.moduleRan = true;");
  const EmbeddedAsset table[] = {{"/app.js", script}, {"/index.html", page}};
  open({table, embedded_assets().script_hashes, {}});
  ASSERT_TRUE(
      pump_until([&] { return run_in_page(view_, "return window.moduleRan === true;") == true; }));
  EXPECT_EQ(run_in_page(view_, "return [typeof window.inlineRan, typeof window.__VT__];"),
            json::array({"undefined", "object"}));
}

// The addresses of the navigations the view has been asked to decide on, seen by an emission
// hook: it runs for every emission, before the window's own handler answers.
class NavigationDecisions {
 public:
  NavigationDecisions()
      : signal_(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW)),
        hook_(g_signal_add_emission_hook(signal_, 0, &NavigationDecisions::seen, this, nullptr)) {}
  NavigationDecisions(const NavigationDecisions&) = delete;
  NavigationDecisions& operator=(const NavigationDecisions&) = delete;
  ~NavigationDecisions() { g_signal_remove_emission_hook(signal_, hook_); }

  bool asked_about(const std::string& uri) const {
    return std::ranges::find(uris_, uri) != uris_.end();
  }

 private:
  static gboolean seen(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    if (count < 3 ||
        g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      return TRUE;
    }
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr) static_cast<NavigationDecisions*>(data)->uris_.emplace_back(uri);
    return TRUE;  // stay connected
  }

  guint signal_;
  gulong hook_;
  std::vector<std::string> uris_;
};

TEST_F(ShellWindowTest, NavigationAndNewWindowsStayOnTheApp) {
  open();
  wait_for_page();
  NavigationDecisions decisions;
  // WebKit itself refuses a file: address from the page while the call runs, and a new
  // window without a click; a web address is the window's to refuse.
  EXPECT_EQ(run_in_page(view_, R"(
    const opened = window.open("vellumtide://localhost/index.html");
    location.assign("file:///etc/hostname");
    return opened === null;)"),
            true);
  run_in_page(view_, "location.assign('https://example.invalid/'); return null;");
  ASSERT_TRUE(pump_until([&] { return decisions.asked_about("https://example.invalid/"); }));
  // A refusal has no event of its own: a load the window let through would start in a
  // new web process within this time (a loaded machine can only make this miss a fault,
  // never fail a window that refuses).
  pump_for(500ms);
  EXPECT_STREQ(webkit_web_view_get_uri(view_), "vellumtide://localhost/index.html");
  wait_for_page();
}

TEST_F(ShellWindowTest, PermissionRequestsAreDenied) {
  open();
  wait_for_page();
  EXPECT_EQ(run_in_page(view_, R"(
    const location = await new Promise((done) => navigator.geolocation.getCurrentPosition(
        () => done("granted"), (error) => done(error.code === error.PERMISSION_DENIED ? "denied" : "other")));
    return [location, await Notification.requestPermission()];)"),
            json::array({"denied", "denied"}));
}

// The web processes this test has started, by the name WebKit gives them.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid = 0; children >> pid;) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "WebKitWebProces") found.push_back(pid);
    }
  }
  return found;
}

TEST_F(ShellWindowTest, PageStartsAgainWhenItsWebProcessIsKilled) {
  open();
  wait_for_page();
  run_in_page(view_, "window.beforeTheCrash = true; return null;");
  for (const pid_t pid : web_processes()) ::kill(pid, SIGKILL);
  wait_for_page();
  EXPECT_EQ(run_in_page(view_, R"(
    return [typeof window.beforeTheCrash, await __VT__.invoke("app_version")];)"),
            json::array({"undefined", "0.1.7"}));
}

// A frame that does not hold the page's key, as any subframe would be, is refused.
TEST_F(ShellWindowTest, CallsWithoutThePagesKeyAreRefused) {
  open();
  wait_for_page();
  const json out = run_in_page(view_, R"(
    const reply = await window.webkit.messageHandlers.vt.postMessage(
        JSON.stringify({key: "guessed", name: "test_record", args: {}}));
    return JSON.parse(reply);)");
  EXPECT_EQ(out,
            json({{"ok", false}, {"error", "Calls are accepted only from the app's own page"}}));
  EXPECT_EQ(recorded_, 0);
}

// With no random source at launch there is no key, and even a call from the app's own
// origin, whose page the bridge script was given, is refused when it brings the empty key.
TEST_F(ShellWindowTest, WithoutAKeyEveryCallIsRefused) {
  const json out = empty_key_call_in_own_view(
      base::fail(base::ErrorCode::Host, "Could not create a random identifier"),
      "vellumtide://localhost/index.html");
  EXPECT_EQ(out["reply"],
            json({{"ok", false}, {"error", "Calls are accepted only from the app's own page"}}));
  EXPECT_EQ(out["bridge"], "object");
  EXPECT_EQ(recorded_, 0);
}

TEST_F(ShellWindowTest, CallsFromAnotherOriginAreRefused) {
  const json out = empty_key_call_in_own_view(base::uuid_v4(), "http://other.localhost/");
  EXPECT_EQ(out["reply"],
            json({{"ok", false}, {"error", "Calls are accepted only from the app's own page"}}));
  EXPECT_EQ(out["bridge"], "undefined");
  EXPECT_EQ(recorded_, 0);
}

}  // namespace
}  // namespace vt::shell
