/*
 * Lists and uninstalls apps by exchanging property lists with the phone's installation proxy. Both
 * commands send one request and then read replies until one ends the exchange. Browsing gathers
 * records in a BrowseListing, checks them against the announced total and returns them sorted.
 * Uninstalling sorts each reply into progress, completion or refusal, and a refusal travels as an
 * ordinary outcome apart from the errors. Failures inside are device errors, mapped to application
 * errors at the outer functions.
 */
#include "device/installation_proxy.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "device/discovery.hpp"
#include "device/lockdown.hpp"
#include "device/service_connection.hpp"
#include "device/time_limits.hpp"
#include "plist/read.hpp"

namespace vt::device {

namespace {

// CFBundleIdentifier has to stay in this list: sort_key orders the inventory by it.
constexpr std::string_view kReturnAttributes[] = {
    "CFBundleIdentifier",         "CFBundleDisplayName", "CFBundleName",  "ApplicationType",
    "CFBundleShortVersionString", "CFBundleVersion",     "IsPlaceholder", "IsDemotedApp",
};

bool is_complete(const plist::Dict& reply) {
  const plist::Value* status = reply.find("Status");
  return status != nullptr && status->is_string() && *status->as_string() == "Complete";
}

// A reply's "Total": how many apps the whole listing holds, when it says so as a
// non-negative integer.
std::optional<std::uint64_t> total_of(const plist::Dict& reply) {
  const plist::Value* total = reply.find("Total");
  if (total == nullptr) return std::nullopt;
  return total->as_uint64();
}

// A record without a text identifier gets an empty key and so sorts first. The view points into
// the record and is valid only while that record is unchanged.
std::string_view sort_key(const plist::Value& record) {
  const plist::Value* id = record.find("CFBundleIdentifier");
  return id != nullptr && id->is_string() ? std::string_view(*id->as_string()) : std::string_view();
}

// The request's replies up to the one that ends it, within `deadline`.
DeviceResult<UninstallAttempt> run_uninstall(ServiceConnection& connection,
                                             std::string_view bundle_id,
                                             const base::Deadline& deadline) {
  if (auto sent = send_service_request(connection, uninstall_request(bundle_id), deadline); !sent)
    return base::fail(std::move(sent.error()));
  // The one deadline covers all the replies, so a phone that keeps reporting progress cannot hold
  // the loop open past it.
  for (;;) {
    // Read past read_service_reply: it would report the "Error" of a refusal first.
    auto body = read_frame(connection.stream(), deadline);
    if (!body) return base::fail(std::move(body.error()));
    auto value = plist::read_plist(*body);
    // Bytes that do not parse and a parsed value that is not a dictionary end the same way, as
    // kIoOnPlist.
    if (!value || !value->is_dict()) return device_fail(DeviceErrorKind::kIoOnPlist);
    auto reply = classify_uninstall_reply(*value->as_dict());
    if (!reply) return base::fail(std::move(reply.error()));
    if (std::holds_alternative<UninstallComplete>(*reply)) return UninstallRequested{};
    // UninstallProgress matches neither test, so the loop goes on to the next reply.
    if (auto* refused = std::get_if<UninstallRefused>(&*reply)) return std::move(*refused);
  }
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

// Adds one reply to `listing` and returns true when it was the last. The caller must pass the same
// listing for every reply of one request.
DeviceResult<bool> take_browse_reply(const plist::Dict& reply, BrowseListing& listing) {
  // Keeps the largest total seen, so a later reply cannot lower it: 120 followed by 0 stays 120. A
  // listing without any total stays empty here, which is different from a total of 0.
  if (const std::optional<std::uint64_t> total = total_of(reply))
    listing.total = std::max(listing.total.value_or(0), *total);
  const plist::Value* list = reply.find("CurrentList");
  // The closing reply may come without a list. Before that, a missing list is an error, since
  // going on would silently drop apps.
  if (list == nullptr || !list->is_array()) {
    if (is_complete(reply)) return true;
    return unexpected_response("Browse reply without a list of apps before it completed");
  }
  // Appended before the status is tested, because the reply that says "Complete" may carry apps
  // too.
  listing.records.insert(listing.records.end(), list->as_array()->begin(), list->as_array()->end());
  return is_complete(reply);
}

DeviceResult<BrowseListing> browse_installed_apps(ServiceConnection& connection,
                                                  const base::Deadline& deadline) {
  if (auto sent = send_service_request(connection, browse_request(), deadline); !sent)
    return base::fail(std::move(sent.error()));

  BrowseListing listing;
  for (;;) {
    const auto reply = read_service_reply(connection, deadline);
    if (!reply) return base::fail(std::move(reply.error()));
    const auto complete = take_browse_reply(*reply, listing);
    if (!complete) return base::fail(std::move(complete.error()));
    if (*complete) return listing;
  }
}

plist::Value app_inventory(std::vector<plist::Value> records) {
  // Identifiers compare byte by byte, and a stable sort leaves records with equal or missing
  // identifiers in the order they arrived. Duplicates are kept.
  std::ranges::stable_sort(records, {}, sort_key);
  plist::Dict inventory;
  inventory.set("apps", std::move(records));
  return inventory;
}

namespace {

// The app inventory browsed on `connection`, once it is made. A listing that completes
// short of its own Total broke off, and would read as apps gone from the phone.
base::Result<plist::Value> inventory_through(DeviceResult<ServiceConnection> connection,
                                             const base::Deadline& deadline) {
  // The connection comes in as a result, so both overloads of list_installed_apps leave its
  // failure to be mapped here.
  if (!connection) return base::fail(map_device_error(connection.error()));
  auto listing = browse_installed_apps(*connection, deadline);
  if (!listing) return base::fail(map_device_error(listing.error()));
  // With a total of 120, 118 records fail and 120 or more pass. Without a total there is nothing
  // to compare, and the listing is accepted as it is.
  if (listing->total && listing->records.size() < *listing->total) {
    return base::fail(base::ErrorCode::IncompleteRead,
                      "The iPhone's app list ended before every app was read");
  }
  return app_inventory(std::move(listing->records));
}

}  // namespace

base::Result<plist::Value> list_installed_apps(const DeviceEndpoint& endpoint) {
  // Taken before connecting, so connecting and browsing share one time limit.
  const auto deadline = base::Deadline::after(time_limits().installed_apps);
  return inventory_through(connect_device_service(endpoint, kInstallationProxy, deadline),
                           deadline);
}

// Starts the service through a lockdown session the caller already holds, where the other overload
// connects from the endpoint alone.
base::Result<plist::Value> list_installed_apps(LockdownSession& session,
                                               const DeviceEndpoint& endpoint) {
  const auto deadline = base::Deadline::after(time_limits().installed_apps);
  return inventory_through(start_device_service(session, endpoint, kInstallationProxy, deadline),
                           deadline);
}

plist::Dict uninstall_request(std::string_view bundle_id) {
  plist::Dict request;
  request.set("Command", "Uninstall");
  request.set("ApplicationIdentifier", bundle_id);
  request.set("ClientOptions", plist::Dict{});
  return request;
}

std::string refusal_message(std::string_view description) {
  // The text is made valid UTF-8 before it is cut by code points. The limit applies to the whole
  // description, not just to the phone's part of it.
  const std::string whole =
      DeviceError{DeviceErrorKind::kInstallationProxyFailed, base::to_valid_utf8(description)}
          .description();
  return std::string(base::first_code_points(whole, kMaxRefusalChars));
}

// The order of the tests decides the outcome. A reply with a text ErrorDescription is a refusal
// even if it also has an error or says "Complete"; an error without that text is a failure;
// completion is looked at only after both. Whatever is left counts as progress.
DeviceResult<UninstallReply> classify_uninstall_reply(const plist::Dict& reply) {
  const plist::Value* description = reply.find("ErrorDescription");
  if (description != nullptr && description->is_string())
    return UninstallRefused{refusal_message(*description->as_string())};
  if (auto failure = reply_error(reply)) return base::fail(std::move(*failure));
  if (is_complete(reply)) return UninstallComplete{};
  return UninstallProgress{};
}

// Each early return hands back an application error as the attempt itself. Connecting and
// uninstalling have separate limits, so a slow connection takes no time from the request. An error
// after the request was sent does not show that the app is still installed: the phone may have
// acted before its reply was lost.
UninstallAttempt uninstall_app(std::string_view udid, std::string_view bundle_id) {
  auto endpoint = find_usb_device(udid);
  if (!endpoint) return std::move(endpoint.error());
  auto connection = to_app_result(connect_device_service(
      *endpoint, kInstallationProxy, base::Deadline::after(time_limits().uninstall_connect)));
  if (!connection) return std::move(connection.error());
  auto attempt =
      run_uninstall(*connection, bundle_id, base::Deadline::after(time_limits().uninstall_request));
  if (!attempt) return map_device_error(std::move(attempt.error()));
  return std::move(*attempt);
}

}  // namespace vt::device
