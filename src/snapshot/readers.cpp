/*
 * Reads a snapshot folder back and checks its files against the SHA-256 digests in its meta.json
 * before handing them on. A path given as text first has to lie inside the data directory; then
 * the metadata is read, then the file, then the digests are compared, and only then is anything
 * parsed. The raw reply must have a recorded digest, while a snapshot without one for its
 * inventory simply has no inventory. Failures come back as results, with one shared message for
 * whatever cannot be read or parsed as JSON.
 */
#include "snapshot/readers.hpp"

#include "base/sha256.hpp"
#include "snapshot/snapshot_files.hpp"
#include "store/atomic_file.hpp"
#include "store/path_check.hpp"

namespace vt::snapshot {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::unexpected<base::AppError> unreadable() {
  return base::fail(base::ErrorCode::SnapshotFailed, "Could not read the snapshot");
}

// The digest that meta.json records for `file`, when it records one as text.
const std::string* recorded_digest(const json& meta, std::string_view file) {
  // read_snapshot_meta accepts any JSON value, so the shape is checked at each level here.
  if (!meta.is_object()) return nullptr;
  const auto files = meta.find("files");
  if (files == meta.end() || !files->is_object()) return nullptr;
  const auto digest = files->find(file);
  if (digest == files->end() || !digest->is_string()) return nullptr;
  // Points into `meta`, so it holds only while that object lives and is not moved or changed.
  return digest->get_ptr<const std::string*>();
}

}  // namespace

base::Result<json> read_snapshot_meta(const fs::path& folder) {
  // A folder still being written is no snapshot yet, whatever it holds so far.
  if (is_staging_folder(folder)) return unreadable();
  const auto text = store::read_whole_file(folder / kMetaFile);
  if (!text) return unreadable();
  // With exceptions turned off, bad text gives a discarded value, which the next check turns into
  // an error.
  json meta = json::parse(*text, nullptr, false);
  if (meta.is_discarded()) return unreadable();
  return meta;
}

base::Result<SnapshotRaw> read_snapshot_raw(std::string_view snapshot_dir) {
  const auto folder = store::ensure_inside_data_dir(snapshot_dir);
  if (!folder) return base::fail(std::move(folder.error()));
  auto meta = read_snapshot_meta(*folder);
  if (!meta) return base::fail(std::move(meta.error()));
  auto bytes = store::read_whole_file(*folder / kRawFile);
  if (!bytes) return unreadable();
  const std::string* digest = recorded_digest(*meta, kRawFile);
  // A missing digest fails just like a wrong one. The comparison has to come before the metadata
  // is moved out below, because `digest` points into it.
  if (digest == nullptr || *digest != base::sha256_hex(*bytes))
    return base::fail(base::ErrorCode::SnapshotFailed,
                      "Snapshot raw file hash does not match its metadata");
  return SnapshotRaw{std::move(*bytes), std::move(*meta), std::move(*folder)};
}

base::Result<SnapshotLayout> load_snapshot_layout(std::string_view snapshot_dir) {
  auto raw = read_snapshot_raw(snapshot_dir);
  if (!raw) return base::fail(std::move(raw.error()));
  auto lists = layout::parse_icon_state(raw->bytes);
  if (!lists) return base::fail(std::move(lists.error()));
  // Metadata and folder travel with the layout, so its inventory can be read later without going
  // through the path again.
  return SnapshotLayout{std::move(*lists), std::move(raw->meta), std::move(raw->folder)};
}

namespace {

// The inventory's bytes in `folder`, checked against its metadata `meta`; none when it
// records no inventory.
base::Result<std::optional<std::string>> read_inventory_bytes(const fs::path& folder,
                                                              const json& meta) {
  const std::string* digest = recorded_digest(meta, kInventoryFile);
  // No recorded digest means no inventory, even if the file is there. Once a digest is recorded, a
  // file that cannot be read is an error.
  if (digest == nullptr) return std::nullopt;
  auto bytes = store::read_whole_file(folder / kInventoryFile);
  if (!bytes) return unreadable();
  if (*digest != base::sha256_hex(*bytes))
    return base::fail(base::ErrorCode::SnapshotFailed,
                      "Snapshot inventory hash does not match its metadata");
  return std::move(*bytes);
}

base::Result<std::optional<std::string>> read_inventory_bytes(std::string_view snapshot_dir) {
  const auto folder = store::ensure_inside_data_dir(snapshot_dir);
  if (!folder) return base::fail(std::move(folder.error()));
  const auto meta = read_snapshot_meta(*folder);
  if (!meta) return base::fail(std::move(meta.error()));
  return read_inventory_bytes(*folder, *meta);
}

// Keeps three outcomes apart: an error is passed on, an absent inventory stays empty, and bytes
// that are present must parse.
base::Result<std::optional<json>> parse_inventory(
    const base::Result<std::optional<std::string>>& bytes) {
  if (!bytes) return base::fail(bytes.error());
  if (!*bytes) return std::nullopt;
  json inventory = json::parse(**bytes, nullptr, false);
  if (inventory.is_discarded()) return unreadable();
  return inventory;
}

}  // namespace

base::Result<std::optional<json>> read_snapshot_inventory(std::string_view snapshot_dir) {
  return parse_inventory(read_inventory_bytes(snapshot_dir));
}

// Uses the folder and metadata already loaded, so the digest comes from the same meta.json that
// vouched for the layout.
base::Result<std::optional<json>> read_snapshot_inventory(const SnapshotLayout& snapshot) {
  return parse_inventory(read_inventory_bytes(snapshot.folder, snapshot.meta));
}

// Feeds the inventory to `events` instead of building a tree. False means there is none, and
// `events` then receives nothing; the digest is compared before the first event.
base::Result<bool> read_snapshot_inventory(std::string_view snapshot_dir,
                                           base::JsonEvents& events) {
  const auto bytes = read_inventory_bytes(snapshot_dir);
  if (!bytes) return base::fail(std::move(bytes.error()));
  if (!*bytes) return false;
  if (!base::read_json_events(**bytes, events)) return unreadable();
  return true;
}

}  // namespace vt::snapshot
