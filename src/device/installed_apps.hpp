// The installed apps, from the phone's installation proxy: one Browse request, answered
// in chunks of app records until a reply says "Complete". The records are kept whole,
// as the phone sends them, and sorted by bundle identifier.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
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

std::vector<nlohmann::json> apps_to_json(std::span<const plist::Value> records);

// Byte order of CFBundleIdentifier, records without a string one counting as "".
bool app_bundle_id_less(const nlohmann::json& a, const nlohmann::json& b);

// {"apps": records stable-sorted by bundle identifier}, within the installed-apps time
// limit (then TIMEOUT); other failures through map_device_error. Takes no lock: callers
// hold the busy lock.
base::Result<nlohmann::json> list_installed_apps(const DeviceEndpoint& endpoint);

}  // namespace vt::device
