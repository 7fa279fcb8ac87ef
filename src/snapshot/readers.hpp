// Reading saved snapshots back. Every file a reader returns has first been checked
// against the digest that the snapshot's meta.json records for it, and a folder named
// by the page is first confined to the data folder. Readers change nothing on disk
// and say nothing of which file failed: every read or JSON failure is the same
// SNAPSHOT_FAILED "Could not read the snapshot".
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json_events.hpp"
#include "layout/icon_state.hpp"

namespace vt::snapshot {

// folder/meta.json parsed, whatever JSON value it holds; a staging folder, still being
// written, is unreadable. No containment check: the caller passes a folder already
// known to be inside the data folder.
base::Result<nlohmann::json> read_snapshot_meta(const std::filesystem::path& folder);

struct SnapshotRaw {
  std::string bytes;
  nlohmann::json meta;
  std::filesystem::path folder;  // resolved, inside the data folder
};

// The raw icon state, checked against files["iconstate.raw.plist"].
base::Result<SnapshotRaw> read_snapshot_raw(std::string_view snapshot_dir);

struct SnapshotLayout {
  layout::IconState lists;
  nlohmann::json meta;
  std::filesystem::path folder;  // resolved, inside the data folder
};

// read_snapshot_raw, then parsed as an icon state (INCOMPLETE_READ when it is not one).
base::Result<SnapshotLayout> load_snapshot_layout(std::string_view snapshot_dir);

// The app inventory, checked against files["inventory.json"]; none when the metadata
// records no inventory, whether or not such a file lies in the folder.
base::Result<std::optional<nlohmann::json>> read_snapshot_inventory(std::string_view snapshot_dir);
// The same for a snapshot already loaded, whose folder and metadata are not checked or
// read again.
base::Result<std::optional<nlohmann::json>> read_snapshot_inventory(const SnapshotLayout& snapshot);

// The same inventory handed to `events` as it is read, for a reader that wants a few of
// its values and not the tree: false when the metadata records no inventory. A text that
// is not JSON fails as above.
base::Result<bool> read_snapshot_inventory(std::string_view snapshot_dir, base::JsonEvents& events);

}  // namespace vt::snapshot
