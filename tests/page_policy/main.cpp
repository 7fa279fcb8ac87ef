// Prints the content security policy under which the shell serves its page, so that the
// browser tests serve the built page under the same policy.
#include <iostream>

#include "shell/app_config.hpp"

int main() {
  std::cout << vt::shell::app_config().csp << '\n';
  return 0;
}
