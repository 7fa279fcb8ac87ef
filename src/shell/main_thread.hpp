// Hands work to the GTK main thread. Everything that touches the window or the web view
// runs there; command tasks on other threads come back through here.
#pragma once

#include <functional>

namespace vt::shell {

// Queues the work on the default main context; it runs on the thread that iterates it.
void run_on_main_thread(std::function<void()> work);

}  // namespace vt::shell
