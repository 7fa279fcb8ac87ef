/*
 * Maps each ErrorCode to the fixed text that stands for it outside the program. The switch is the
 * single table of those texts: PrintTo below, the header's to_json and the AppError serializers
 * all read it, so a code looks the same in JSON and in test output.
 */
#include "base/error_code.hpp"

#include <ostream>

namespace vt::base {

// The views returned point at string literals, so they stay valid for the whole run and callers
// may keep them without copying.
std::string_view error_code_text(ErrorCode code) {
  // With no default label, a compiler that warns about unhandled enumerators can point here when a
  // code is added without its text.
  switch (code) {
    case ErrorCode::AppleDevicesNotFound:
      return "APPLE_DEVICES_NOT_FOUND";
    case ErrorCode::AppleServiceUnavailable:
      return "APPLE_SERVICE_UNAVAILABLE";
    case ErrorCode::AppNotInstalled:
      return "APP_NOT_INSTALLED";
    case ErrorCode::AuthFailed:
      return "AUTH_FAILED";
    case ErrorCode::AuthNotConfigured:
      return "AUTH_NOT_CONFIGURED";
    case ErrorCode::AuthRequired:
      return "AUTH_REQUIRED";
    case ErrorCode::Busy:
      return "BUSY";
    case ErrorCode::Conflict:
      return "CONFLICT";
    case ErrorCode::DeviceLocked:
      return "DEVICE_LOCKED";
    case ErrorCode::Disconnected:
      return "DISCONNECTED";
    case ErrorCode::EmailNotConfirmed:
      return "EMAIL_NOT_CONFIRMED";
    case ErrorCode::Host:
      return "HOST";
    case ErrorCode::IncompleteRead:
      return "INCOMPLETE_READ";
    case ErrorCode::InstallFailed:
      return "INSTALL_FAILED";
    case ErrorCode::InvalidCredentials:
      return "INVALID_CREDENTIALS";
    case ErrorCode::Network:
      return "NETWORK";
    case ErrorCode::OutcomeUnknown:
      return "OUTCOME_UNKNOWN";
    case ErrorCode::RestoreItemsDiffer:
      return "RESTORE_ITEMS_DIFFER";
    case ErrorCode::RestoreRefused:
      return "RESTORE_REFUSED";
    case ErrorCode::SavedLoginInvalid:
      return "SAVED_LOGIN_INVALID";
    case ErrorCode::SnapshotFailed:
      return "SNAPSHOT_FAILED";
    case ErrorCode::Timeout:
      return "TIMEOUT";
    case ErrorCode::TrustRequired:
      return "TRUST_REQUIRED";
    case ErrorCode::Unsupported:
      return "UNSUPPORTED";
    case ErrorCode::UpdateFailed:
      return "UPDATE_FAILED";
    case ErrorCode::Usb:
      return "USB";
    case ErrorCode::WingetMissing:
      return "WINGET_MISSING";
  }
  return "HOST";  // not reached: every enumerator has its case above
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrorCode.
void PrintTo(ErrorCode code, std::ostream* out) {
  *out << error_code_text(code);
}

}  // namespace vt::base
