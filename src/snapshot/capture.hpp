// Reading a phone's Home Screen into a new snapshot: the phone is read first (its
// lockdown values, SpringBoard's icon state and metrics, the installed apps when
// asked) and the icon state checked, and only then is anything written. A capture
// that fails leaves no snapshot folder on disk.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/error.hpp"
#include "snapshot/snapshot_files.hpp"

namespace vt::snapshot {

// Whether a reading lists the installed apps too, for the snapshot's inventory.
enum class AppInventory { Read, Skip };

// Every read from the phone, each under its own time limit; the metrics are null when
// SpringBoard does not give them. Every connection is closed before it returns.
base::Result<PhoneReading> read_phone(std::string_view udid, AppInventory apps);

// read_phone, then write_snapshot. The caller holds the busy lock and has checked the udid.
base::Result<CaptureResult> capture_snapshot(std::string_view udid, std::string_view label,
                                             AppInventory apps);

// capture_snapshot with the app list under the busy lock (BUSY when it stays taken),
// released as soon as the capture ends.
base::Result<CaptureResult> capture_snapshot_locked(std::string_view udid, std::string_view label);

}  // namespace vt::snapshot
