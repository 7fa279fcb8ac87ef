// The rules by which the page bridge takes the page's calls, apart from the web view: a
// call is JSON text that carries the launch's key and names a command; the shell's event
// subscription is answered here, every other "plugin:" command is refused, and the rest
// go to the dispatcher. The browser tests' host (vt-host --page-key) runs these same rules,
// so that the page meets them there as it does in the window.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"

namespace vt::app {
class Dispatcher;
}

namespace vt::shell {

// The shell's own commands, which a page may be granted: the event subscription.
inline constexpr std::string_view kListenCommand = "plugin:event|listen";
inline constexpr std::string_view kUnlistenCommand = "plugin:event|unlisten";

class PageCalls {
 public:
  // Without a key every call is refused. `shell_commands` are the shell's own commands the
  // page may call (the event subscription).
  PageCalls(std::optional<std::string> key, std::vector<std::string_view> shell_commands);

  // Answers one call, or hands it to the dispatcher (refused when there is none). No text:
  // a call from outside the app's own page, refused before anything of it is read.
  void receive(std::optional<std::string> text, std::shared_ptr<app::Responder> responder,
               app::Dispatcher* dispatcher);

  // The subscriptions an event is for, in the order they were made. Any thread.
  std::vector<std::uint64_t> subscribers(std::string_view event) const;

  // A new document starts without subscriptions.
  void clear_subscriptions();

 private:
  void listen(const nlohmann::json& args, app::Responder& responder);
  void unlisten(const nlohmann::json& args, app::Responder& responder);

  std::optional<std::string> key_;
  std::vector<std::string_view> shell_commands_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::string> subscriptions_;
  std::uint64_t next_subscription_ = 1;
};

}  // namespace vt::shell
