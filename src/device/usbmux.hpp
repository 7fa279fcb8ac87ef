// The usbmux service on this computer: where it listens, its messages (a 16-byte
// little-endian header and an XML property list), and the three requests the system
// makes of it: ListDevices, ReadPairRecord and Connect.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/deadline.hpp"
#include "device/device_error.hpp"
#include "platform/socket.hpp"
#include "plist/value.hpp"

namespace vt::device {

// A TCP address or a UNIX socket path.
struct UsbmuxAddress {
  std::string unix_path;  // set for a UNIX socket
  std::string host;
  std::uint16_t port = 0;

  static UsbmuxAddress unix_socket(std::string path) { return {std::move(path), {}, 0}; }
  static UsbmuxAddress tcp(std::string host, std::uint16_t port) {
    return {{}, std::move(host), port};
  }

  friend bool operator==(const UsbmuxAddress&, const UsbmuxAddress&) = default;
};

// Where the system's usbmuxd listens on Linux.
inline constexpr std::string_view kSystemUsbmuxSocket = "/var/run/usbmuxd";

// USBMUXD_SOCKET_ADDRESS when set ("HOST:PORT" or "UNIX:/path"), else the platform's
// own service: /var/run/usbmuxd on Linux, 127.0.0.1:27015 on Windows. Nothing when
// the override cannot be read.
std::optional<UsbmuxAddress> usbmux_address();
std::optional<UsbmuxAddress> parse_usbmux_address(std::string_view text);

enum class ConnectionKind { kUsb, kNetwork, kUnknown };

struct UsbmuxDevice {
  std::string udid;
  std::uint32_t device_id = 0;
  ConnectionKind connection = ConnectionKind::kUnknown;
  std::vector<std::uint8_t> network_address;  // kNetwork only
  std::string connection_text;                // kUnknown only: the service's own text
};

class TlsContextCache;

// A located phone. It holds no connection: each use opens its own. Located phones share
// one TLS context cache, so the pair record's certificates and key are decoded once for
// all the sessions of all commands while the record stays the same.
struct DeviceEndpoint {
  UsbmuxAddress address;
  std::uint32_t tag = 0;
  std::string udid;
  std::uint32_t device_id = 0;
  std::string label;
  std::shared_ptr<TlsContextCache> tls_contexts;
};

inline constexpr std::string_view kClientLabel = "qel-desktop";
inline constexpr std::uint32_t kUsbmuxHeaderBytes = 16;
inline constexpr std::uint16_t kLockdownPort = 62078;

platform::IoResult<platform::Socket> open_usbmux(const UsbmuxAddress& address,
                                                 const base::Deadline& deadline);

// What a connect to the usbmux service finds. usbmuxd, the service behind a UNIX socket,
// is started by the system for the first iPhone plugged in and stops when the last one
// leaves: it removes its socket or, killed, leaves it behind with nobody listening.
// Either way no phone is connected. Over TCP nobody listening is the service missing.
enum class UsbmuxAnswer { kAnswers, kNoPhone, kUnreachable };

UsbmuxAnswer failed_connect_answer(const UsbmuxAddress& address, const platform::IoError& error);

// Connects to the service at this process's address and lets go at once.
UsbmuxAnswer how_usbmux_answers(const base::Deadline& deadline);

// The request dictionaries, keys in the order the service is sent them.
plist::Dict list_devices_request();
plist::Dict read_pair_record_request(std::string_view udid);
plist::Dict connect_request(std::uint32_t device_id, std::uint16_t port);

// A whole usbmux message: header (length, version 1, type 8, tag) and the XML payload.
DeviceResult<std::string> usbmux_message(const plist::Dict& payload, std::uint32_t tag);

// Sends one request and reads its reply. A reply whose length is shorter than its own
// header or longer than 64 MiB is refused as an unexpected response.
DeviceResult<plist::Dict> usbmux_exchange(platform::ByteStream& stream, const plist::Dict& request,
                                          std::uint32_t tag, const base::Deadline& deadline);

// The devices of a ListDevices reply, in the service's order.
DeviceResult<std::vector<UsbmuxDevice>> parse_device_list(const plist::Dict& reply);

DeviceResult<std::vector<UsbmuxDevice>> list_devices(platform::ByteStream& stream,
                                                     const base::Deadline& deadline);

// The pair record that the service keeps for the phone, as it stores it.
DeviceResult<std::vector<std::uint8_t>> read_pair_record(const DeviceEndpoint& endpoint,
                                                         const base::Deadline& deadline);

// A connection to one TCP port of the phone; the usbmux framing ends on it.
DeviceResult<platform::Socket> connect_to_device_port(const DeviceEndpoint& endpoint,
                                                      std::uint16_t port,
                                                      const base::Deadline& deadline);

}  // namespace vt::device
