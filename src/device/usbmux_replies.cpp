// The usbmux service's replies: one exchange of a request and its reply, and what the
// replies to ListDevices, ReadPairRecord and Connect say. Kept apart from the requests
// in usbmux.cpp because reading a reply needs the XML reader, which the Windows build,
// without expat, leaves out.
#include <array>

#include "device/service_connection.hpp"
#include "device/usbmux.hpp"
#include "plist/read.hpp"

namespace vt::device {
namespace {

std::uint32_t get_le32(const std::uint8_t* bytes) {
  // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a top byte of 0x80
  // or more would be shifted into the sign bit.
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
         (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

std::unexpected<DeviceError> unreadable_list() {
  return device_fail(DeviceErrorKind::kIoOnPlist);
}

// A NetworkAddress is the phone's BSD socket address: a length byte, the family, then
// the port and the address of that family.
bool usable_network_address(const plist::Data& address) {
  constexpr std::uint8_t kInet = 2, kInet6 = 30;  // the families as the service numbers them
  // Both the length byte and the family must be present before address[1] is read.
  if (address.size() < 2) return false;
  // Length, family, a 2-byte port and a 4-byte address make 8 bytes; the padding after them is not
  // required.
  if (address[1] == kInet) return address.size() >= 8;
  // IPv6 has 4 bytes of flow information between the port and the 16-byte address: 1 + 1 + 2 + 4 +
  // 16 = 24.
  if (address[1] == kInet6) return address.size() >= 24;
  return false;
}

// Turns the non-zero number of a Connect reply into an error. A number without a case of its own,
// including the -1 passed for one that does not fit a signed 64-bit integer, becomes an unexpected
// response.
DeviceError connect_failure(std::int64_t number) {
  switch (number) {
    case 1:
      return {DeviceErrorKind::kBadCommand, {}};
    case 2:
      return {DeviceErrorKind::kBadDevice, {}};
    case 3:
      return {DeviceErrorKind::kConnectionRefused, {}};
    case 6:
      return {DeviceErrorKind::kUsbBadVersion, {}};
    default:
      return {DeviceErrorKind::kUnexpectedResponse, "unknown usbmuxd connect error code"};
  }
}

}  // namespace

// Writes the whole message, then reads exactly the header and exactly the payload it announces.
// Nothing past the reply is consumed, which connect_to_device_port relies on: bytes that follow a
// successful Connect reply belong to the phone's port.
DeviceResult<plist::Dict> usbmux_exchange(platform::ByteStream& stream, const plist::Dict& request,
                                          std::uint32_t tag, const base::Deadline& deadline) {
  auto message = usbmux_message(request, tag);
  if (!message) return base::fail(std::move(message.error()));
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(message->data()),
                                            message->size());
  if (auto sent = stream.write_all(bytes, deadline); !sent) {
    return base::fail(from_io_error(sent.error()));
  }
  std::array<std::uint8_t, kUsbmuxHeaderBytes> header{};
  if (auto read = stream.read_exact(header, deadline); !read) {
    return base::fail(from_io_error(read.error()));
  }
  const std::uint32_t length = get_le32(header.data());
  // This must come before the subtraction below, which is unsigned: a length of 15 would wrap to
  // 4294967295 and be reported as too large.
  if (length < kUsbmuxHeaderBytes)
    return unexpected_response("usbmux reply shorter than its header");
  if (length - kUsbmuxHeaderBytes > kMaxFrameBytes) return unexpected_response("reply too large");
  auto payload = read_bytes(stream, length - kUsbmuxHeaderBytes, deadline);
  if (!payload) return base::fail(std::move(payload.error()));
  auto value = plist::read_plist(*payload);
  if (!value || !value->is_dict()) return device_fail(DeviceErrorKind::kIoOnPlist);
  return std::move(*value->as_dict());
}

// One element with a missing or mistyped field fails the whole list. A network entry without a
// usable address is the exception: it is skipped and the rest are kept.
DeviceResult<std::vector<UsbmuxDevice>> parse_device_list(const plist::Dict& reply) {
  const plist::Value* list_value = reply.find("DeviceList");
  const plist::Array* list = list_value ? list_value->as_array() : nullptr;
  if (list == nullptr) return unreadable_list();
  std::vector<UsbmuxDevice> devices;
  for (const plist::Value& element : *list) {
    const plist::Value* properties = element.find("Properties");
    if (properties == nullptr || !properties->is_dict()) return unreadable_list();
    const plist::Value* serial = properties->find("SerialNumber");
    const plist::Value* id = properties->find("DeviceID");
    const plist::Value* type = properties->find("ConnectionType");
    if (!serial || !serial->is_string() || !id || !type || !type->is_string())
      return unreadable_list();
    const auto device_id = id->as_uint64();
    // An id that is not a number gives no value here. The range check guards the cast below, which
    // would turn 4294967296 into 0.
    if (!device_id || *device_id > UINT32_MAX) return unreadable_list();

    UsbmuxDevice device;
    device.udid = serial->as_string()->str();
    device.device_id = static_cast<std::uint32_t>(*device_id);
    // This views text owned by the reply; connection_text takes a copy of it, so the devices can
    // outlive the reply.
    const std::string_view kind = *type->as_string();
    if (kind == "USB") {
      device.connection = ConnectionKind::kUsb;
    } else if (kind == "Network") {
      const plist::Value* address = properties->find("NetworkAddress");
      if (!address || !address->is_data() || !usable_network_address(*address->as_data())) continue;
      device.connection = ConnectionKind::kNetwork;
      device.network_address = *address->as_data();
    } else {
      device.connection = ConnectionKind::kUnknown;
      device.connection_text = kind;
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

DeviceResult<std::vector<UsbmuxDevice>> list_devices(platform::ByteStream& stream,
                                                     const base::Deadline& deadline) {
  auto reply = usbmux_exchange(stream, list_devices_request(), 0, deadline);
  if (!reply) return base::fail(std::move(reply.error()));
  return parse_device_list(*reply);
}

DeviceResult<std::vector<std::uint8_t>> read_pair_record(const DeviceEndpoint& endpoint,
                                                         const base::Deadline& deadline) {
  // This socket serves a single request and ends with the function; opening it and the exchange
  // share one deadline.
  auto socket = open_usbmux(endpoint.address, deadline);
  if (!socket) return base::fail(from_io_error(socket.error()));
  auto reply =
      usbmux_exchange(*socket, read_pair_record_request(endpoint.udid), endpoint.tag, deadline);
  if (!reply) return base::fail(std::move(reply.error()));
  plist::Value* data = reply->find("PairRecordData");
  if (data == nullptr || !data->is_data()) {
    return unexpected_response("missing PairRecordData in pair record response");
  }
  return std::move(*data->as_data());
}

// Asks the service to join this socket to the phone's port. When the reply's number is 0 the same
// socket is handed to the caller, who then talks to the phone directly and must send no more
// usbmux messages on it. On a failure the socket ends with this function.
DeviceResult<platform::Socket> connect_to_device_port(const DeviceEndpoint& endpoint,
                                                      std::uint16_t port,
                                                      const base::Deadline& deadline) {
  auto socket = open_usbmux(endpoint.address, deadline);
  if (!socket) return base::fail(from_io_error(socket.error()));
  auto reply =
      usbmux_exchange(*socket, connect_request(endpoint.device_id, port), endpoint.tag, deadline);
  if (!reply) return base::fail(std::move(reply.error()));
  const plist::Value* number = reply->find("Number");
  if (number == nullptr || !number->is_integer()) {
    return unexpected_response("missing Number field in usbmuxd connect response");
  }
  const auto code = number->as_int64();
  if (!code) return base::fail(connect_failure(-1));
  if (*code != 0) return base::fail(connect_failure(*code));
  return std::move(*socket);
}

}  // namespace vt::device
