#include "shell/single_instance.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace vt::shell {
namespace {

constexpr const char* kInterface = "app.vellumtide.desktop.Window";
constexpr const char* kIntrospection =
    "<node><interface name='app.vellumtide.desktop.Window'><method name='Present'/>"
    "</interface></node>";
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// The outcome of one asynchronous GIO call, shared with its callback, which may still come
// after the waiting for it has given up.
struct Pending {
  GAsyncResult* result = nullptr;
  ~Pending() {
    if (result != nullptr) g_object_unref(result);
  }
};

void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<std::shared_ptr<Pending>*>(data);
  (*pending)->result = G_ASYNC_RESULT(g_object_ref(result));
  delete pending;
}

// Starts a call: `begin` is given the callback and its data.
template <typename Begin>
std::shared_ptr<Pending> start(Begin begin) {
  auto pending = std::make_shared<Pending>();
  begin(on_ready, new std::shared_ptr<Pending>(pending));
  return pending;
}

// Runs the main context until the call has answered; false when the deadline (monotonic
// microseconds) came first.
bool wait_for(const Pending& pending, gint64 deadline) {
  while (pending.result == nullptr) {
    const gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) return false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(left / 1000 + 1));
    g_source_set_callback(
        timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  return true;
}

// "/app/vellumtide/desktop" for "app.vellumtide.desktop".
std::string object_path(std::string_view id) {
  std::string path = "/";
  for (const char c : id) path.push_back(c == '.' ? '/' : c);
  return path;
}

void say_alone(std::string_view why) {
  fmt::print(stderr, "Vellumtide: {}; this window runs alone\n", why);
  std::fflush(stderr);
}

}  // namespace

struct SingleInstance::Impl {
  GCancellable* cancellable = g_cancellable_new();
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint object = 0;
  std::function<void()> present;

  ~Impl() {
    g_cancellable_cancel(cancellable);
    let_go();
    g_object_unref(cancellable);
  }

  // Nothing is served on the bus any more.
  void let_go() {
    if (object != 0) g_dbus_connection_unregister_object(bus, object);
    object = 0;
    if (node != nullptr) g_dbus_node_info_unref(node);
    node = nullptr;
    if (bus != nullptr) g_object_unref(bus);
    bus = nullptr;
  }

  Claim alone(std::string_view why) {
    g_cancellable_cancel(cancellable);
    let_go();
    say_alone(why);
    return Claim::kAlone;
  }

  Claim alone(GError* error) {
    const std::string why = fmt::format("not registered in the desktop session ({})",
                                        error != nullptr ? error->message : "no reason given");
    if (error != nullptr) g_error_free(error);
    return alone(why);
  }

  // Proves within the limit, on a connection of its own, that the session bus answers; the
  // claim's end when it does not, else none. The shared connection is made only after that:
  // GLib has every later user of the shared connection (GTK's portals among them) wait with
  // no limit for one that is still being made.
  std::optional<Claim> probe(gint64 deadline, std::chrono::milliseconds limit) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable, &error);
    if (address == nullptr) return alone(error);
    const auto probed = start([&](GAsyncReadyCallback done, gpointer data) {
      g_dbus_connection_new_for_address(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, cancellable, done, data);
    });
    g_free(address);
    if (!wait_for(*probed, deadline)) return bus_silent(limit);
    GDBusConnection* probe = g_dbus_connection_new_for_address_finish(probed->result, &error);
    if (probe == nullptr) return alone(error);
    g_dbus_connection_close(probe, nullptr, nullptr, nullptr);
    g_object_unref(probe);
    return std::nullopt;
  }

  // Connects to the session bus; the claim's end when that cannot be done, else none. The
  // connection is the one the process shares (GTK's portals use it too), made here within
  // the limit and told not to end the process when the bus goes, which GLib's default does.
  std::optional<Claim> connect(gint64 deadline, std::chrono::milliseconds limit) {
    if (const auto silent = probe(deadline, limit)) return silent;
    const auto connected = start([&](GAsyncReadyCallback done, gpointer data) {
      g_bus_get(G_BUS_TYPE_SESSION, cancellable, done, data);
    });
    if (!wait_for(*connected, deadline)) return bus_silent(limit);
    GError* error = nullptr;
    bus = g_bus_get_finish(connected->result, &error);
    if (bus == nullptr) return alone(error);
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return std::nullopt;
  }

  // Later users of the session bus (GTK's portals, the page's processes) would wait on the
  // silent one with no limit: an address of a transport that no library speaks has them do
  // without a bus at once. GTK's accessibility bridge, which asks the bus for its own bus
  // when the display opens and waits for the answer without a limit, is kept off.
  Claim bus_silent(std::chrono::milliseconds limit) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    return alone(fmt::format("the session bus did not answer within {} s", limit.count() / 1000));
  }

  // Serves Present before the name is owned, so that no request can find the name
  // without it.
  bool serve(const std::string& path) {
    node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = [] {
      GDBusInterfaceVTable table{};
      table.method_call = [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer data) {
        static_cast<Impl*>(data)->present();
        g_dbus_method_invocation_return_value(invocation, nullptr);
      };
      return table;
    }();
    object = g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable,
                                               this, nullptr, nullptr);
    return object != 0;
  }

  // The call has no time limit of its own: the claim's deadline ends the waiting for it.
  std::shared_ptr<Pending> call(const char* destination, const char* path, const char* interface,
                                const char* method, GVariant* arguments,
                                const GVariantType* reply) {
    return start([&](GAsyncReadyCallback done, gpointer data) {
      g_dbus_connection_call(bus, destination, path, interface, method, arguments, reply,
                             G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, cancellable, done, data);
    });
  }

  // The reply's values, or null with `error` set.
  GVariant* finish(const Pending& pending, GError** error) {
    return g_dbus_connection_call_finish(bus, pending.result, error);
  }
};

SingleInstance::SingleInstance() : impl_(std::make_unique<Impl>()) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim(std::string_view application_id,
                                            std::function<void()> present,
                                            std::chrono::milliseconds limit) {
  const gint64 deadline = g_get_monotonic_time() + limit.count() * 1000;
  Impl& self = *impl_;
  self.present = std::move(present);
  if (const auto unusable = self.connect(deadline, limit)) return *unusable;

  const std::string id(application_id);
  const std::string path = object_path(id);
  if (!self.serve(path)) return self.alone("the window's bus object could not be registered");
  const auto requested = self.call(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", id.c_str(), static_cast<guint32>(G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE)),
      G_VARIANT_TYPE("(u)"));
  if (!wait_for(*requested, deadline)) return self.bus_silent(limit);
  GError* error = nullptr;
  GVariant* owned = self.finish(*requested, &error);
  if (owned == nullptr) return self.alone(error);
  guint32 answer = 0;
  g_variant_get(owned, "(u)", &answer);
  g_variant_unref(owned);
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) return Claim::kFirst;

  // Another window holds the name: it is asked to present itself.
  g_dbus_connection_unregister_object(self.bus, std::exchange(self.object, 0));
  const auto presented =
      self.call(id.c_str(), path.c_str(), kInterface, "Present", nullptr, nullptr);
  if (!wait_for(*presented, deadline)) {
    return self.alone(fmt::format("the running Vellumtide window did not answer within {} s",
                                  limit.count() / 1000));
  }
  GVariant* done = self.finish(*presented, &error);
  if (done == nullptr) return self.alone(error);
  g_variant_unref(done);
  return Claim::kHandedOver;
}

}  // namespace vt::shell
