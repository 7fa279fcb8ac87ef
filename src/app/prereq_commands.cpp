/*
 * Registers the commands for Apple's software and the site pages, each a thin lambda over one
 * shared HostSoftware. Failures of the host travel back as the command's error, and actions with
 * nothing to report answer null.
 */
#include "app/prereq_commands.hpp"

#include "app/site_pages.hpp"

namespace vt::app {
namespace {

using nlohmann::json;

// Turns a Status into a reply: success becomes JSON null, failure keeps its error.
base::Result<json> null_or_error(const base::Status& status) {
  if (!status) return base::fail(std::move(status.error()));
  return json(nullptr);
}

}  // namespace

// Each lambda holds its own copy of the shared pointer, so the host lives at least as long as any
// command in the table.
void add_prereq_commands(std::vector<Command>& table, std::shared_ptr<HostSoftware> host) {
  table.push_back({"apple_software_status",
                   CommandMode::Task,
                   {},
                   [host](CommandEnv&, const CommandArgs&) -> base::Result<json> {
                     const auto status = host->software_status();
                     if (!status) return base::fail(std::move(status.error()));
                     return serialize_software_status(*status, host->system());
                   }});
  table.push_back(
      {"open_apple_devices", CommandMode::Task, {}, [host](CommandEnv&, const CommandArgs&) {
         return null_or_error(host->open_apple_devices());
       }});
  table.push_back(
      {"install_apple_devices", CommandMode::Task, {}, [host](CommandEnv& env, const CommandArgs&) {
         // The progress callback borrows env by reference, so it may be called only while this
         // handler is running.
         return null_or_error(host->install_apple_devices(
             [&env](int percent) { env.events.emit("apple-install-progress", percent); }));
       }});
  table.push_back(
      {"open_apple_devices_store", CommandMode::Sync, {}, [host](CommandEnv&, const CommandArgs&) {
         return null_or_error(host->open_store_page());
       }});
  table.push_back({"open_site_page",
                   CommandMode::Sync,
                   {{"page", ArgType::String}},
                   [host](CommandEnv&, const CommandArgs& args) {
                     return null_or_error(open_site_page_by_key(*host, args.string("page")));
                   }});
}

}  // namespace vt::app
