/*
 * Works out where the usbmux service listens, opens sockets to it, and turns request dictionaries
 * into framed messages. An address comes from the environment or the platform default, and
 * open_usbmux picks the transport from it. The request builders only fill dictionaries;
 * usbmux_message then adds the header, so the framing is the same for each request.
 */
#include "device/usbmux.hpp"

#include <charconv>

#include "platform/env.hpp"
#include "plist/write.hpp"

namespace vt::device {
namespace {

constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kPlistMessage = 8;

void put_le32(std::string& out, std::uint32_t value) {
  // The cast keeps only the low byte of each shifted value, so 16 is written as the hex bytes 10
  // 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

// The port in network byte order, read as a little-endian number.
std::uint16_t swap_port(std::uint16_t port) {
  // The shift works on int, so the cast must drop the bits above 16: port 80 (0x0050) becomes
  // 0x5000, which is 20480.
  return static_cast<std::uint16_t>((port >> 8) | (port << 8));
}

}  // namespace

std::optional<UsbmuxAddress> parse_usbmux_address(std::string_view text) {
  if (text.starts_with("UNIX:")) {
    // An empty path must be refused here, because open_usbmux takes an empty unix_path to mean a
    // TCP address.
    if (text.size() == 5) return std::nullopt;
    return UsbmuxAddress::unix_socket(std::string(text.substr(5)));
  }
  // The last colon is the separator, so the colons inside an IPv6 host stay with the host.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  unsigned port = 0;
  const auto [end, ec] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars may stop early without an error, so the end check is what refuses "8x". The range
  // check has to come before the narrowing to 16 bits, where 65536 would turn into 0.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0 ||
      port > 65535) {
    return std::nullopt;
  }
  return UsbmuxAddress::tcp(std::string(host), static_cast<std::uint16_t>(port));
}

std::optional<UsbmuxAddress> usbmux_address() {
  // An override that is set but unreadable gives nothing; it does not fall back to the default
  // below.
  if (auto text = platform::env_nonempty("USBMUXD_SOCKET_ADDRESS"))
    return parse_usbmux_address(*text);
#ifdef _WIN32
  return UsbmuxAddress::tcp("127.0.0.1", 27015);
#else
  return UsbmuxAddress::unix_socket(std::string(kSystemUsbmuxSocket));
#endif
}

platform::IoResult<platform::Socket> open_usbmux(const UsbmuxAddress& address,
                                                 const base::Deadline& deadline) {
  return address.unix_path.empty() ? platform::connect_tcp(address.host, address.port, deadline)
                                   : platform::connect_unix(address.unix_path, deadline);
}

UsbmuxAnswer failed_connect_answer(const UsbmuxAddress& address, const platform::IoError& error) {
  const bool service_not_started =
      !address.unix_path.empty() && error.failure == platform::IoFailure::kNoListener;
  return service_not_started ? UsbmuxAnswer::kNoPhone : UsbmuxAnswer::kUnreachable;
}

UsbmuxAnswer how_usbmux_answers(const base::Deadline& deadline) {
  const auto address = usbmux_address();
  if (!address) return UsbmuxAnswer::kUnreachable;
  // Connecting is the whole test: nothing is sent, and the socket closes at once.
  const auto socket = open_usbmux(*address, deadline);
  return socket ? UsbmuxAnswer::kAnswers : failed_connect_answer(*address, socket.error());
}

plist::Dict list_devices_request() {
  plist::Dict request;
  request.set("MessageType", "ListDevices");
  request.set("ClientVersionString", "vellumtide");
  request.set("kLibUSBMuxVersion", 3);
  return request;
}

plist::Dict read_pair_record_request(std::string_view udid) {
  plist::Dict request;
  request.set("MessageType", "ReadPairRecord");
  request.set("PairRecordID", udid);
  return request;
}

plist::Dict connect_request(std::uint32_t device_id, std::uint16_t port) {
  plist::Dict request;
  request.set("MessageType", "Connect");
  request.set("DeviceID", device_id);
  request.set("PortNumber", swap_port(port));
  return request;
}

DeviceResult<std::string> usbmux_message(const plist::Dict& payload, std::uint32_t tag) {
  auto xml = plist::write_xml(plist::Value(payload));
  if (!xml) return device_fail(DeviceErrorKind::kIoOnPlist);
  std::string message;
  message.reserve(kUsbmuxHeaderBytes + xml->size());
  // The length counts the header too: 100 bytes of XML give 116.
  put_le32(message, static_cast<std::uint32_t>(kUsbmuxHeaderBytes + xml->size()));
  put_le32(message, kVersion);
  put_le32(message, kPlistMessage);
  put_le32(message, tag);
  message += *xml;
  return message;
}

}  // namespace vt::device
