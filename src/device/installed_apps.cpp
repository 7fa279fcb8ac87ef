#include "device/installed_apps.hpp"

#include <algorithm>

#include "device/lockdown.hpp"
#include "device/service_connection.hpp"
#include "device/time_limits.hpp"
#include "plist/to_json.hpp"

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

std::string_view sort_key(const nlohmann::json& record) {
  if (!record.is_object()) return {};
  const auto id = record.find("CFBundleIdentifier");
  if (id == record.end() || !id->is_string()) return {};
  return id->get_ref<const std::string&>();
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
  if (list == nullptr || !list->is_array()) {
    if (is_complete(reply)) return true;
    return unexpected_response("Browse reply without a list of apps before it completed");
  }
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
  for (;;) {
    const auto reply = read_service_reply(*connection, deadline);
    if (!reply) return base::fail(std::move(reply.error()));
    const auto complete = take_browse_reply(*reply, records);
    if (!complete) return base::fail(std::move(complete.error()));
    if (*complete) return records;
  }
}

std::vector<nlohmann::json> apps_to_json(std::span<const plist::Value> records) {
  std::vector<nlohmann::json> out;
  out.reserve(records.size());
  for (const plist::Value& record : records) out.push_back(plist::plist_to_json(record));
  return out;
}

bool app_bundle_id_less(const nlohmann::json& a, const nlohmann::json& b) {
  return sort_key(a) < sort_key(b);
}

base::Result<nlohmann::json> list_installed_apps(const DeviceEndpoint& endpoint) {
  const auto deadline = base::Deadline::after(time_limits().installed_apps);
  const auto records = browse_installed_apps(endpoint, deadline);
  if (!records) return base::fail(map_device_error(records.error()));
  std::vector<nlohmann::json> apps = apps_to_json(*records);
  std::ranges::stable_sort(apps, app_bundle_id_less);
  return nlohmann::json{{"apps", std::move(apps)}};
}

}  // namespace vt::device
