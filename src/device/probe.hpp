// The device probe: is the phone connected, has it trusted this computer, which model
// and iOS version is it, and is it supervised. Its answer, DeviceInfo, is what the
// front end shows and what the write gate and support requests decide on.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "device/device_error.hpp"
#include "device/usbmux.hpp"
#include "plist/value.hpp"

namespace vt::device {

// The MCInstall service's GetCloudConfiguration reply, over a lockdown session and a
// service connection of its own, all within the deadline.
DeviceResult<plist::Value> read_cloud_configuration(const DeviceEndpoint& endpoint,
                                                    const base::Deadline& deadline);

// DeviceInfo without writeSupport. Holds the busy lock from before the phone is looked
// up until it returns, so the caller must not hold it. A phone that does not trust this
// computer is no failure: it answers paired false and readiness "untrusted", with the
// values lockdown gives without a session.
base::Result<nlohmann::json> probe_device(std::string_view udid);

}  // namespace vt::device
