#include "shell/page_bridge.hpp"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_text.hpp"
#include "base/uuid.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_calls.hpp"

namespace vt::shell {

using nlohmann::json;

namespace {

constexpr const char* kChannel = "vt";
// The key is filled in at launch, so the policy's hash names the script as built. The shell
// places its scripts as user scripts, which WebKit runs outside the page's policy anyway.
constexpr std::string_view kKeyPlaceholder = "@BRIDGE_KEY@";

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
  std::optional<std::string> key;  // none when the random source failed
  std::optional<PageCalls> calls;  // from attach on
  app::Dispatcher* dispatcher = nullptr;
  WebKitWebView* view = nullptr;

  bool on_app_origin() const {
    const char* uri = view == nullptr ? nullptr : webkit_web_view_get_uri(view);
    return uri != nullptr && is_app_uri(uri);
  }

  // Another origin in the view is refused before anything of its call is read.
  void receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto responder = std::make_shared<PageResponder>(reply, jsc_value_get_context(message));
    calls->receive(on_app_origin() ? call_text(message) : std::nullopt, std::move(responder),
                   dispatcher);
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

  void deliver(const std::string& event, const json& payload) {
    if (!on_app_origin()) return;
    const std::vector<std::uint64_t> ids = calls->subscribers(event);
    if (ids.empty()) return;
    const std::string script =
        fmt::format("window.__VT_EVENT__({}, {}, {})", base::json_text(json(event)),
                    base::json_text(json(ids)), base::json_text(payload));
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
  core_->calls.emplace(core_->key, std::move(permissions.shell_commands));
  core_->view = WEBKIT_WEB_VIEW(g_object_ref(view));
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);

  const std::string allowed_pattern = fmt::format("{}/*", permissions.origin);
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
                       static_cast<Core*>(data)->calls->clear_subscriptions();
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
