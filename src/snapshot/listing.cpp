#include "snapshot/listing.hpp"

#include <algorithm>
#include <system_error>

#include "base/utf8.hpp"
#include "snapshot/readers.hpp"
#include "snapshot/snapshot_files.hpp"
#include "store/data_dir.hpp"
#include "store/device_ref.hpp"

namespace vt::snapshot {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Every entry of the folder that can be read, of any kind, but the folders that captures
// are still writing; none when the folder cannot be read.
std::vector<fs::path> folder_entries(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!is_staging_folder(it->path())) paths.push_back(it->path());
  }
  return paths;
}

}  // namespace

json summarise_snapshot_entry(const fs::path& path) {
  json summary = {{"snapshotDir", base::to_valid_utf8(path.string())}};
  const auto meta = read_snapshot_meta(path);
  summary["readable"] = meta.has_value();
  if (!meta) return summary;
  for (const char* key : {"label", "observedAt", "device", "helperVersion"}) {
    const bool present = meta->is_object() && meta->contains(key);
    summary[key] = present ? (*meta)[key] : json(nullptr);
  }
  return summary;
}

base::Result<std::vector<json>> list_snapshots(std::string_view device_ref) {
  if (auto valid = store::validate_device_ref(device_ref); !valid)
    return base::fail(std::move(valid.error()));
  std::error_code ec;
  const fs::path folder = fs::absolute(store::device_dir(device_ref) / "snapshots", ec);
  std::vector<fs::path> paths = folder_entries(folder);
  // Names begin with the capture time, so byte order is time order.
  std::ranges::sort(paths, std::greater<>());
  if (paths.size() > kMaxListedSnapshots) paths.resize(kMaxListedSnapshots);

  std::vector<json> summaries;
  summaries.reserve(paths.size());
  for (const auto& path : paths) summaries.push_back(summarise_snapshot_entry(path));
  return summaries;
}

}  // namespace vt::snapshot
