// Names of a phone: the udid from Apple's device service, checked before it is used,
// and the short device reference that names the phone's folder on disk.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vt::store {

// "dev-" and the first 12 hexadecimal digits of the udid's SHA-256; no case folding.
std::string make_device_ref(std::string_view udid);

// 20 to 64 characters, each '-' or an ASCII hexadecimal digit.
base::Status validate_udid(std::string_view udid);

// Exactly "dev-" and 12 lower-case hexadecimal digits.
base::Status validate_device_ref(std::string_view device_ref);

}  // namespace vt::store
