// The entry point: assembles the shell, the application state and the command dispatcher
// in start-up order, then runs the window until it closes.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/app_state.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "base/task_pool.hpp"
#include "shell/app_config.hpp"
#include "shell/center_on_monitor.hpp"
#include "shell/shell.hpp"

namespace {

constexpr int kStartupFailed = 101;

// The setup hook: the window "main", when it exists, is centred on its monitor.
void setup_main_window(vt::shell::Shell& shell) {
  if (GtkWindow* main_window = shell.window("main")) vt::shell::center_on_monitor(main_window);
}

// A failure here is a fault in a straight run over constants; it ends start-up.
std::optional<vt::shell::AppContext> build_context() {
  try {
    return vt::shell::make_app_context(vt::shell::embedded_assets());
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "Vellumtide: building the application context failed: %s\n", fault.what());
    return std::nullopt;
  }
}

// Ends the process without running static destructors: nothing is saved at exit (files are
// only ever written atomically), and command tasks still running are not awaited.
[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  // 1. The shell, with its defaults (and the test builds' automation switch).
  vt::shell::Shell shell(vt::shell::shell_options(argc, argv));
  // 2. The updater plug-in is registered here, once the updater exists.
  // 3. The setup hook.
  shell.on_setup(setup_main_window);
  // 4. The application state; building its account client ends start-up with code 101
  //    when the HTTPS client cannot be set up.
  vt::app::AppState state;
  // 5 and 6. The state is handed to every command through the dispatcher, which answers
  //    every call from the page.
  vt::app::Dispatcher dispatcher(vt::app::command_table(), {state, shell.events()},
                                 vt::base::TaskPool::shared());
  shell.handle_commands(dispatcher);
  // 7. The application context. It is small enough to build on this thread.
  std::optional<vt::shell::AppContext> context = build_context();
  if (!context) end_process(kStartupFailed);
  // 8. The window and its event loop, unless the window of a running instance was raised.
  const auto opened = shell.open(std::move(*context));
  if (!opened) {
    std::fprintf(stderr, "error while running Vellumtide: %s\n", opened.error().message.c_str());
    end_process(kStartupFailed);
  }
  if (*opened == vt::shell::Opened::kHandedOver) end_process(0);
  end_process(shell.run());
}
