/*
 * Reads the phone's app list over a connection opened for that one read and turns it into a sorted
 * inventory. list_installed_apps sets a single deadline, under which browse_installed_apps
 * connects, sends the request and reads reply after reply. take_browse_reply adds each reply's
 * records to one shared vector and tells the loop when to stop. A failure at any step discards the
 * records gathered so far and is mapped to an application error only at the end.
 */
#include "device/installed_apps.hpp"

#include <algorithm>

#include "device/lockdown.hpp"
#include "device/service_connection.hpp"
#include "device/time_limits.hpp"

namespace vt::device {

namespace {

constexpr std::string_view kReturnAttributes[] = {
    "CFBundleIdentifier",         "CFBundleDisplayName", "CFBundleName",  "ApplicationType",
    "CFBundleShortVersionString", "CFBundleVersion",     "IsPlaceholder", "IsDemotedApp",
};

bool is_complete(const plist::Dict& reply) {
  const plist::Value* status = reply.find("Status");
  return status != nullptr && status->is_string() && *status->as_string() == "Complete";
}

// The view points into the record's own string, so it is good only while that record stays put. An
// empty key sorts before every identifier that has text.
std::string_view sort_key(const plist::Value& record) {
  const plist::Value* id = record.find("CFBundleIdentifier");
  return id != nullptr && id->is_string() ? std::string_view(*id->as_string()) : std::string_view();
}

}  // namespace

plist::Dict browse_request() {
  plist::Array attributes;
  for (const std::string_view name : kReturnAttributes) attributes.emplace_back(name);
  plist::Dict options;
  options.set("ApplicationType", "Any");
  options.set("ShowPlaceholders", true);
  options.set("ReturnAttributes", std::move(attributes));
  plist::Dict request;
  request.set("Command", "Browse");
  request.set("ClientOptions", std::move(options));
  return request;
}

DeviceResult<bool> take_browse_reply(const plist::Dict& reply, std::vector<plist::Value>& records) {
  const plist::Value* list = reply.find("CurrentList");
  // A CurrentList that is not an array counts as no list: {"CurrentList": "x", "Status":
  // "Complete"} ends the listing and adds nothing.
  if (list == nullptr || !list->is_array()) {
    if (is_complete(reply)) return true;
    return unexpected_response("Browse reply without a list of apps before it completed");
  }
  // Appended before the status is looked at, because the reply that says "Complete" may carry
  // records too.
  records.insert(records.end(), list->as_array()->begin(), list->as_array()->end());
  return is_complete(reply);
}

DeviceResult<std::vector<plist::Value>> browse_installed_apps(const DeviceEndpoint& endpoint,
                                                              const base::Deadline& deadline) {
  auto connection = connect_device_service(endpoint, kInstallationProxy, deadline);
  if (!connection) return base::fail(std::move(connection.error()));
  if (auto sent = send_service_request(*connection, browse_request(), deadline); !sent)
    return base::fail(std::move(sent.error()));

  std::vector<plist::Value> records;
  // Nothing here counts replies. The loop ends on completion, on a bad reply or when a read fails,
  // for instance at the deadline.
  for (;;) {
    const auto reply = read_service_reply(*connection, deadline);
    if (!reply) return base::fail(std::move(reply.error()));
    const auto complete = take_browse_reply(*reply, records);
    if (!complete) return base::fail(std::move(complete.error()));
    if (*complete) return records;
  }
}

plist::Value app_inventory(std::vector<plist::Value> records) {
  std::ranges::stable_sort(records, {}, sort_key);
  plist::Dict inventory;
  inventory.set("apps", std::move(records));
  return inventory;
}

base::Result<plist::Value> list_installed_apps(const DeviceEndpoint& endpoint) {
  const auto deadline = base::Deadline::after(time_limits().installed_apps);
  auto records = browse_installed_apps(endpoint, deadline);
  if (!records) return base::fail(map_device_error(records.error()));
  return app_inventory(std::move(*records));
}

}  // namespace vt::device
