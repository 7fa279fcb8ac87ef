/*
 * Removes one app: finds the phone over USB, opens a connection to the installation proxy, sends
 * the request and reads replies until one decides the outcome. classify_uninstall_reply judges
 * each reply, and run_uninstall loops on its verdict. Errors inside the loop are DeviceErrors and
 * become AppErrors before they leave uninstall_app, while a refusal is returned as a result of its
 * own.
 */
#include "device/uninstall.hpp"

#include "base/utf8.hpp"
#include "device/discovery.hpp"
#include "device/installed_apps.hpp"
#include "device/lockdown.hpp"
#include "plist/read.hpp"

namespace vt::device {

namespace {

// The request's replies up to the one that ends it, within `deadline`.
DeviceResult<UninstallAttempt> run_uninstall(ServiceConnection& connection,
                                             std::string_view bundle_id,
                                             const base::Deadline& deadline) {
  if (auto sent = send_service_request(connection, uninstall_request(bundle_id), deadline); !sent)
    return base::fail(std::move(sent.error()));
  // Progress replies just go round again. A service that never finishes is stopped by the one
  // deadline, which progress does not extend.
  for (;;) {
    // Read past read_service_reply: it would report the "Error" of a refusal first.
    auto body = read_frame(connection.stream(), deadline);
    if (!body) return base::fail(std::move(body.error()));
    auto value = plist::read_plist(*body);
    if (!value || !value->is_dict()) return device_fail(DeviceErrorKind::kIoOnPlist);
    auto reply = classify_uninstall_reply(*value->as_dict());
    if (!reply) return base::fail(std::move(reply.error()));
    if (std::holds_alternative<UninstallComplete>(*reply)) return UninstallRequested{};
    if (auto* refused = std::get_if<UninstallRefused>(&*reply)) return std::move(*refused);
  }
}

}  // namespace

plist::Dict uninstall_request(std::string_view bundle_id) {
  plist::Dict request;
  request.set("Command", "Uninstall");
  request.set("ApplicationIdentifier", bundle_id);
  request.set("ClientOptions", plist::Dict{});
  return request;
}

std::string refusal_message(std::string_view description) {
  // The text is made valid UTF-8 before the cut, which counts code points. The 37-character prefix
  // counts too, leaving at most 163 characters of the description.
  const std::string whole =
      DeviceError{DeviceErrorKind::kInstallationProxyFailed, base::to_valid_utf8(description)}
          .description();
  return std::string(base::first_code_points(whole, kMaxRefusalChars));
}

DeviceResult<UninstallReply> classify_uninstall_reply(const plist::Dict& reply) {
  // The description is tested before reply_error, which would otherwise turn a refusal into a
  // device failure. A description that is not text falls through to that check.
  const plist::Value* description = reply.find("ErrorDescription");
  if (description != nullptr && description->is_string())
    return UninstallRefused{refusal_message(*description->as_string())};
  if (auto failure = reply_error(reply)) return base::fail(std::move(*failure));
  // A missing Status, or one with another text, counts as progress, so the caller keeps reading.
  const plist::Value* status = reply.find("Status");
  if (status != nullptr && status->is_string() && *status->as_string() == "Complete")
    return UninstallComplete{};
  return UninstallProgress{};
}

base::Result<ServiceConnection> connect_installation_proxy_with_timeout(
    const DeviceEndpoint& endpoint, Duration limit) {
  return to_app_result(
      connect_device_service(endpoint, kInstallationProxy, base::Deadline::after(limit)));
}

UninstallAttempt uninstall_app(std::string_view udid, std::string_view bundle_id) {
  auto endpoint = find_usb_device(udid);
  if (!endpoint) return std::move(endpoint.error());
  auto connection =
      connect_installation_proxy_with_timeout(*endpoint, time_limits().uninstall_connect);
  if (!connection) return std::move(connection.error());
  // The request's time starts here, after connecting, so a slow connect does not shorten it.
  auto attempt =
      run_uninstall(*connection, bundle_id, base::Deadline::after(time_limits().uninstall_request));
  if (!attempt) return map_device_error(std::move(attempt.error()));
  return std::move(*attempt);
}

}  // namespace vt::device
