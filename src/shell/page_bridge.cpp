#include "shell/page_bridge.hpp"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/dispatcher.hpp"
#include "base/json_text.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_message.hpp"

namespace vt::shell {

using nlohmann::json;

namespace {

constexpr const char* kChannel = "vt";
constexpr std::string_view kListen = "plugin:event|listen";
constexpr std::string_view kUnlisten = "plugin:event|unlisten";
// The key is filled in at launch, so the policy's hash names the script as built. The shell
// places its scripts as user scripts, which WebKit runs outside the page's policy anyway.
constexpr std::string_view kKeyPlaceholder = "@BRIDGE_KEY@";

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

// Answers one page call through WebKit's reply object. The reply and its JavaScript
// context belong to the main thread, so both are only touched (and released) there.
class PageResponder : public app::Responder {
 public:
  PageResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  ~PageResponder() override {
    if (reply_ == nullptr) return;
    run_on_main_thread([reply = reply_, context = context_] { release(reply, context); });
  }

 protected:
  // {"ok": ok, "value" or "error": the answer}
  void deliver(bool ok, std::string value) override {
    std::string text = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    text += value;
    text += '}';
    run_on_main_thread([reply = reply_, context = context_, text = std::move(text)] {
      JSCValue* answer = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      release(reply, context);
    });
    reply_ = nullptr;
    context_ = nullptr;
  }

 private:
  static void release(WebKitScriptMessageReply* reply, JSCContext* context) {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The bridge script with this launch's key filled in.
std::string bridge_script_with_key(std::string_view key) {
  std::string script(page_bridge_script());
  if (const auto at = script.find(kKeyPlaceholder); at != std::string::npos) {
    script.replace(at, kKeyPlaceholder.size(), key);
  }
  return script;
}

}  // namespace

// Lives on the main thread; work from other threads reaches it through weak references,
// so nothing queued can outlive it unsafely.
struct PageBridge::Core {
  PagePermissions permissions;
  std::optional<std::string> key;  // none when the random source failed
  app::Dispatcher* dispatcher = nullptr;
  WebKitWebView* view = nullptr;
  std::map<std::uint64_t, std::string> subscriptions;
  std::uint64_t next_subscription = 1;

  bool on_app_origin() const {
    const char* uri = view == nullptr ? nullptr : webkit_web_view_get_uri(view);
    return uri != nullptr && is_app_uri(uri);
  }

  void receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto responder = std::make_shared<PageResponder>(reply, jsc_value_get_context(message));
    // Refused before anything of the call is used: another origin in the view, or a frame
    // that does not hold the key (a subframe, or a page the bridge script was not given to),
    // or any call at all when this launch has no key.
    constexpr std::string_view kNotOwnPage = "Calls are accepted only from the app's own page";
    std::optional<std::string> text = on_app_origin() ? call_text(message) : std::nullopt;
    if (!key || !text) {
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
    if (call_key == nullptr || *call_key != *key) {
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
    const bool granted =
        std::ranges::find(permissions.shell_commands, command) != permissions.shell_commands.end();
    if (granted && command == kListen) return listen(args, *responder);
    if (granted && command == kUnlisten) return unlisten(args, *responder);
    if (command.starts_with("plugin:") || dispatcher == nullptr) {
      responder->reject(fmt::format("{} not allowed", base::excerpt(command)));
      return;
    }
    dispatcher->handle({command, std::move(args), std::move(responder)});
  }

  // The page posts each call as JSON text.
  static std::optional<std::string> call_text(JSCValue* message) {
    if (!jsc_value_is_string(message)) return std::nullopt;
    char* text = jsc_value_to_string(message);
    if (text == nullptr) return std::nullopt;
    std::string owned(text);
    g_free(text);
    return owned;
  }

  void listen(const json& args, app::Responder& responder) {
    const json event = args.is_object() ? args.value("event", json()) : json();
    if (!event.is_string() || !is_event_name(event.get_ref<const std::string&>())) {
      responder.reject("invalid args `event` for command `plugin:event|listen`");
      return;
    }
    const std::uint64_t id = next_subscription++;
    subscriptions.emplace(id, event.get<std::string>());
    responder.resolve(id);
  }

  void unlisten(const json& args, app::Responder& responder) {
    const json id = args.is_object() ? args.value("eventId", json()) : json();
    if (!id.is_number_unsigned()) {
      responder.reject("invalid args `eventId` for command `plugin:event|unlisten`");
      return;
    }
    subscriptions.erase(id.get<std::uint64_t>());
    responder.resolve(nullptr);
  }

  void deliver(const std::string& event, const json& payload) {
    json ids = json::array();
    for (const auto& [id, name] : subscriptions) {
      if (name == event) ids.push_back(id);
    }
    if (ids.empty() || !on_app_origin()) return;
    const std::string script =
        fmt::format("window.__VT_EVENT__({}, {}, {})", base::json_text(json(event)),
                    base::json_text(ids), base::json_text(payload));
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
};

PageBridge::PageBridge() : PageBridge(base::uuid_v4()) {}

PageBridge::PageBridge(base::Result<std::string> key) : core_(std::make_shared<Core>()) {
  if (key) core_->key = std::move(*key);
}

PageBridge::~PageBridge() {
  if (core_->view == nullptr) return;
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(core_->view),
                                       core_.get());
  g_signal_handlers_disconnect_by_data(core_->view, core_.get());
  g_object_unref(core_->view);
}

void PageBridge::set_dispatcher(app::Dispatcher* dispatcher) {
  core_->dispatcher = dispatcher;
}

void PageBridge::attach(WebKitWebView* view, PagePermissions permissions) {
  core_->permissions = std::move(permissions);
  core_->view = WEBKIT_WEB_VIEW(g_object_ref(view));
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);

  const std::string allowed_pattern = fmt::format("{}/*", core_->permissions.origin);
  const char* allow_list[] = {allowed_pattern.c_str(), nullptr};
  const std::string bridge = bridge_script_with_key(core_->key.value_or(""));
  for (const std::string& source : {bridge, std::string(drop_guard_script())}) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel,
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::vt",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                     static_cast<Core*>(data)->receive(message, reply);
                     return TRUE;
                   }),
                   core_.get());
  // A new document starts without subscriptions.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_COMMITTED)
                       static_cast<Core*>(data)->subscriptions.clear();
                   }),
                   core_.get());
}

void PageBridge::emit(std::string_view event, json payload) {
  run_on_main_thread([core = std::weak_ptr<Core>(core_), event = std::string(event),
                      payload = std::move(payload)] {
    if (auto alive = core.lock()) alive->deliver(event, payload);
  });
}

}  // namespace vt::shell
