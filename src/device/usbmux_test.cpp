/*
 * Pins the bytes of outgoing usbmux messages and the reading of replies and address overrides,
 * with no service or phone involved. Expected messages are put together by le32 and header,
 * separately from the encoder under test, so a mistake there cannot cancel itself out. Replies
 * reach usbmux_exchange from memory, while parse_device_list gets ready-made dictionaries and
 * needs no stream.
 */
#include "device/usbmux.hpp"

#include <gtest/gtest.h>

#include "../../tests/support/memory_stream.hpp"
#include "../../tests/support/xml_plist.hpp"
#include "device/service_connection.hpp"
#include "plist/write.hpp"

namespace vt::device {
namespace {

using testing::MemoryStream;

std::string le32(std::uint32_t n) {
  return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
          static_cast<char>(n >> 24)};
}

// The length is written as given, true or not, so a test can announce a size that does not match
// the bytes that follow.
std::string header(std::uint32_t length, std::uint32_t tag) {
  return le32(length) + le32(1) + le32(8) + le32(tag);
}

// The XML is compared as text, so the order of the keys counts as well as their values: reordering
// the set calls in a request builder fails this test.
TEST(UsbmuxMessage, GoldenBytesOfEachRequest) {
  struct Case {
    plist::Dict payload;
    std::uint32_t tag;
    std::string dict_xml;
  };
  const Case cases[] = {
      {list_devices_request(), 0,
       "<dict>\n"
       "\t<key>MessageType</key>\n\t<string>ListDevices</string>\n"
       "\t<key>ClientVersionString</key>\n\t<string>vellumtide</string>\n"
       "\t<key>kLibUSBMuxVersion</key>\n\t<integer>3</integer>\n"
       "</dict>\n"},
      {read_pair_record_request("00008030-001A2B3C4D5E6F70"), 7,
       "<dict>\n"
       "\t<key>MessageType</key>\n\t<string>ReadPairRecord</string>\n"
       "\t<key>PairRecordID</key>\n\t<string>00008030-001A2B3C4D5E6F70</string>\n"
       "</dict>\n"},
      // Lockdown's port 62078 (0xF27E) goes out with its bytes swapped: 0x7EF2 = 32498.
      {connect_request(7, kLockdownPort), 7,
       "<dict>\n"
       "\t<key>MessageType</key>\n\t<string>Connect</string>\n"
       "\t<key>DeviceID</key>\n\t<integer>7</integer>\n"
       "\t<key>PortNumber</key>\n\t<integer>32498</integer>\n"
       "</dict>\n"},
  };
  for (const Case& c : cases) {
    const std::string body = testing::xml_plist_document(c.dict_xml);
    const auto message = usbmux_message(c.payload, c.tag);
    ASSERT_TRUE(message.has_value()) << message.error().description();
    EXPECT_EQ(*message, header(static_cast<std::uint32_t>(16 + body.size()), c.tag) + body);
  }
}

// The XML result is used unchecked, so the payload must be one that write_xml can write.
std::string usbmux_reply(const plist::Dict& payload) {
  const auto xml = plist::write_xml(plist::Value(payload));
  return header(static_cast<std::uint32_t>(16 + xml->size()), 0) + *xml;
}

TEST(UsbmuxExchange, RefusesRepliesWhoseLengthCannotBeTrue) {
  plist::Dict ok;
  ok.set("Number", 0);
  struct Case {
    std::string input;
    std::optional<DeviceError> error;
  };
  // A length of 15 is one byte short of a header, and 16 + kMaxFrameBytes + 1 is one byte over the
  // limit; both are refused from the header alone. The length 40 promises 24 payload bytes but
  // only 5 follow, so the read fails. The last payload is exactly the 12 bytes announced, so the
  // framing passes and the property list reader refuses it.
  const Case cases[] = {
      {usbmux_reply(ok), std::nullopt},
      {header(15, 0),
       DeviceError{DeviceErrorKind::kUnexpectedResponse, "usbmux reply shorter than its header"}},
      {header(0, 0),
       DeviceError{DeviceErrorKind::kUnexpectedResponse, "usbmux reply shorter than its header"}},
      {header(16 + kMaxFrameBytes + 1, 0),
       DeviceError{DeviceErrorKind::kUnexpectedResponse, "reply too large"}},
      {header(0xFFFFFFFF, 0), DeviceError{DeviceErrorKind::kUnexpectedResponse, "reply too large"}},
      {header(40, 0) + "short", DeviceError{DeviceErrorKind::kSocketIo, {}}},
      {header(16 + 12, 0) + "not a plist!", DeviceError{DeviceErrorKind::kIoOnPlist, {}}},
  };
  for (const Case& c : cases) {
    MemoryStream stream(c.input);
    const auto reply = usbmux_exchange(stream, list_devices_request(), 0,
                                       base::Deadline::after(std::chrono::seconds(5)));
    if (!c.error) {
      EXPECT_TRUE(reply.has_value());
    } else {
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error(), *c.error) << reply.error().description();
    }
  }
}

// DeviceID is set both on the element and in its Properties; parse_device_list reads only the one
// in Properties.
plist::Value device_element(std::string_view udid, std::uint64_t id, std::string_view type,
                            std::optional<plist::Data> network = std::nullopt) {
  plist::Dict properties;
  properties.set("SerialNumber", udid);
  properties.set("DeviceID", id);
  properties.set("ConnectionType", type);
  if (network) properties.set("NetworkAddress", *network);
  plist::Dict element;
  element.set("DeviceID", id);
  element.set("Properties", std::move(properties));
  return element;
}

plist::Dict device_list(plist::Array elements) {
  plist::Dict reply;
  reply.set("DeviceList", std::move(elements));
  return reply;
}

TEST(ParseDeviceList, KeepsOrderAndDropsNetworkEntriesWithoutAUsableAddress) {
  // A length byte of 16, family 2, port 62078 as F2 7E in network byte order, four address bytes
  // and eight bytes of padding.
  const plist::Data inet = {16, 2, 0xF2, 0x7E, 192, 168, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  // Five entries go in and three come out: "bbb" and "ccc" are dropped, while "eee" stays because
  // an unknown connection type is kept with its text.
  const auto devices = parse_device_list(device_list({
      device_element("aaa", 1, "USB"),
      device_element("bbb", 2, "Network"),                         // no address
      device_element("ccc", 3, "Network", plist::Data{16, 2, 0}),  // too short
      device_element("ddd", 4, "Network", inet),
      device_element("eee", 5, "Bluetooth"),
  }));
  ASSERT_TRUE(devices.has_value());
  ASSERT_EQ(devices->size(), 3u);
  EXPECT_EQ((*devices)[0].udid, "aaa");
  EXPECT_EQ((*devices)[0].connection, ConnectionKind::kUsb);
  EXPECT_EQ((*devices)[1].udid, "ddd");
  EXPECT_EQ((*devices)[1].connection, ConnectionKind::kNetwork);
  EXPECT_EQ((*devices)[1].network_address, inet);
  EXPECT_EQ((*devices)[2].connection, ConnectionKind::kUnknown);
  EXPECT_EQ((*devices)[2].connection_text, "Bluetooth");
}

TEST(ParseDeviceList, AMalformedListCannotBeReadAtAll) {
  plist::Dict no_list;
  plist::Dict element_without_serial;
  element_without_serial.set("Properties", plist::Dict());
  plist::Dict bad_id;
  bad_id.set("SerialNumber", "x");
  bad_id.set("DeviceID", "seven");
  bad_id.set("ConnectionType", "USB");
  plist::Dict wrapped_bad_id;
  wrapped_bad_id.set("Properties", bad_id);
  // One defect per reply: no DeviceList, an element that is not a dictionary, Properties without a
  // serial number, a DeviceID given as text, and 2^32, the first id that does not fit 32 bits.
  const plist::Dict cases[] = {
      no_list,
      device_list({plist::Value("not a dict")}),
      device_list({plist::Value(element_without_serial)}),
      device_list({plist::Value(wrapped_bad_id)}),
      device_list({device_element("x", std::uint64_t{1} << 32, "USB")}),
  };
  for (const plist::Dict& reply : cases) {
    const auto devices = parse_device_list(reply);
    ASSERT_FALSE(devices.has_value());
    EXPECT_EQ(devices.error().kind, DeviceErrorKind::kIoOnPlist);
  }
  // An empty DeviceList reads as no devices, unlike a missing one, which is an error.
  EXPECT_TRUE(parse_device_list(device_list({}))->empty());
}

TEST(UsbmuxAddress, OverrideFormsAndRefusals) {
  EXPECT_EQ(parse_usbmux_address("UNIX:/tmp/mux"), UsbmuxAddress::unix_socket("/tmp/mux"));
  EXPECT_EQ(parse_usbmux_address("127.0.0.1:27015"), UsbmuxAddress::tcp("127.0.0.1", 27015));
  EXPECT_EQ(parse_usbmux_address("[::1]:5000"), UsbmuxAddress::tcp("::1", 5000));
  // In order: an empty path, no colon, no host, no port, port zero, one past the largest port, and
  // a digit followed by a letter.
  for (const char* bad :
       {"UNIX:", "127.0.0.1", ":80", "host:", "host:0", "host:65536", "host:8x"}) {
    EXPECT_FALSE(parse_usbmux_address(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vt::device
