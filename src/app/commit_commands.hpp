// The commit commands of the page: each carries out a plan that a prepare command
// stored, by its one-time token, after the sign-in, the acknowledgement the plan needs
// and the phone's write support.
#pragma once

#include <vector>

#include "app/command.hpp"

namespace vt::app {

void add_commit_commands(std::vector<Command>& table);

}  // namespace vt::app
