/*
 * Fixes the two translations a phone failure goes through: reply_error reads the error entries of
 * a reply into a DeviceError, and map_device_error turns a DeviceError into the code and message
 * the program reports. Both tests are tables compared by whole values, so a changed word, code or
 * detail fails the row concerned. The tables are independent of each other, and neither needs a
 * connection.
 */
#include "device/device_error.hpp"

#include <gtest/gtest.h>

#include "device/service_connection.hpp"

namespace vt::device {
namespace {

using K = DeviceErrorKind;

// The rows hold the six kinds that have a message of their own and a sample of those that fall
// through to the general one. A kind added to the enum is not noticed here; it needs its own row.
TEST(MapDeviceError, EveryKindHasItsCodeAndMessage) {
  struct Case {
    DeviceError error;
    base::ErrorCode code;
    const char* message;
  };
  // Rows with a detail show it placed inside the description, which in turn follows the general
  // prefix. "APIInternalError" thus ends up behind both "iPhone communication failed: " and
  // "installation proxy operation failed: ".
  const Case cases[] = {
      {{K::kSocketIo, {}}, base::ErrorCode::Disconnected, "The connection to the iPhone dropped"},
      {{K::kNoEstablishedConnection, {}},
       base::ErrorCode::Disconnected,
       "The connection to the iPhone dropped"},
      {{K::kOperationTimeout, {}}, base::ErrorCode::Timeout, "Timed out waiting for the iPhone"},
      {{K::kNoPairingFile, {}},
       base::ErrorCode::TrustRequired,
       "This PC is not trusted by the iPhone"},
      {{K::kDeviceNotFound, {}},
       base::ErrorCode::Disconnected,
       "No matching iPhone is connected by USB"},
      {{K::kDeviceLocked, {}}, base::ErrorCode::DeviceLocked, "Unlock the iPhone and try again"},
      {{K::kIoOnPlist, {}},
       base::ErrorCode::Unsupported,
       "iPhone communication failed: io on plist"},
      {{K::kTls, {}}, base::ErrorCode::Unsupported, "iPhone communication failed: TLS error"},
      {{K::kPemParse, {}},
       base::ErrorCode::Unsupported,
       "iPhone communication failed: PEM parse failed"},
      {{K::kUnexpectedResponse, "missing Port in StartService response"},
       base::ErrorCode::Unsupported,
       "iPhone communication failed: unexpected response from device: missing Port in "
       "StartService response"},
      {{K::kUnknownDeviceError, "Oops (went wrong)"},
       base::ErrorCode::Unsupported,
       "iPhone communication failed: unknown error `Oops (went wrong)` returned from device"},
      {{K::kImageNotMounted, {}},
       base::ErrorCode::Unsupported,
       "iPhone communication failed: image not mounted"},
      {{K::kConnectionRefused, {}},
       base::ErrorCode::Unsupported,
       "iPhone communication failed: device refused connection"},
      {{K::kInstallationProxyFailed, "APIInternalError"},
       base::ErrorCode::Unsupported,
       "iPhone communication failed: installation proxy operation failed: APIInternalError"},
  };
  for (const Case& c : cases) {
    // The error is passed by value, so the row is still intact when its description is printed on
    // failure.
    EXPECT_EQ(map_device_error(c.error), base::make_error(c.code, c.message))
        << c.error.description();
  }
}

// Lets a row write its reply inline as key and value pairs.
plist::Dict reply_of(std::initializer_list<std::pair<std::string, plist::Value>> entries) {
  plist::Dict reply;
  for (const auto& [key, value] : entries) reply.set(key, value);
  return reply;
}

TEST(ReplyError, ThePhonesErrorFormsNameTheirKind) {
  struct Case {
    plist::Dict reply;
    DeviceError expected;
  };
  // Order of preference among the entries, as the rows show: a string in "Error" names the kind,
  // and a number there gives way to "ErrorString" if present, otherwise the number itself becomes
  // the detail. "InternalError" turns into kImageNotMounted when "DetailedError" tells of a
  // missing device map entry. An unknown name keeps its description in brackets, but a description
  // that is not a string, such as 7, is left out. A boolean is neither form and counts as an
  // unexpected response.
  const Case cases[] = {
      {reply_of({{"Error", "InvalidHostID"}}), {K::kNoPairingFile, {}}},
      {reply_of({{"Error", "DeviceLocked"}}), {K::kDeviceLocked, {}}},
      {reply_of({{"Error", 5}, {"ErrorString", "DeviceLocked"}}), {K::kDeviceLocked, {}}},
      {reply_of({{"Error", 5}}), {K::kUnknownDeviceError, "5"}},
      {reply_of({{"Error", "GetProhibited"}}), {K::kGetProhibited, {}}},
      {reply_of({{"Error", "SessionInactive"}}), {K::kSessionInactive, {}}},
      {reply_of({{"Error", "MalformedCommand"}}), {K::kMalformedCommand, {}}},
      {reply_of({{"Error", "UnsupportedWatchKey"}}), {K::kUnsupportedWatchKey, {}}},
      {reply_of({{"Error", "InternalError"}}), {K::kInternalError, {}}},
      {reply_of({{"Error", "InternalError"},
                 {"DetailedError", "There is no matching entry in the device map for x"}}),
       {K::kImageNotMounted, {}}},
      {reply_of({{"Error", "ApplicationVerificationFailed"}, {"ErrorDescription", "bad sig"}}),
       {K::kApplicationVerificationFailed, "bad sig"}},
      {reply_of(
           {{"Error", "Failed"}, {"ErrorDescription", "NSDebugDescription=Canceled by user."}}),
       {K::kCanceledByUser, {}}},
      {reply_of({{"Error", "Developer mode is not enabled."}}), {K::kDeveloperModeDisabled, {}}},
      {reply_of({{"Error", "MissingValue"}, {"ErrorDescription", "no such key"}}),
       {K::kUnknownDeviceError, "MissingValue (no such key)"}},
      {reply_of({{"Error", "MissingValue"}, {"ErrorDescription", 7}}),
       {K::kUnknownDeviceError, "MissingValue"}},
      {reply_of({{"Error", true}}),
       {K::kUnexpectedResponse, "error value is not a string or integer"}},
  };
  for (const Case& c : cases) {
    const auto error = reply_error(c.reply);
    // Stops before the dereference below when a reply was not seen as an error at all.
    ASSERT_TRUE(error.has_value()) << c.expected.description();
    EXPECT_EQ(*error, c.expected) << error->description();
  }
  // A reply without an "Error" entry is no failure, so callers can pass ordinary replies through
  // the same check.
  EXPECT_FALSE(reply_error(reply_of({{"Status", "Complete"}})).has_value());
}

}  // namespace
}  // namespace vt::device
