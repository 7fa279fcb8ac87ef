// The device probe: is the phone connected, has it trusted this computer, which model
// and iOS version is it, and is it supervised. Its answer, DeviceInfo, is what the
// front end shows and what the write gate and support requests decide on.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "device/device_info.hpp"

namespace vt::device {

// Holds the busy lock from before the phone is looked up until it returns, so the
// caller must not hold it. A phone that does not trust this computer is no failure: it
// answers readiness Untrusted, with the values lockdown gives without a session.
base::Result<DeviceInfo> probe_device(std::string_view udid);

}  // namespace vt::device
