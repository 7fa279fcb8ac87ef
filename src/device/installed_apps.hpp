// The installed apps, from the phone's installation proxy: one Browse request, answered
// in chunks of app records until a reply says "Complete". The records are kept whole,
// as the phone sends them, and sorted by bundle identifier.
#pragma once

#include <vector>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "device/device_error.hpp"
#include "device/usbmux.hpp"
#include "plist/value.hpp"

namespace vt::device {

inline constexpr std::string_view kInstallationProxy = "com.apple.mobile.installation_proxy";

// {Command: "Browse", ClientOptions: {ApplicationType, ShowPlaceholders, ReturnAttributes}}.
plist::Dict browse_request();

// Appends the records of one Browse reply; true once the listing is complete. A reply
// without a list of records must be the last, marked "Complete": one that is not
// would cut the listing short, and a short listing reads as apps gone from the phone.
DeviceResult<bool> take_browse_reply(const plist::Dict& reply, std::vector<plist::Value>& records);

// The Browse exchange on a connection of its own, every step within `deadline`: the
// records in the order received, or the failure unmapped.
DeviceResult<std::vector<plist::Value>> browse_installed_apps(const DeviceEndpoint& endpoint,
                                                              const base::Deadline& deadline);

// The app inventory {"apps": records}, the records stable-sorted by CFBundleIdentifier in
// byte order, those without a string one first.
plist::Value app_inventory(std::vector<plist::Value> records);

// The app inventory of the phone's apps, within the installed-apps time limit (then
// TIMEOUT); other failures through map_device_error. Takes no lock: callers hold the
// busy lock.
base::Result<plist::Value> list_installed_apps(const DeviceEndpoint& endpoint);

}  // namespace vt::device
