// The account commands of the page: the account view, sign-in, sign-up, sign-out,
// the two account mails and the saved login's address.
#pragma once

#include <vector>

#include "app/command.hpp"

namespace vt::app {

void add_account_commands(std::vector<Command>& table);

}  // namespace vt::app
