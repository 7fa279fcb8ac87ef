// Random (version 4) UUIDs in their hyphenated lower-case form, from the operating
// system's random source.
#pragma once

#include <string>

#include "base/error.hpp"

namespace vt::base {

Result<std::string> uuid_v4();

}  // namespace vt::base
