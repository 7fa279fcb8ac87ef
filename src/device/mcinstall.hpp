// The MCInstall service: the phone's configuration profiles, of which the system reads
// only the cloud configuration, one of the two sources on whether the phone is supervised.
#pragma once

#include "base/deadline.hpp"
#include "device/device_error.hpp"
#include "device/usbmux.hpp"
#include "plist/value.hpp"

namespace vt::device {

// The GetCloudConfiguration reply, over a lockdown session and a service connection of
// its own, all within the deadline.
DeviceResult<plist::Value> read_cloud_configuration(const DeviceEndpoint& endpoint,
                                                    const base::Deadline& deadline);

}  // namespace vt::device
