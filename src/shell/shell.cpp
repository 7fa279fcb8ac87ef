/*
 * Keeps the GTK window, the WebKit context and the view in one Impl, whose address the signal
 * handlers receive as their data. The constructor settles the environment; open() then claims the
 * session, starts GTK and builds context, view and window in that order; run() stays in the main
 * loop until the window's destroy handler quits it. Meanwhile the page's requests arrive in
 * serve(), its navigations in decide_policy(), and the loss of its process in reload_after().
 */
#include "shell/shell.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <string>

#include "shell/page_bridge.hpp"
#include "shell/page_heap.hpp"
#include "shell/page_painting.hpp"
#include "shell/single_instance.hpp"

namespace vt::shell {

struct Shell::Impl {
  ShellOptions options;
  // The page is drawn without compositing (see page_painting.hpp).
  bool without_compositing = false;
  SetupHook setup;
  PageBridge bridge;
  // Empty until open(), which takes its presence to mean that the shell is already open. It stays
  // set when a later step of open() fails, so one Shell gets a single attempt.
  std::optional<AppContext> context;
  GMainLoop* loop = nullptr;
  SingleInstance single_instance;
  WebKitWebContext* web_context = nullptr;
  // Not owned by a reference of ours: the view starts with a floating reference, which the window
  // takes over in gtk_container_add. The destructor therefore releases only the window.
  WebKitWebView* view = nullptr;
  // Null before create_window() and again once the destroy handler has run, so users of it check
  // first.
  GtkWindow* window = nullptr;

  // The window has to go first: destroying it runs the destroy handler, which quits the loop, so
  // the loop must still exist then.
  ~Impl() {
    if (window != nullptr) gtk_widget_destroy(GTK_WIDGET(window));
    if (web_context != nullptr) g_object_unref(web_context);
    if (loop != nullptr) g_main_loop_unref(loop);
  }

  // Settles which window of the desktop session this start is: true when the window of
  // a running instance has been asked to present itself and has answered.
  bool hand_over_to_running_instance() {
    if (!options.unique) return false;
    // The claim is made before create_window(), and the window may have closed by the time the
    // callback runs, hence its null check.
    const auto claim = single_instance.claim(context->config.identifier, [this] {
      if (window != nullptr) gtk_window_present(window);
    });
    // Any other outcome of the claim gives false, and this start opens a window of its own.
    return claim == SingleInstance::Claim::kHandedOver;
  }

  void create_web_context() {
    web_context = webkit_web_context_new();
    // This model keeps WebKit's caching to a minimum. The page's files come from assets in this
    // process, so a cache would save no network trip.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(kAppScheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // Secure so the page gets a secure context; CORS-enabled so its module scripts load.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // The context holds a bare pointer to this Impl. It stays valid because Impl sits behind
    // Shell's unique_ptr and does not move, and the missing destroy notify leaves ownership there.
    webkit_web_context_register_uri_scheme(
        web_context, scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
          static_cast<Impl*>(data)->serve(request);
        },
        this, nullptr);
    if (options.allow_automation) {
      webkit_web_context_set_automation_allowed(web_context, TRUE);
      g_signal_connect(
          web_context, "automation-started",
          G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
            static_cast<Impl*>(data)->adopt_automation(session);
          }),
          this);
    }
  }

  // Only the main view's requests on the app's own origin are answered.
  void serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (webkit_uri_scheme_request_get_web_view(request) != view || !is_app_uri(uri)) {
      return refuse(request, "Not part of this app");
    }
    auto served = context->assets.serve(webkit_uri_scheme_request_get_path(request));
    if (!served) return refuse(request, served.error().message);
    const std::size_t size = served->body.size();
    // g_bytes_new copies the body: WebKit may read the stream after this function has returned and
    // served is gone.
    GBytes* bytes = g_bytes_new(served->body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    const std::string mime(served->mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    // The response takes ownership of the headers, so they are not released below with the other
    // objects.
    if (served->csp) {
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request and response hold their own references by now; these calls drop only ours.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Finishes the request with a not-found error, so a caller must return straight after it rather
  // than finish the request again. WebKit keeps its own copy of the error.
  static void refuse(WebKitURISchemeRequest* request, const std::string& why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  // Gives the driver the app's name and answers its wish for a web view with the one already on
  // screen. WebKit expects such a view to have been built as controlled by automation, which
  // create_view() does from the same option.
  void adopt_automation(WebKitAutomationSession* session) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    const std::string name(context->package.name);
    webkit_application_info_set_name(info, name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                       return static_cast<Impl*>(data)->view;
                     }),
                     this);
  }

  void create_view() {
    WebKitSettings* settings = webkit_settings_new();
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The context and the automation flag can be set only while the view is being constructed, so
    // they are passed as properties here. The view takes its own reference to the settings.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                        "settings", settings, "is-controlled-by-automation",
                                        options.allow_automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*) -> GtkWidget* {
                       return nullptr;  // no new windows
                     }),
                     nullptr);
#ifdef NDEBUG
    // WebKit's own menu (Back, Forward, Reload) is for browsing; the app offers none. Debug
    // builds keep it for the inspector.
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*) -> gboolean { return TRUE; }),
                     nullptr);
#endif
    g_signal_connect(view, "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request) -> gboolean {
                       // Each request is denied without asking the user, and TRUE tells WebKit
                       // that it has been dealt with.
                       webkit_permission_request_deny(request);
                       return TRUE;
                     }),
                     nullptr);
    // Emitted when the page closes itself, as with window.close(). Destroying the window leads to
    // its destroy handler, which ends the loop.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       if (self->window != nullptr) gtk_widget_destroy(GTK_WIDGET(self->window));
                     }),
                     this);
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
          static_cast<Impl*>(data)->reload_after(reason);
        }),
        this);
    // Attached before create_window() starts the first load, so that the bridge is in place when
    // the page's scripts run.
    bridge.attach(view, context->permissions);
  }

  // The page's process ended under it (a crash, or the system reclaiming memory): the view
  // would keep showing its last frame for good, so the page starts again in a new one.
  void reload_after(WebKitWebProcessTerminationReason reason) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it ran out of memory"
                                                                           : "it was ended";
    fmt::print(stderr, "Vellumtide: the page's web process ended ({}); loading the page again\n",
               why);
    std::fflush(stderr);
    load_page();
  }

  void load_page() {
    const std::string page = fmt::format("{}/{}", kAppOrigin, context->config.window.url);
    webkit_web_view_load_uri(view, page.c_str());
  }

  // Navigation stays on the app's own origin; new windows are refused. A file dropped on
  // the view would be a navigation to a file: address, and is refused here too.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type) {
    // FALSE leaves the response to WebKit's default handling, while TRUE further down means the
    // decision was made here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Responses and new windows have returned by now, so the decision is a navigation and the cast
    // holds. A null address falls to the refusing branch.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && is_app_uri(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  void create_window() {
    const WindowSettings& settings = context->config.window;
    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    const std::string title(settings.title);
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_default_size(window, settings.width, settings.height);
    GdkGeometry limits{};
    limits.min_width = settings.min_width;
    limits.min_height = settings.min_height;
    // Only the minimum size is flagged, so the zeros in the other fields are ignored. With a
    // minimum of 1024 by 680, a resize to 800 by 600 ends at 1024 by 680.
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Runs whether the user, the page or ~Impl ends the window. Clearing the pointer keeps the
    // destructor from destroying it a second time, and quitting the loop lets run() return.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       self->window = nullptr;
                       g_main_loop_quit(self->loop);
                     }),
                     this);
    load_page();
    gtk_widget_show_all(GTK_WIDGET(window));
  }
};

// The shell is made first, before any thread starts: choosing how the page is painted and
// how its heap gives memory back sets the environment its web process inherits.
Shell::Shell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->without_compositing = choose_page_painting();
  keep_page_mmap_threshold();
  impl_->options = options;
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
Shell::~Shell() = default;

// The hook is called once, at the end of open(), when window() and web_view() already answer. One
// set after that is not called.
void Shell::on_setup(SetupHook hook) {
  impl_->setup = std::move(hook);
}

void Shell::handle_commands(app::Dispatcher& dispatcher) {
  impl_->bridge.set_dispatcher(&dispatcher);
}

// The bridge itself is the sink and exists from construction, so a dispatcher can be given it
// before open().
app::EventSink& Shell::events() {
  return impl_->bridge;
}

base::Result<Opened> Shell::open(AppContext context) {
  if (impl_->context) return base::fail(base::ErrorCode::Host, "The shell is already open");
  impl_->context.emplace(std::move(context));
  // GTK derives the window class from the program name, so the name is set before GTK starts. If
  // the process already has one, both names are left alone.
  if (g_get_prgname() == nullptr) {
    g_set_prgname("vellumtide");
    const std::string name(impl_->context->config.product_name);
    g_set_application_name(name.c_str());
  }
  // Before the display opens, which waits on the session bus (above).
  if (impl_->hand_over_to_running_instance()) return Opened::kHandedOver;
  // Unlike gtk_init, this returns false when there is no display instead of ending the process, so
  // the caller gets an error it can report.
  if (!gtk_init_check(nullptr, nullptr)) {
    return base::fail(base::ErrorCode::Host, "cannot open the display (is DISPLAY set?)");
  }
  // Reading GTK's settings loads its theme: a start that hands over to a running window
  // skips it.
  if (impl_->without_compositing) keep_scrollbars_in_view();
  // The order matters: the window's destroy handler quits the loop, the view is built with the
  // context, and the window holds the view and starts its load.
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  impl_->create_web_context();
  impl_->create_view();
  impl_->create_window();
  if (impl_->setup) impl_->setup(*this);
  return Opened::kWindow;
}

int Shell::run() {
  // A window closed before this point, for instance by the setup hook, has already quit a loop
  // that was not running. Starting the loop then would wait for a quit that has been and gone.
  if (impl_->window != nullptr) g_main_loop_run(impl_->loop);
  return 0;
}

GtkWindow* Shell::window(std::string_view label) const {
  // Before open() there is no configured label to compare with, so the answer is null; it is null
  // again once the window has closed.
  if (!impl_->context || label != impl_->context->config.window.label) return nullptr;
  return impl_->window;
}

WebKitWebView* Shell::web_view() const {
  return impl_->view;
}

// With VT_ALLOW_AUTOMATION, "--automation" anywhere after the program name turns automation on and
// uniqueness off together. Otherwise the arguments are ignored and the defaults stand: no
// automation, one instance.
ShellOptions shell_options(int argc, char** argv) {
  ShellOptions options;
#ifdef VT_ALLOW_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.allow_automation = true;
  }
  options.unique = !options.allow_automation;
#else
  (void)argc;
  (void)argv;
#endif
  return options;
}

}  // namespace vt::shell
