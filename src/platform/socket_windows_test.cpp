// Winsock against the simulated phone, which the test's runner starts on 127.0.0.1 and
// names in USBMUXD_SOCKET_ADDRESS: a ListDevices exchange, then Connect, after which
// the same socket carries the phone's lockdown service.
#include <gtest/gtest.h>

#include <array>

#include "device/usbmux.hpp"
#include "platform/env.hpp"
#include "plist/write.hpp"

namespace vt::platform {
namespace {

using namespace std::chrono_literals;

// Sends the bytes, then reads one reply whose length the first `header` bytes give
// (little-endian and counting the header for usbmux, big-endian and not for lockdown).
std::string exchange(Socket& socket, const std::string& request, bool usbmux) {
  const auto deadline = base::Deadline::after(10s);
  EXPECT_TRUE(socket.write_all(
      std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()), deadline));
  std::array<std::uint8_t, 16> header{};
  const auto header_bytes = std::span(header).first(usbmux ? 16 : 4);
  if (!socket.read_exact(header_bytes, deadline)) return {};
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= std::uint32_t{header[usbmux ? i : 3 - i]} << (8 * i);
  std::string body(usbmux ? length - 16 : length, '\0');
  const auto into = std::span(reinterpret_cast<std::uint8_t*>(body.data()), body.size());
  if (!socket.read_exact(into, deadline)) return {};
  return body;
}

TEST(WinsockUsbmux, ListsThePhoneAndCarriesItsLockdownService) {
  const auto address = device::usbmux_address();
  ASSERT_TRUE(address.has_value());
  ASSERT_TRUE(address->unix_path.empty()) << "the runner starts the phone on a TCP port";
  const auto udid = env_text("VT_PHONE_UDID").value_or("");
  auto socket = connect_tcp(address->host, address->port, base::Deadline::after(10s));
  ASSERT_TRUE(socket.has_value()) << socket.error().detail;

  const std::string list =
      exchange(*socket, *device::usbmux_message(device::list_devices_request(), 0), true);
  EXPECT_NE(list.find("<key>DeviceList</key>"), std::string::npos) << list;
  EXPECT_NE(list.find("<string>" + udid + "</string>"), std::string::npos) << list;

  auto tunnel = connect_tcp(address->host, address->port, base::Deadline::after(10s));
  ASSERT_TRUE(tunnel.has_value());
  const std::string connected = exchange(
      *tunnel, *device::usbmux_message(device::connect_request(7, device::kLockdownPort), 7), true);
  EXPECT_NE(connected.find("<key>Number</key>\n\t<integer>0</integer>"), std::string::npos)
      << connected;
  plist::Dict query;
  query.set("Label", "vellumtide");
  query.set("Request", "QueryType");
  const std::string xml = *plist::write_xml(plist::Value(query));
  std::string framed;
  for (int shift = 24; shift >= 0; shift -= 8)
    framed.push_back(static_cast<char>(xml.size() >> shift));
  const std::string type = exchange(*tunnel, framed + xml, false);
  EXPECT_NE(type.find("com.apple.mobile.lockdown"), std::string::npos) << type;
}

TEST(WinsockUsbmux, ARefusedConnectAndASilentPeerFailAsSuch) {
  // Nothing listens on the loopback discard port.
  const auto refused = connect_tcp("127.0.0.1", 9, base::Deadline::after(5s));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().failure, IoFailure::kNoListener);

  const auto address = device::usbmux_address();
  ASSERT_TRUE(address.has_value());
  auto socket = connect_tcp(address->host, address->port, base::Deadline::after(10s));
  ASSERT_TRUE(socket.has_value());
  std::array<std::uint8_t, 4> nothing{};
  const auto silent = socket->read_exact(nothing, base::Deadline::after(300ms));
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error().failure, IoFailure::kTimedOut);
}

}  // namespace
}  // namespace vt::platform
