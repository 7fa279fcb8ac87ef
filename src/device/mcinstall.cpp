/*
 * Asks the phone's MCInstall service for the cloud configuration: connect, send one request, read
 * one frame, parse it. The same deadline runs through every network step, and the first failure
 * ends the call.
 */
#include "device/mcinstall.hpp"

#include <utility>

#include "device/lockdown.hpp"
#include "device/service_connection.hpp"
#include "plist/read.hpp"

namespace vt::device {

DeviceResult<plist::Value> read_cloud_configuration(const DeviceEndpoint& endpoint,
                                                    const base::Deadline& deadline) {
  auto connection = connect_device_service(endpoint, "com.apple.mobile.MCInstall", deadline);
  if (!connection) return base::fail(std::move(connection.error()));
  plist::Dict request;
  request.set("RequestType", "GetCloudConfiguration");
  if (auto sent = send_service_request(*connection, request, deadline); !sent) {
    return base::fail(std::move(sent.error()));
  }
  // Taken whatever its shape: a reply without a configuration says there is none.
  const auto reply = read_frame(connection->stream(), deadline);
  if (!reply) return base::fail(std::move(reply.error()));
  auto value = plist::read_plist(*reply);
  // The parser's own error is dropped: bytes that are no plist answer with this one kind.
  if (!value) return device_fail(DeviceErrorKind::kIoOnPlist);
  return std::move(*value);
}

}  // namespace vt::device
