// The snapshot folder: one reading of a phone kept on disk as
//   devices/<deviceRef>/snapshots/<UTC time>_<label>_<12 digits of the raw digest>/
// holding iconstate.raw.plist (SpringBoard's reply byte for byte), inventory.json (the
// installed apps, when they were read) and meta.json (identity, metrics, digests of
// the other files, fidelity), written in that order. A capture writes them into a
// staging folder beside the snapshots and renames it to its own name only once every
// file is written and read back, so a snapshot folder is whole or absent.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json_writer.hpp"
#include "layout/icon_state.hpp"
#include "store/atomic_file.hpp"

namespace vt::snapshot {

inline constexpr std::string_view kRawFile = "iconstate.raw.plist";
inline constexpr std::string_view kInventoryFile = "inventory.json";
inline constexpr std::string_view kMetaFile = "meta.json";

// The name a snapshot folder has while it is written: no snapshot's name begins so (they
// begin with the capture time), and the listing and the readers pass over it.
inline constexpr std::string_view kStagingPrefix = ".writing-";

// Whether `folder` is a staging folder, whole or left by a capture that was killed.
bool is_staging_folder(const std::filesystem::path& folder);

// Everything a capture read from the phone, checked and parsed, before anything is
// written.
struct PhoneReading {
  std::string udid;
  std::string raw_icon_state;
  layout::IconState lists;                // parsed from raw_icon_state
  nlohmann::json device;                  // {BuildVersion, ProductType, ProductVersion}
  nlohmann::json metrics;                 // null when the phone did not give them
  std::optional<plist::Value> inventory;  // the app inventory {"apps": [...]}
};

// What a capture hands its callers: the parsed layout, the new folder and the reply
// that the front end gets, written as text (it holds the layout's summary).
struct CaptureResult {
  layout::IconState layout;
  std::string snapshot_dir;
  base::JsonText reply;
  std::optional<plist::Value> inventory;
};

// The lockdown values a snapshot records; null for each one the phone does not report,
// and for all three when its answer is not a dictionary.
nlohmann::json snapshot_device_object(const plist::Value& lockdown_values);

// "desktop-" and the application's version.
std::string helper_version();

// Builds the records of a reading and writes them as a new snapshot folder labelled
// `label`, each file read back and checked, then renamed into place. Staging folders
// that a killed capture left are removed first; a failure leaves no folder behind. The
// caller holds the busy lock, so no other capture writes beside it. `ops` renames the
// files and the folder.
base::Result<CaptureResult> write_snapshot(
    PhoneReading reading, std::string_view label,
    const store::AtomicWriteOps& ops = store::AtomicWriteOps::real());

}  // namespace vt::snapshot
