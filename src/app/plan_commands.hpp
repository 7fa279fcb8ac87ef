// The prepare commands of layout changes and app deletion: each passes the session
// and write gates, checks the request against a snapshot, keeps the plan under a
// one-time token and answers with the preview the user reviews before committing.
#pragma once

#include <vector>

#include "app/command.hpp"

namespace vt::app {

void add_plan_commands(std::vector<Command>& table);

}  // namespace vt::app
