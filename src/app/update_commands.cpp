/*
 * Answers two task commands by running a short-lived Updater against a shared UpdateEnvironment.
 * Each call reads the settings and the install target anew, asks the manifest for a release, and
 * reports JSON null when there is nothing to offer. Installing holds the device lock from before
 * the first request until the new program has been started. The updater's own failure reasons are
 * dropped here, so callers see one message.
 */
#include "app/update_commands.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/command_table.hpp"
#include "app/updater.hpp"
#include "device/busy_lock.hpp"
#include "platform/process.hpp"

namespace vt::app {
namespace {

using nlohmann::json;

constexpr std::string_view kUnreachable =
    "Couldn't reach the update service. Check your internet connection and try again.";

[[noreturn]] void restart_application(const std::filesystem::path& program) {
  // The new version runs on its own; this process ends without running destructors,
  // since the caller is a task thread that the task pool's own shutdown would join.
  platform::start_detached({program, {}});
  // _Exit skips the usual stdio clean-up, so buffered output of every open stream has to be
  // flushed first.
  std::fflush(nullptr);
  std::_Exit(0);
}

struct UpdateCommands {
  UpdateEnvironment environment;

  // The install target is found once: after the install it names the new program.
  base::Result<Updater> obtain(std::optional<std::filesystem::path> target) const {
    // This check also covers install(), which dereferences the same target after a successful
    // install.
    if (!target) return base::fail(base::ErrorCode::UpdateFailed, kUnreachable);
    auto updater = Updater::create(environment.settings(), *environment.client,
                                   std::string(app_version_text()), std::move(*target));
    if (!updater) return base::fail(base::ErrorCode::UpdateFailed, kUnreachable);
    return std::move(*updater);
  }

  base::Result<json> check() const {
    const auto updater = obtain(environment.install_target());
    if (!updater) return base::fail(std::move(updater.error()));
    const auto release = updater->check();
    if (!release) return base::fail(base::ErrorCode::UpdateFailed, kUnreachable);
    // No newer release is an answer, not a failure, hence null.
    if (!*release) return json(nullptr);
    const auto& offer = **release;
    return json{{"notes", offer.notes ? json(*offer.notes) : json(nullptr)},
                {"version", offer.version}};
  }

  base::Result<json> install() const {
    // Taken before the settings are read or a request is sent; the permit is a local, so every
    // early return gives the lock back.
    auto permit = device::try_acquire_device_lock();
    if (!permit)
      return base::fail(base::ErrorCode::Busy,
                        "Wait for the iPhone task to finish, then install the update.");
    const auto target = environment.install_target();
    const auto updater = obtain(target);
    if (!updater) return base::fail(std::move(updater.error()));
    // The manifest is asked again, so what gets installed is the release offered now, which may
    // differ from the one update_check showed.
    const auto release = updater->check();
    if (!release) return base::fail(base::ErrorCode::UpdateFailed, kUnreachable);
    if (!*release)
      return base::fail(base::ErrorCode::UpdateFailed, "No update is available right now.");
    if (!updater->download_and_install(**release))
      return base::fail(base::ErrorCode::UpdateFailed, kUnreachable);
    environment.restart(*target);
    return json(nullptr);
  }
};

}  // namespace

void add_update_commands(std::vector<Command>& table, UpdateEnvironment environment) {
  if (!environment.client)
    environment.client =
        std::make_shared<const platform::HttpsClient>(platform::HttpsClient::from_environment());
  if (!environment.install_target) environment.install_target = platform::running_executable;
  if (!environment.restart) environment.restart = restart_application;
  // Both handlers share this one object. It also keeps the HTTPS client alive, to which each
  // Updater holds only a plain pointer.
  const auto commands = std::make_shared<const UpdateCommands>(std::move(environment));
  table.push_back(
      {"update_check", CommandMode::Task, {}, [commands](CommandEnv&, const CommandArgs&) {
         return commands->check();
       }});
  table.push_back(
      {"update_install", CommandMode::Task, {}, [commands](CommandEnv&, const CommandArgs&) {
         return commands->install();
       }});
}

}  // namespace vt::app
