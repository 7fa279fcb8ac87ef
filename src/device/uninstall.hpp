// Deleting one app through the phone's installation proxy: one Uninstall request on a
// connection of its own, followed by progress replies until "Complete" or a refusal.
// Nothing is retried here: a request whose outcome is unknown must not be sent again
// without the owner deciding so.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "device/device_error.hpp"
#include "device/service_connection.hpp"
#include "device/time_limits.hpp"
#include "device/usbmux.hpp"
#include "plist/value.hpp"

namespace vt::device {

// The longest refusal text kept, in characters.
inline constexpr std::size_t kMaxRefusalChars = 200;

// The service took the request and reported it complete.
struct UninstallRequested {
  friend bool operator==(const UninstallRequested&, const UninstallRequested&) = default;
};

// The service answered with a refusal of its own; the app may or may not be gone.
struct UninstallRefused {
  std::string message;  // at most kMaxRefusalChars characters

  friend bool operator==(const UninstallRefused&, const UninstallRefused&) = default;
};

// A failure (an AppError) means the request could not be carried out or its result is
// not known.
using UninstallAttempt = std::variant<UninstallRequested, UninstallRefused, base::AppError>;

// {Command: "Uninstall", ApplicationIdentifier, ClientOptions: {}}.
plist::Dict uninstall_request(std::string_view bundle_id);

// "installation proxy operation failed: " and the service's description, cut after
// the 200th character.
std::string refusal_message(std::string_view description);

// What one reply to an Uninstall says. A reply with an "ErrorDescription" text is the
// service's refusal even when it also names an "Error"; only an "Error" without one is
// a device failure.
struct UninstallProgress {};
struct UninstallComplete {};
using UninstallReply = std::variant<UninstallProgress, UninstallComplete, UninstallRefused>;
DeviceResult<UninstallReply> classify_uninstall_reply(const plist::Dict& reply);

// The installation proxy's service connection within `limit`; TIMEOUT when it runs
// out, other failures through map_device_error.
base::Result<ServiceConnection> connect_installation_proxy_with_timeout(
    const DeviceEndpoint& endpoint, Duration limit);

// Locates the phone afresh, connects, sends the request and reads its replies within
// the request limit. The caller holds the busy lock.
UninstallAttempt uninstall_app(std::string_view udid, std::string_view bundle_id);

}  // namespace vt::device
