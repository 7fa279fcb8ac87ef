// Failures of the device protocols (usbmux, lockdown, the phone's services), each with
// the fixed description it reads as, and map_device_error: the one place where such a
// failure becomes an AppError, so the same failure reads the same wherever it happens.
#pragma once

#include <expected>
#include <string>
#include <type_traits>

#include "base/error.hpp"
#include "platform/socket.hpp"

namespace vt::device {

enum class DeviceErrorKind {
  kSocketIo,                 // "device socket io failed"
  kOperationTimeout,         // "Operation Timeout": a step's deadline passed
  kNoPairingFile,            // "device does not have pairing file"
  kNoEstablishedConnection,  // "no established connection"
  kDeviceNotFound,           // "device not found"
  kDeviceLocked,             // "device locked"
  kPemParse,                 // "PEM parse failed"
  kTls,                      // "TLS error"
  kIoOnPlist,                // "io on plist"
  kUnexpectedResponse,       // "unexpected response from device: {}"
  // Errors the phone names in a reply's "Error" entry.
  kGetProhibited,
  kInternalError,
  kImageNotMounted,
  kSessionInactive,
  kMalformedCommand,
  kUnsupportedWatchKey,
  kApplicationVerificationFailed,  // "Application verification failed: {}"
  kCanceledByUser,
  kDeveloperModeDisabled,
  kUnknownDeviceError,  // "unknown error `{}` returned from device"
  // Refusals of usbmux Connect.
  kConnectionRefused,  // "device refused connection"
  kBadCommand,
  kBadDevice,
  kUsbBadVersion,
  // Failures the installation proxy reports while it carries out an operation.
  kInstallationProxyFailed,  // "installation proxy operation failed: {}"
  kMalformedPackage,         // "malformed package archive: {}"
};

struct DeviceError {
  DeviceErrorKind kind;
  std::string detail;  // formatted into the description where it has a "{}"

  // The kind's fixed text with the detail in place.
  std::string description() const;

  friend bool operator==(const DeviceError&, const DeviceError&) = default;
};

template <typename T>
using DeviceResult = std::expected<T, DeviceError>;
using DeviceStatus = DeviceResult<void>;

inline std::unexpected<DeviceError> device_fail(DeviceErrorKind kind, std::string detail = {}) {
  return base::fail(DeviceError{kind, std::move(detail)});
}

inline std::unexpected<DeviceError> unexpected_response(std::string detail) {
  return device_fail(DeviceErrorKind::kUnexpectedResponse, std::move(detail));
}

// A failed read or write of a phone connection, as the protocols report it.
DeviceError from_io_error(const platform::IoError& error);

base::AppError map_device_error(DeviceError error);

// The time-limit rule's answer when the limit runs out first.
base::AppError device_timeout_error();

// The time-limit rule: a step runs with a deadline that bounds every one of its reads and
// writes, so whichever ends first, the step or its limit, decides; its failure, the
// deadline's included, becomes an AppError here.
template <typename T>
base::Result<T> to_app_result(DeviceResult<T> result) {
  if (!result) return base::fail(map_device_error(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace vt::device
