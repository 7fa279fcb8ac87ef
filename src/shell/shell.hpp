// The desktop shell: GTK and WebKitGTK. It creates the window "main" from the
// configuration, serves the embedded page under the app's own URI scheme, connects the
// page bridge to the command dispatcher, runs the setup hook once the window exists, and
// runs the event loop until the window closes.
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

  // Opens the display, creates the window "main" with the page and runs the setup hook.
  base::Status open(AppContext context);

  // Runs the event loop until the window closes; the loop's exit code.
  int run();

  // The window with this label, or null.
  GtkWindow* window(std::string_view label) const;
  WebKitWebView* web_view() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Parses the program's own arguments; anything else is left to GTK.
ShellOptions shell_options(int argc, char** argv);

}  // namespace vt::shell
