/*
 * Carries a failure from the socket layer to the user in two steps: from_io_error reduces an
 * IoError to a DeviceError, and map_device_error turns that into an AppError. A few kinds get a
 * message and code of their own; the rest are reported as Unsupported with description() inside
 * the message. The wording here is therefore partly visible to users, and the tests compare it
 * exactly.
 */
#include "device/device_error.hpp"

#include <fmt/format.h>

namespace vt::device {

// The switch has no default, so a compiler that warns about unhandled enumerators points at a new
// kind without text. The return after it is reached just for a value outside the enum. Kinds whose
// text has no placeholder ignore the detail.
std::string DeviceError::description() const {
  using K = DeviceErrorKind;
  switch (kind) {
    case K::kSocketIo:
      return "device socket io failed";
    case K::kOperationTimeout:
      return "Operation Timeout";
    case K::kNoPairingFile:
      return "device does not have pairing file";
    case K::kNoEstablishedConnection:
      return "no established connection";
    case K::kDeviceNotFound:
      return "device not found";
    case K::kDeviceLocked:
      return "device locked";
    case K::kPemParse:
      return "PEM parse failed";
    case K::kTls:
      return "TLS error";
    case K::kIoOnPlist:
      return "io on plist";
    case K::kUnexpectedResponse:
      return fmt::format("unexpected response from device: {}", detail);
    case K::kGetProhibited:
      return "this request was prohibited";
    case K::kInternalError:
      return "internal error";
    case K::kImageNotMounted:
      return "image not mounted";
    case K::kSessionInactive:
      return "no SSL session is active";
    case K::kMalformedCommand:
      return "malformed command";
    case K::kUnsupportedWatchKey:
      return "unsupported watch key";
    case K::kApplicationVerificationFailed:
      return fmt::format("Application verification failed: {}", detail);
    case K::kCanceledByUser:
      return "canceled by user";
    case K::kDeveloperModeDisabled:
      return "Developer mode is not enabled";
    case K::kUnknownDeviceError:
      return fmt::format("unknown error `{}` returned from device", detail);
    case K::kConnectionRefused:
      return "device refused connection";
    case K::kBadCommand:
      return "bad command";
    case K::kBadDevice:
      return "bad device";
    case K::kUsbBadVersion:
      return "usb bad version";
    case K::kInstallationProxyFailed:
      return fmt::format("installation proxy operation failed: {}", detail);
    case K::kMalformedPackage:
      return fmt::format("malformed package archive: {}", detail);
  }
  return "unknown device failure";
}

// Reads the failure category and nothing else, and leaves the detail empty. A closed connection, a
// missing listener and a general failure become one kind, so they all end up as Disconnected.
DeviceError from_io_error(const platform::IoError& error) {
  switch (error.failure) {
    case platform::IoFailure::kTimedOut:
      // Kept apart from the socket failures so that it ends as Timeout rather than Disconnected.
      return {DeviceErrorKind::kOperationTimeout, {}};
    case platform::IoFailure::kClosed:
    case platform::IoFailure::kNoListener:
    case platform::IoFailure::kFailed:
      return {DeviceErrorKind::kSocketIo, {}};
    case platform::IoFailure::kTls:
      return {DeviceErrorKind::kTls, {}};
    case platform::IoFailure::kBadCredentials:
      return {DeviceErrorKind::kPemParse, {}};
  }
  return {DeviceErrorKind::kSocketIo, {}};
}

// Also used by map_device_error, so a caller that notices the limit itself returns an equal error.
base::AppError device_timeout_error() {
  return base::make_error(base::ErrorCode::Timeout, "Timed out waiting for the iPhone");
}

// The kinds named here drop their detail.
base::AppError map_device_error(DeviceError error) {
  using K = DeviceErrorKind;
  switch (error.kind) {
    case K::kSocketIo:
    case K::kNoEstablishedConnection:
      return base::make_error(base::ErrorCode::Disconnected,
                              "The connection to the iPhone dropped");
    case K::kOperationTimeout:
      return device_timeout_error();
    case K::kNoPairingFile:
      return base::make_error(base::ErrorCode::TrustRequired,
                              "This PC is not trusted by the iPhone");
    case K::kDeviceNotFound:
      return base::make_error(base::ErrorCode::Disconnected,
                              "No matching iPhone is connected by USB");
    case K::kDeviceLocked:
      return base::make_error(base::ErrorCode::DeviceLocked, "Unlock the iPhone and try again");
    // A new kind lands here without a compiler warning. For example kTls gives "iPhone
    // communication failed: TLS error", and kPemParse takes the same way.
    default:
      return base::make_error_owned(
          base::ErrorCode::Unsupported,
          fmt::format("iPhone communication failed: {}", error.description()));
  }
}

}  // namespace vt::device
