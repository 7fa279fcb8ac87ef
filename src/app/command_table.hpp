// Every command the page can call. A command is in the table only once its body is
// built; any other name is answered "Command {name} not found".
#pragma once

#include <memory>
#include <vector>

#include "app/command.hpp"
#include "app/host_software.hpp"

namespace vt::app {

std::vector<Command> command_table();

// The same table over another host's software, such as the Windows logic in tests.
std::vector<Command> command_table(const std::shared_ptr<HostSoftware>& host);

// The version text that app_version answers.
std::string_view app_version_text();

}  // namespace vt::app
