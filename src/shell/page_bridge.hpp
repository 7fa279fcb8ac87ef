// The page bridge: window.__VT__ in the embedded page, and its native end. A call is
// accepted only from the app's own origin in the top frame of the view it is attached to
// (the page's per-launch key proves the frame); the page may call the program's commands
// and the shell's event subscription, nothing else. Answers and events reach the page on
// the main thread, each answer exactly once.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/command.hpp"
#include "base/error.hpp"
#include "shell/app_config.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace vt::app {
class Dispatcher;
}

namespace vt::shell {

class PageBridge : public app::EventSink {
 public:
  // The key comes from the operating system's random source; a bridge given none (the
  // source failed) refuses every call.
  PageBridge();
  explicit PageBridge(base::Result<std::string> key);
  ~PageBridge() override;

  void set_dispatcher(app::Dispatcher* dispatcher);

  // Places the bridge's scripts in the view and opens its message channel. Main thread.
  void attach(WebKitWebView* view, PagePermissions permissions);

  // Sends an event to the subscriptions of the page; callable from any thread.
  void emit(std::string_view event, nlohmann::json payload) override;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace vt::shell
