/*
 * Talks to the phone's lockdown service and, through it, opens connections to other services. The
 * path is fixed: connect to the lockdown port, start a session with the pair record, which
 * switches that connection to TLS, ask for a service by name, then connect to the port the phone
 * answers with. connect_device_service walks the whole path for one service, while
 * open_lockdown_session stops after the session so that start_device_service can use it again. The
 * inner steps return device errors, and the functions that take or choose a time limit turn these
 * into application errors.
 */
#include "device/lockdown.hpp"

#include <algorithm>

#include "device/time_limits.hpp"

namespace vt::device {
namespace {

constexpr std::string_view kSpringBoard = "com.apple.springboardservices";

// The sooner of the step's deadline and a limit counted from now.
base::Deadline bounded(const base::Deadline& deadline, Duration limit) {
  // With 2 s left for the step and a limit of 5 s, the step's 2 s win; with 10 s left, the limit
  // does.
  return std::min(deadline, base::Deadline::after(limit));
}

}  // namespace

// A key or domain that is not given is left out of the request altogether, not sent as an empty
// string.
plist::Dict get_value_request(std::string_view label, std::optional<std::string_view> key,
                              std::optional<std::string_view> domain) {
  plist::Dict request;
  request.set("Label", label);
  request.set("Request", "GetValue");
  if (key) request.set("Key", *key);
  if (domain) request.set("Domain", *domain);
  return request;
}

plist::Dict start_session_request(std::string_view label, std::string_view host_id,
                                  std::string_view system_buid) {
  plist::Dict request;
  request.set("Label", label);
  request.set("Request", "StartSession");
  request.set("HostID", host_id);
  request.set("SystemBUID", system_buid);
  return request;
}

plist::Dict start_service_request(std::string_view service) {
  plist::Dict request;
  request.set("Request", "StartService");
  request.set("Service", service);
  return request;
}

// Reading and parsing fail through the same result type, so a caller cannot tell a missing record
// from an unreadable one without looking at the error itself.
DeviceResult<PairRecord> fetch_pair_record(const DeviceEndpoint& endpoint,
                                           const base::Deadline& deadline) {
  auto stored = read_pair_record(endpoint, bounded(deadline, time_limits().read_pair_record));
  if (!stored) return base::fail(std::move(stored.error()));
  return PairRecord::parse(*stored, endpoint.tls_contexts);
}

DeviceResult<LockdownConnection> lockdown_connect(const DeviceEndpoint& endpoint,
                                                  const base::Deadline& deadline) {
  auto socket = connect_to_device_port(endpoint, kLockdownPort,
                                       bounded(deadline, time_limits().usbmux_connect));
  if (!socket) return base::fail(std::move(socket.error()));
  // The label travels with the connection because later GetValue and StartSession requests carry
  // it.
  return LockdownConnection{ServiceConnection(std::move(*socket)), endpoint.label};
}

DeviceResult<plist::Value> get_value(LockdownConnection& lockdown,
                                     std::optional<std::string_view> key,
                                     std::optional<std::string_view> domain,
                                     const base::Deadline& deadline) {
  auto reply = service_request(lockdown.connection, get_value_request(lockdown.label, key, domain),
                               deadline);
  if (!reply) return base::fail(std::move(reply.error()));
  plist::Value* value = reply->find("Value");
  if (value == nullptr) return unexpected_response("missing Value in GetValue response");
  // The reply is local and about to go, so its value is moved out instead of copied.
  return std::move(*value);
}

DeviceStatus start_session(LockdownConnection& lockdown, const PairRecord& record,
                           const base::Deadline& deadline) {
  // Only tells us the phone's iOS version, which nothing here needs; a failure is harmless
  // unless it took the connection with it, and then the next request says so.
  (void)get_value(lockdown, "ProductVersion", std::nullopt, deadline);

  auto reply = service_request(
      lockdown.connection,
      start_session_request(lockdown.label, record.host_id(), record.system_buid()), deadline);
  if (!reply) return base::fail(std::move(reply.error()));
  const plist::Value* enable = reply->find("EnableSessionSSL");
  // A value that is not a boolean ends up like a missing one, as an unexpected response.
  const std::optional<bool> ssl = enable ? enable->as_bool() : std::nullopt;
  if (!ssl) return unexpected_response("missing EnableSessionSSL in StartSession response");
  // A session without TLS is refused, so a successful start_session means that later requests on
  // this connection are encrypted.
  if (!*ssl) return unexpected_response("EnableSessionSSL is false in StartSession response");
  // The handshake runs on the same connection, and only after the StartSession reply has been read
  // in the clear. Any other order would mix plain messages with TLS data.
  return lockdown.connection.start_tls(record, deadline);
}

// Needs a connection on which start_session has succeeded. The port returned belongs to the named
// service and has to be connected to separately.
DeviceResult<StartedService> start_service(LockdownConnection& lockdown, std::string_view service,
                                           const base::Deadline& deadline) {
  auto reply = service_request(lockdown.connection, start_service_request(service), deadline);
  if (!reply) return base::fail(std::move(reply.error()));
  const plist::Value* port = reply->find("Port");
  if (port == nullptr || !port->is_integer()) {
    return unexpected_response("missing Port in StartService response");
  }
  const auto number = port->as_uint64();
  // Being an integer is not enough: 65536 is one, but it is above UINT16_MAX (65535) and is
  // refused. The cast to 16 bits below therefore cannot cut a number short.
  if (!number || *number > UINT16_MAX) {
    return unexpected_response("Port is not an unsigned integer in StartService response");
  }
  const plist::Value* ssl = reply->find("EnableServiceSSL");
  // Here a missing or non-boolean flag means no TLS, unlike EnableSessionSSL, where it is an
  // error.
  return StartedService{static_cast<std::uint16_t>(*number),
                        ssl ? ssl->as_bool().value_or(false) : false};
}

namespace {

// StartService on a started session, then the service's own connection on the port the
// phone names, under TLS when the phone asks for it: `with_record` hands the pair record
// for that handshake to the callable it is given.
template <typename WithRecord>
DeviceResult<ServiceConnection> start_and_connect(LockdownConnection& lockdown,
                                                  const DeviceEndpoint& endpoint,
                                                  std::string_view service,
                                                  const base::Deadline& deadline,
                                                  WithRecord with_record) {
  // Read as the phone's protocol expects before StartService; nothing here needs it.
  (void)get_value(lockdown, "UniqueDeviceID", std::nullopt, deadline);
  auto started = start_service(lockdown, service, deadline);
  if (!started) return base::fail(std::move(started.error()));

  auto socket = connect_to_device_port(endpoint, started->port,
                                       bounded(deadline, time_limits().usbmux_connect));
  if (!socket) return base::fail(std::move(socket.error()));
  ServiceConnection connection(std::move(*socket));
  if (started->ssl) {
    // The handshake is passed as a callable so that each caller decides where the pair record
    // comes from, and fetches it only if TLS is wanted. The callable refers to the local
    // `connection`, so with_record must run it before returning and must not keep it.
    const DeviceStatus tls = with_record(
        [&](const PairRecord& record) { return connection.start_tls(record, deadline); });
    if (!tls) return base::fail(std::move(tls.error()));
  }
  return connection;
}

}  // namespace

// Everything from the lockdown connection to the service's handshake shares one deadline. The
// lockdown connection is local to this call, and only the service's own connection is handed back.
DeviceResult<ServiceConnection> connect_device_service(const DeviceEndpoint& endpoint,
                                                       std::string_view service,
                                                       const base::Deadline& deadline) {
  auto lockdown = lockdown_connect(endpoint, deadline);
  if (!lockdown) return base::fail(std::move(lockdown.error()));
  auto record = fetch_pair_record(endpoint, deadline);
  if (!record) return base::fail(std::move(record.error()));
  if (auto session = start_session(*lockdown, *record, deadline); !session) {
    return base::fail(std::move(session.error()));
  }
  // Runs only when the service asks for TLS. The pair record is then read a second time; the one
  // fetched above serves the session alone.
  return start_and_connect(*lockdown, endpoint, service, deadline, [&](const auto& handshake) {
    auto fresh = fetch_pair_record(endpoint, deadline);
    // Named as DeviceStatus because a lambda with a deduced return type needs the same type from
    // both returns.
    if (!fresh) return DeviceStatus(base::fail(std::move(fresh.error())));
    return handshake(*fresh);
  });
}

// Leaves the session open for further services and takes the pair record from it, so neither a new
// lockdown connection nor another read of the record is needed.
DeviceResult<ServiceConnection> start_device_service(LockdownSession& session,
                                                     const DeviceEndpoint& endpoint,
                                                     std::string_view service,
                                                     const base::Deadline& deadline) {
  return start_and_connect(session.lockdown, endpoint, service, deadline,
                           [&](const auto& handshake) { return handshake(session.pair_record); });
}

// Each of the three steps gets its own limit, counted from when that step begins, so the whole
// call may take as long as their sum. The record comes first, so a phone without a usable one is
// reported before any lockdown connection is made.
base::Result<LockdownSession> open_lockdown_session(const DeviceEndpoint& endpoint) {
  const TimeLimits& limits = time_limits();
  auto record = fetch_pair_record(endpoint, base::Deadline::after(limits.read_pair_record));
  // The cause is dropped here: a timeout or a record that does not parse gives the same
  // TrustRequired as a missing record.
  if (!record)
    return base::fail(base::ErrorCode::TrustRequired, "This PC is not trusted by the iPhone");
  auto lockdown = connect_lockdown_with_timeout(endpoint, limits.lockdown_connect);
  if (!lockdown) return base::fail(std::move(lockdown.error()));
  auto session =
      to_app_result(start_session(*lockdown, *record, base::Deadline::after(limits.start_session)));
  if (!session) return base::fail(std::move(session.error()));
  // The record moves into the session along with the connection, since start_device_service needs
  // it for each service that asks for TLS.
  return LockdownSession{std::move(*lockdown), std::move(*record)};
}

// The usbmux connect limit applies inside lockdown_connect as well, so whichever of the two is
// shorter ends the attempt.
base::Result<LockdownConnection> connect_lockdown_with_timeout(const DeviceEndpoint& endpoint,
                                                               Duration limit) {
  return to_app_result(lockdown_connect(endpoint, base::Deadline::after(limit)));
}

base::Result<plist::Value> get_lockdown_value_with_timeout(LockdownConnection& lockdown,
                                                           std::optional<std::string_view> key,
                                                           std::optional<std::string_view> domain,
                                                           Duration limit) {
  return to_app_result(get_value(lockdown, key, domain, base::Deadline::after(limit)));
}

// The one limit covers the full path: lockdown connection, pair record, session, StartService and
// the service's connection with its handshake.
base::Result<ServiceConnection> connect_springboard_with_timeout(const DeviceEndpoint& endpoint,
                                                                 Duration limit) {
  return to_app_result(
      connect_device_service(endpoint, kSpringBoard, base::Deadline::after(limit)));
}

// The session is already open, so the limit has to cover only StartService, the new connection and
// its handshake.
base::Result<ServiceConnection> start_springboard_with_timeout(LockdownSession& session,
                                                               const DeviceEndpoint& endpoint,
                                                               Duration limit) {
  return to_app_result(
      start_device_service(session, endpoint, kSpringBoard, base::Deadline::after(limit)));
}

}  // namespace vt::device
