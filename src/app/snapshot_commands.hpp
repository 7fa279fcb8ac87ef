// The commands that read the phone into snapshots and read snapshots back:
// device_read_layout, device_snapshots and device_apps.
#pragma once

#include <vector>

#include "app/command.hpp"

namespace vt::app {

void add_snapshot_commands(std::vector<Command>& table);

}  // namespace vt::app
