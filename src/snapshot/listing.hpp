// The list of one phone's snapshots for the front end: newest first, at most 200, each
// summarised from its meta.json. An entry whose metadata cannot be read is listed as
// unreadable rather than dropped; the staging folders of captures still being written
// (or killed while writing) are no entries at all.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vt::snapshot {

inline constexpr std::size_t kMaxListedSnapshots = 200;

// {device, helperVersion, label, observedAt, readable: true, snapshotDir} copied from
// a meta.json that parses (null for members it lacks), else {readable: false, snapshotDir}.
nlohmann::json summarise_snapshot_entry(const std::filesystem::path& path);

// CONFLICT "Invalid device reference" is the only failure; a phone with no snapshots
// folder has an empty list.
base::Result<std::vector<nlohmann::json>> list_snapshots(std::string_view device_ref);

}  // namespace vt::snapshot
