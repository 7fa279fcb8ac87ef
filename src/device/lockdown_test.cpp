/*
 * Pins the XML of the lockdown request dictionaries, so that a renamed, missing or reordered key
 * fails here without a phone or a socket. A single table-driven test builds each request, writes
 * it out with the plist writer and compares the text with literal entries wrapped into a full
 * document.
 */
#include "device/lockdown.hpp"

#include <gtest/gtest.h>

#include "../../tests/support/xml_plist.hpp"
#include "plist/write.hpp"

namespace vt::device {
namespace {

TEST(LockdownRequests, GoldenBytesKeysInOrder) {
  // The expected text holds the entries alone. An absent key or domain must leave its entry out
  // altogether, and the StartService request carries no Label.
  const std::pair<plist::Dict, std::string> cases[] = {
      {get_value_request("qel-desktop", std::nullopt, std::nullopt),
       "\t<key>Label</key>\n\t<string>qel-desktop</string>\n"
       "\t<key>Request</key>\n\t<string>GetValue</string>\n"},
      {get_value_request("qel-desktop", "DeviceIsChaperoned", "com.apple.mobile.chaperone"),
       "\t<key>Label</key>\n\t<string>qel-desktop</string>\n"
       "\t<key>Request</key>\n\t<string>GetValue</string>\n"
       "\t<key>Key</key>\n\t<string>DeviceIsChaperoned</string>\n"
       "\t<key>Domain</key>\n\t<string>com.apple.mobile.chaperone</string>\n"},
      {start_session_request("qel-desktop", "HOST-ID", "BUID"),
       "\t<key>Label</key>\n\t<string>qel-desktop</string>\n"
       "\t<key>Request</key>\n\t<string>StartSession</string>\n"
       "\t<key>HostID</key>\n\t<string>HOST-ID</string>\n"
       "\t<key>SystemBUID</key>\n\t<string>BUID</string>\n"},
      {start_service_request("com.apple.springboardservices"),
       "\t<key>Request</key>\n\t<string>StartService</string>\n"
       "\t<key>Service</key>\n\t<string>com.apple.springboardservices</string>\n"},
  };
  for (const auto& [request, entries] : cases) {
    EXPECT_EQ(plist::write_xml(plist::Value(request)),
              testing::xml_plist_document("<dict>\n" + entries + "</dict>\n"));
  }
}

}  // namespace
}  // namespace vt::device
