// update_check and update_install. An update is never installed while a task works
// on the phone (update_install only tries the busy lock), every failure of the update
// service or of the install is UPDATE_FAILED, and after an install the application
// restarts as the new version.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/command.hpp"
#include "app/update_settings.hpp"
#include "platform/https_client.hpp"

namespace vt::app {

struct UpdateEnvironment {
  std::function<UpdateSettings()> settings = update_settings;
  std::shared_ptr<const platform::HttpsClient> client{};  // made from the environment when empty
  // What the package replaces: the running executable.
  std::function<std::optional<std::filesystem::path>()> install_target;
  // Starts the installed program and ends this process; returns only in tests.
  std::function<void(const std::filesystem::path& program)> restart;
};

void add_update_commands(std::vector<Command>& table, UpdateEnvironment environment = {});

}  // namespace vt::app
