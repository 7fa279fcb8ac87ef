// The desktop shell: GTK and WebKitGTK. It creates the window "main" from the
// configuration, serves the embedded page under the app's own URI scheme, connects the
// page bridge to the command dispatcher, runs the setup hook once the window exists, and
// runs the event loop until the window closes. The application is unique in the desktop
// session (single_instance.hpp): a second start raises the running window and ends.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "shell/app_config.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vt::app {
class Dispatcher;
class EventSink;
}  // namespace vt::app

namespace vt::shell {

struct ShellOptions {
  // Lets WebKitWebDriver drive the window; offered only by builds made for testing.
  bool allow_automation = false;
  // One instance per desktop session. Windows under test are not unique: each test
  // drives the window it started, side by side with other tests' windows.
  bool unique = true;
};

enum class Opened {
  kWindow,      // the window "main" is open; run() runs it
  kHandedOver,  // another instance runs in this session and has been asked to raise its
                // window; this one should end
};

class Shell {
 public:
  using SetupHook = std::function<void(Shell&)>;

  explicit Shell(ShellOptions options = {});
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void on_setup(SetupHook hook);
  void handle_commands(app::Dispatcher& dispatcher);

  // Where commands send their events; events sent before the page listens are dropped.
  app::EventSink& events();

  // Opens the display and, unless another instance runs, creates the window "main" with
  // the page and runs the setup hook.
  base::Result<Opened> open(AppContext context);

  // Runs the event loop until the window closes; the loop's exit code.
  int run();

  // The window with this label, or null.
  GtkWindow* window(std::string_view label) const;
  WebKitWebView* web_view() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Parses the program's own arguments; anything else is left to GTK. A window that allows
// automation is not unique.
ShellOptions shell_options(int argc, char** argv);

}  // namespace vt::shell
