// The phone's installation proxy, the service that lists and removes apps. Each
// exchange runs on a connection of its own.
//
// The installed apps: one Browse request, answered in chunks of app records until a
// reply says "Complete". The records are kept whole, as the phone sends them, and
// sorted by bundle identifier.
//
// Deleting one app: one Uninstall request, followed by progress replies until
// "Complete" or a refusal. Nothing is retried here: a request whose outcome is unknown
// must not be sent again without the owner deciding so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "device/device_error.hpp"
#include "device/lockdown.hpp"
#include "device/usbmux.hpp"
#include "plist/value.hpp"

namespace vt::device {

inline constexpr std::string_view kInstallationProxy = "com.apple.mobile.installation_proxy";

// {Command: "Browse", ClientOptions: {ApplicationType, ShowPlaceholders, ReturnAttributes}}.
plist::Dict browse_request();

// What a Browse has answered so far: the records in the order received, and the
// largest number of apps its replies said the listing holds ("Total"), when any did.
struct BrowseListing {
  std::vector<plist::Value> records;
  std::optional<std::uint64_t> total;
};

// Appends the records of one Browse reply; true once the listing is complete. A reply
// without a list of records must be the last, marked "Complete": one that is not
// would cut the listing short, and a short listing reads as apps gone from the phone.
DeviceResult<bool> take_browse_reply(const plist::Dict& reply, BrowseListing& listing);

// The Browse exchange on a connection to the installation proxy, every step within
// `deadline`: the listing once complete, or the failure unmapped.
DeviceResult<BrowseListing> browse_installed_apps(ServiceConnection& connection,
                                                  const base::Deadline& deadline);

// The app inventory {"apps": records}, the records stable-sorted by CFBundleIdentifier in
// byte order, those without a string one first.
plist::Value app_inventory(std::vector<plist::Value> records);

// The app inventory of the phone's apps, within the installed-apps time limit (then
// TIMEOUT); other failures through map_device_error. A listing that completes with fewer
// records than its own Total is a read that broke off: INCOMPLETE_READ. Takes no lock:
// callers hold the busy lock.
base::Result<plist::Value> list_installed_apps(const DeviceEndpoint& endpoint);
// The same through an open session.
base::Result<plist::Value> list_installed_apps(LockdownSession& session,
                                               const DeviceEndpoint& endpoint);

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

// Locates the phone afresh, connects, sends the request and reads its replies within
// the request limit. The caller holds the busy lock.
UninstallAttempt uninstall_app(std::string_view udid, std::string_view bundle_id);

}  // namespace vt::device
