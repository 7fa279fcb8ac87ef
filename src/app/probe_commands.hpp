// The commands that probe the phone and say whether it may be written, the request to
// be told when it may, and the icons of a saved layout.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "app/command.hpp"
#include "device/device_info.hpp"

namespace vt::app {

void add_probe_commands(std::vector<Command>& table);

// A probed phone as the page gets it, before its writeSupport is added: udid, paired,
// readiness "ready" or "untrusted", the six lockdown values or null, and for a phone that
// trusts this computer the supervision evidence, each source with its reading or the
// code of its failure.
nlohmann::json device_info_json(const device::DeviceInfo& info);

}  // namespace vt::app
