// The codes a failure carries to the front end, which acts on them. Each one's text on
// the wire is its name in upper snake case (Conflict is "CONFLICT"); the page matches
// those texts, so they never change. Kept in alphabetical order.
#pragma once

#include <iosfwd>
#include <string_view>

namespace vt::base {

enum class ErrorCode {
  AppleDevicesNotFound,
  AppleServiceUnavailable,
  AppNotInstalled,
  AuthFailed,
  AuthNotConfigured,
  AuthRequired,
  Busy,
  Conflict,
  DeviceLocked,
  Disconnected,
  EmailNotConfirmed,
  Host,
  IncompleteRead,
  InstallFailed,
  InvalidCredentials,
  Network,
  OutcomeUnknown,
  RestoreItemsDiffer,
  RestoreRefused,
  SavedLoginInvalid,
  SnapshotFailed,
  Timeout,
  TrustRequired,
  Unsupported,
  UpdateFailed,
  Usb,
  WingetMissing,
};

std::string_view error_code_text(ErrorCode code);

// A code placed in JSON is its wire text (JSON would otherwise write an enum's number).
template <typename Json>
void to_json(Json& json, ErrorCode code) {
  json = error_code_text(code);
}

// Shows the wire text in test failures.
void PrintTo(ErrorCode code, std::ostream* out);

}  // namespace vt::base
