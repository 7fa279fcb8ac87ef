/*
 * Turns one reading of a phone into a snapshot folder and the reply for the front end.
 * write_snapshot first derives the metadata, then clears old staging folders, writes the raw
 * state, the inventory and meta.json into a staging folder of its own, and renames that folder to
 * its final name. The digests that come back from the writes go into both meta.json and the reply,
 * which is why meta.json is written last. A StagingFolder object removes the unfinished folder on
 * each early return before the rename.
 */
#include "snapshot/snapshot_files.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/json_text.hpp"
#include "base/sha256.hpp"
#include "base/time_text.hpp"
#include "base/utf8.hpp"
#include "layout/summary.hpp"
#include "platform/files.hpp"
#include "plist/to_json.hpp"
#include "snapshot/fidelity.hpp"
#include "store/atomic_file.hpp"
#include "store/data_dir.hpp"
#include "store/device_ref.hpp"

namespace vt::snapshot {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Shared by the two steps that make the folder appear: creating the staging folder and renaming
// it.
constexpr std::string_view kNoFolder = "Could not create the snapshot folder";

// The processor and system this program is built for.
json host_object() {
#if defined(__x86_64__) || defined(_M_X64)
  // The compiler families name the same processor differently; both spellings lead to one recorded
  // name.
  constexpr std::string_view machine = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  constexpr std::string_view machine = "aarch64";
#else
  constexpr std::string_view machine = "unknown";
#endif
#if defined(_WIN32)
  constexpr std::string_view os = "windows";
#elif defined(__linux__)
  constexpr std::string_view os = "linux";
#else
  constexpr std::string_view os = "unknown";
#endif
  return {{"machine", machine}, {"os", os}};
}

// Null means that no inventory was read, and 0 that one was read without an "apps" array. The
// elements are not examined: [1, 2, 3] counts as 3.
json inventory_count(const std::optional<plist::Value>& inventory) {
  if (!inventory) return nullptr;
  const plist::Value* apps = inventory->find("apps");
  return apps != nullptr && apps->is_array() ? apps->as_array()->size() : 0;
}

// The inventory as pretty-printed JSON, written from the records where they stand.
std::string inventory_text(const plist::Value& inventory) {
  base::JsonWriter out(base::JsonWriter::Layout::Pretty);
  plist::write_json(out, inventory);
  return std::move(out.take().text);
}

// A view, not a copy: `text` must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The reply's text with the summary added as its last member, where its key sorts.
base::JsonText with_summary(const json& reply, const base::JsonText& summary) {
  std::string text = base::json_text(reply);
  // Drops the closing brace so that a member can be appended: {"a":1} becomes
  // {"a":1,"summary":...}. The reply must be an object with at least one member, or the comma
  // would follow the opening brace. "summary" belongs last because it sorts after "snapshot", the
  // reply's greatest key.
  text.pop_back();
  text += R"(,"summary":)";
  text += summary.text;
  text += '}';
  return {std::move(text)};
}

// A folder being written, removed unless it was renamed into place.
class StagingFolder {
 public:
  explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
  // A copy would remove the same folder a second time, perhaps while it is still being written.
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder() {
    if (path_.empty()) return;
    // A destructor must not throw, so a removal that fails is dropped; the next capture's
    // remove_staging_folders tries again.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  const fs::path& path() const { return path_; }

  bool rename_to(const fs::path& target, const store::AtomicWriteOps& ops) {
    // A true error code means the rename failed. The path is then kept, so the destructor still
    // removes the folder.
    if (store::rename_into_place(path_, target, ops)) return false;
    path_.clear();
    return true;
  }

 private:
  fs::path path_;
};

// What captures that were killed while writing left in the snapshots folder.
void remove_staging_folders(const fs::path& snapshots) {
  // A snapshots folder that does not exist yet sets `ec`, and the loop is skipped. A folder that
  // cannot be removed does not stop the others.
  std::error_code ec;
  fs::directory_iterator it(snapshots, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (is_staging_folder(it->path())) fs::remove_all(it->path(), ignored);
  }
}

}  // namespace

// Judges by the last component of the path alone and does not look at the disk.
bool is_staging_folder(const fs::path& folder) {
  return platform::path_to_utf8(folder.filename()).starts_with(kStagingPrefix);
}

json snapshot_device_object(const plist::Value& lockdown_values) {
  json device = json::object();
  for (const std::string_view key : {"BuildVersion", "ProductType", "ProductVersion"}) {
    // A missing value is recorded as null and not left out, so the object has the same three keys
    // for each phone.
    const plist::Value* value = lockdown_values.find(key);
    device[std::string(key)] = value == nullptr ? json(nullptr) : plist::plist_to_json(*value);
  }
  return device;
}

std::string helper_version() {
  return std::string("desktop-") + VT_VERSION;
}

base::Result<CaptureResult> write_snapshot(PhoneReading reading, std::string_view label,
                                           const store::AtomicWriteOps& ops) {
  json fidelity = raw_fidelity_record(reading.raw_icon_state, reading.lists);
  // Taken out now because `fidelity` is moved into the reply at the end, while the digest also
  // names the folder.
  const std::string raw_sha256 = fidelity["rawSha256"];
  const layout::LayoutSummary summary = layout::summarize_layout(reading.lists);
  const std::string observed_at = base::utc_rfc3339_micros(std::chrono::system_clock::now());
  const std::string device_ref = store::make_device_ref(reading.udid);

  json meta = {
      {"schemaVersion", 1},
      {"helperVersion", helper_version()},
      {"provider", {{"vellumtide-device", VT_VERSION}}},
      {"observedAt", observed_at},
      {"deviceRef", device_ref},
      {"device", reading.device},
      {"host", host_object()},
      {"fidelity", fidelity},
      {"counts", summary.counts},
      {"pageCount", summary.page_count},
      {"metrics", reading.metrics},
      {"label", label},
  };

  // The clock is read a second time here, so the time in the name can differ slightly from
  // observedAt.
  const std::string folder_name = base::utc_compact_micros(std::chrono::system_clock::now()) + "_" +
                                  std::string(label) + "_" + raw_sha256.substr(0, 12);
  const fs::path snapshots = fs::absolute(store::device_dir(device_ref) / "snapshots");
  const fs::path folder = snapshots / folder_name;
  // Has to run before this capture creates its own staging folder, whose name carries the same
  // prefix.
  remove_staging_folders(snapshots);
  std::error_code ec;
  // Constructed before the folder exists, so that a creation that fails partway is cleaned up too.
  // The snapshots folder above it is left in place.
  StagingFolder staging(snapshots / (std::string(kStagingPrefix) + folder_name));
  fs::create_directories(staging.path(), ec);
  if (ec) return base::fail(base::ErrorCode::SnapshotFailed, kNoFolder);

  json files = json::object();
  const auto raw_digest =
      store::write_file_verified(staging.path() / kRawFile, bytes_of(reading.raw_icon_state), ops);
  if (!raw_digest) return base::fail(std::move(raw_digest.error()));
  files[std::string(kRawFile)] = *raw_digest;

  if (reading.inventory) {
    const std::string text = inventory_text(*reading.inventory);
    const auto digest =
        store::write_file_verified(staging.path() / kInventoryFile, bytes_of(text), ops);
    if (!digest) return base::fail(std::move(digest.error()));
    files[std::string(kInventoryFile)] = *digest;
  }

  // Complete only now that the other files are written. meta.json does not list itself, since it
  // cannot contain its own digest.
  meta["files"] = files;
  const std::string meta_text = base::json_pretty(meta);
  if (const auto written =
          store::write_file_verified(staging.path() / kMetaFile, bytes_of(meta_text), ops);
      !written) {
    return base::fail(std::move(written.error()));
  }
  // From here on the snapshot exists under its final name, and no later step returns an error.
  if (!staging.rename_to(folder, ops))
    return base::fail(base::ErrorCode::SnapshotFailed, kNoFolder);

  // A file name on Linux may hold bytes that are not UTF-8, which JSON text cannot carry.
  std::string snapshot_dir = base::to_valid_utf8(folder.string());
  json reply = {
      {"snapshot", {{"files", files}, {"rawSha256", raw_sha256}, {"snapshotDir", snapshot_dir}}},
      {"deviceRef", device_ref},
      {"observedAt", observed_at},
      {"device", std::move(reading.device)},
      {"fidelity", std::move(fidelity)},
      {"metrics", std::move(reading.metrics)},
      {"inventoryCount", inventory_count(reading.inventory)},
  };
  // `reply` already holds its own copy of the path and the inventory's count, so moving both out
  // here loses nothing.
  return CaptureResult{std::move(reading.lists), std::move(snapshot_dir),
                       with_summary(reply, summary.text), std::move(reading.inventory)};
}

}  // namespace vt::snapshot
