#include "shell/main_thread.hpp"

#include <glib.h>

namespace vt::shell {

void run_on_main_thread(std::function<void()> work) {
  // g_idle_add rather than g_main_context_invoke: the latter runs the work at once on the
  // calling thread whenever the main context happens to be free, which is never wanted here.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace vt::shell
