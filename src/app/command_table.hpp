// Every command the page can call. A command is in the table only once its body is
// built; any other name is answered "Command {name} not found".
#pragma once

#include <vector>

#include "app/command.hpp"

namespace vt::app {

std::vector<Command> command_table();

// The version text that app_version answers.
std::string_view app_version_text();

}  // namespace vt::app
