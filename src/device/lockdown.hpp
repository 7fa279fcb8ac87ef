// Lockdown, the phone's front door on port 62078: its requests (GetValue,
// StartSession, StartService), the TLS session it starts with the pair record, and the
// connections to the phone's other services that it hands out. The *_with_timeout
// operations run one step under its time limit and answer an AppError.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "device/device_error.hpp"
#include "device/pair_record.hpp"
#include "device/service_connection.hpp"
#include "device/time_limits.hpp"
#include "device/usbmux.hpp"
#include "plist/value.hpp"

namespace vt::device {

struct LockdownConnection {
  ServiceConnection connection;
  std::string label;
};

// A lockdown connection on which StartSession succeeded and TLS runs, with the pair
// record it was opened with. No StopSession is ever sent: dropping it ends it.
struct LockdownSession {
  LockdownConnection lockdown;
  PairRecord pair_record;
};

struct StartedService {
  std::uint16_t port = 0;
  bool ssl = false;
};

// Request dictionaries, keys in the order lockdown is sent them.
plist::Dict get_value_request(std::string_view label, std::optional<std::string_view> key,
                              std::optional<std::string_view> domain);
plist::Dict start_session_request(std::string_view label, std::string_view host_id,
                                  std::string_view system_buid);
plist::Dict start_service_request(std::string_view service);

// The steps themselves, each bounded by the deadline it is given.
DeviceResult<PairRecord> fetch_pair_record(const DeviceEndpoint& endpoint,
                                           const base::Deadline& deadline);
DeviceResult<LockdownConnection> lockdown_connect(const DeviceEndpoint& endpoint,
                                                  const base::Deadline& deadline);
DeviceResult<plist::Value> get_value(LockdownConnection& lockdown,
                                     std::optional<std::string_view> key,
                                     std::optional<std::string_view> domain,
                                     const base::Deadline& deadline);
DeviceStatus start_session(LockdownConnection& lockdown, const PairRecord& record,
                           const base::Deadline& deadline);
DeviceResult<StartedService> start_service(LockdownConnection& lockdown, std::string_view service,
                                           const base::Deadline& deadline);

// Lockdown connection, session, StartService and the connection to the service's port,
// with TLS when the service asks for it; the lockdown connection is dropped at the end.
DeviceResult<ServiceConnection> connect_device_service(const DeviceEndpoint& endpoint,
                                                       std::string_view service,
                                                       const base::Deadline& deadline);

// Pair record (any failure: TRUST_REQUIRED), lockdown connection and StartSession.
base::Result<LockdownSession> open_lockdown_session(const DeviceEndpoint& endpoint);

// StartService through an open session, which stays open for more, and the connection to
// the service's port, with TLS by the session's pair record when the service asks for it:
// a reading that needs several services opens one session for them all.
DeviceResult<ServiceConnection> start_device_service(LockdownSession& session,
                                                     const DeviceEndpoint& endpoint,
                                                     std::string_view service,
                                                     const base::Deadline& deadline);

base::Result<LockdownConnection> connect_lockdown_with_timeout(const DeviceEndpoint& endpoint,
                                                               Duration limit);
base::Result<plist::Value> get_lockdown_value_with_timeout(LockdownConnection& lockdown,
                                                           std::optional<std::string_view> key,
                                                           std::optional<std::string_view> domain,
                                                           Duration limit);
base::Result<ServiceConnection> connect_springboard_with_timeout(const DeviceEndpoint& endpoint,
                                                                 Duration limit);
// The same through an open session.
base::Result<ServiceConnection> start_springboard_with_timeout(LockdownSession& session,
                                                               const DeviceEndpoint& endpoint,
                                                               Duration limit);

}  // namespace vt::device
