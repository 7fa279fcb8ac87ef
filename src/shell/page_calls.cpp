#include "shell/page_calls.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/dispatcher.hpp"
#include "base/utf8.hpp"
#include "shell/page_message.hpp"

namespace vt::shell {

using nlohmann::json;

namespace {

// Deeper arguments are refused: no command takes them, and nothing that walks a value
// recursively should meet one.
constexpr std::size_t kMaxArgsDepth = 512;

// Event names the page may subscribe to: up to 256 letters, digits, "-", "/", ":" and "_".
bool is_event_name(std::string_view name) {
  return !name.empty() && name.size() <= 256 && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

// A member of the call that is text, read in place: nothing of a call is copied.
const std::string* text_member(const json& call, std::string_view name) {
  const auto found = call.is_object() ? call.find(name) : call.end();
  return found != call.end() && found->is_string() ? &found->get_ref<const std::string&>()
                                                   : nullptr;
}

}  // namespace

PageCalls::PageCalls(std::optional<std::string> key, std::vector<std::string_view> shell_commands)
    : key_(std::move(key)), shell_commands_(std::move(shell_commands)) {}

void PageCalls::receive(std::optional<std::string> text, std::shared_ptr<app::Responder> responder,
                        app::Dispatcher* dispatcher) {
  // Refused before anything of the call is used: a frame that does not hold the key (a
  // subframe, or a page the bridge script was not given to), or any call at all when this
  // launch has no key.
  constexpr std::string_view kNotOwnPage = "Calls are accepted only from the app's own page";
  if (!key_ || !text) {
    responder->reject(kNotOwnPage);
    return;
  }
  // The call object is the one level around its arguments.
  std::optional<PageMessage> call = read_page_message(std::move(*text), kMaxArgsDepth + 1);
  if (!call) {
    responder->reject("The call could not be read: it is not valid JSON");
    return;
  }
  const std::string* call_key = text_member(call->value, "key");
  if (call_key == nullptr || *call_key != *key_) {
    responder->reject(kNotOwnPage);
    return;
  }
  const std::string* name = text_member(call->value, "name");
  if (name == nullptr) {
    responder->reject("A call must name a command");
    return;
  }
  const std::string command = *name;
  if (call->too_deep) {
    responder->reject(fmt::format("invalid args for command `{}`: nested deeper than {} levels",
                                  base::excerpt(command), kMaxArgsDepth));
    return;
  }
  const auto args_member = call->value.find("args");
  json args = args_member == call->value.end() ? json::object() : std::move(*args_member);
  const bool granted = std::ranges::find(shell_commands_, command) != shell_commands_.end();
  if (granted && command == kListenCommand) return listen(args, *responder);
  if (granted && command == kUnlistenCommand) return unlisten(args, *responder);
  if (command.starts_with("plugin:") || dispatcher == nullptr) {
    responder->reject(fmt::format("{} not allowed", base::excerpt(command)));
    return;
  }
  dispatcher->handle({command, std::move(args), std::move(responder)});
}

void PageCalls::listen(const json& args, app::Responder& responder) {
  const json event = args.is_object() ? args.value("event", json()) : json();
  if (!event.is_string() || !is_event_name(event.get_ref<const std::string&>())) {
    responder.reject("invalid args `event` for command `plugin:event|listen`");
    return;
  }
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_subscription_++;
    subscriptions_.emplace(id, event.get<std::string>());
  }
  responder.resolve(id);
}

void PageCalls::unlisten(const json& args, app::Responder& responder) {
  const json id = args.is_object() ? args.value("eventId", json()) : json();
  if (!id.is_number_unsigned()) {
    responder.reject("invalid args `eventId` for command `plugin:event|unlisten`");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    subscriptions_.erase(id.get<std::uint64_t>());
  }
  responder.resolve(nullptr);
}

std::vector<std::uint64_t> PageCalls::subscribers(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> ids;
  for (const auto& [id, name] : subscriptions_) {
    if (name == event) ids.push_back(id);
  }
  return ids;
}

void PageCalls::clear_subscriptions() {
  std::lock_guard lock(mutex_);
  subscriptions_.clear();
}

}  // namespace vt::shell
