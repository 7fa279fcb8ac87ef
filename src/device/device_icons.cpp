/*
 * Builds the icon map of a layout in three passes: find which ids have no file in the cache, fetch
 * those from the phone and store them, then read the files back and encode them. The fetched
 * pictures wait in memory between the second pass's two halves, so the device lock covers phone
 * work and no disk writes. An icon the phone does not supply is just absent from the map, whereas
 * failing to reach the phone or to write a file fails the whole call.
 */
#include "device/device_icons.hpp"

#include <filesystem>
#include <set>

#include "base/base64.hpp"
#include "device/busy_lock.hpp"
#include "device/discovery.hpp"
#include "device/icon_cache.hpp"
#include "device/lockdown.hpp"
#include "device/springboard.hpp"
#include "device/time_limits.hpp"
#include "layout/icon_state.hpp"
#include "store/device_ref.hpp"

namespace vt::device {

namespace fs = std::filesystem;
using nlohmann::json;

// The set removes duplicates and gives the order. An empty id is kept like any other.
std::vector<std::string> layout_icon_ids(std::span<const plist::Value> lists) {
  const auto items = layout::leaf_items_of_lists(lists);
  std::set<std::string> ids;
  layout::ItemCursor cursor{items};
  while (auto id = layout::next_app_or_widget_bundle_id(cursor)) ids.insert(std::move(*id));
  return {ids.begin(), ids.end()};
}

namespace {

struct FetchedIcon {
  std::string id;
  plist::Data bytes;
};

// Asks the phone for each id in turn over one SpringBoard connection, under the busy
// lock; the lock and the connection are gone when this returns.
base::Result<std::vector<FetchedIcon>> fetch_icons(std::string_view udid,
                                                   const std::vector<std::string>& ids) {
  // Declared before the connection, so it is destroyed after it: the lock is let go once the
  // connection is gone.
  const auto guard = acquire_device_lock();
  if (!guard) return base::fail(std::move(guard.error()));
  const auto endpoint = find_usb_device(udid);
  if (!endpoint) return base::fail(std::move(endpoint.error()));
  auto springboard = connect_springboard_with_timeout(*endpoint, time_limits().springboard_connect);
  if (!springboard) return base::fail(std::move(springboard.error()));

  std::vector<FetchedIcon> fetched;
  for (const std::string& id : ids) {
    // The deadline is new for each id, so the time the lock is held can grow with the number of
    // missing icons.
    auto answer = fetch_icon_png(*springboard, id, base::Deadline::after(time_limits().icon_png));
    const IconAnswer verdict = classify_icon_answer(answer);
    // Ends the asking without failing. What was kept so far is returned, and the remaining ids
    // stay missing until a later call.
    if (verdict == IconAnswer::Stop) break;
    if (verdict == IconAnswer::Keep) fetched.push_back({id, std::move(*answer)});
  }
  return fetched;
}

// A path that cannot be examined counts as missing, so its icon is asked for again.
bool is_present(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

}  // namespace

base::Result<json> icon_map_for_layout(std::string_view udid, std::string_view device_ref,
                                       std::span<const plist::Value> lists,
                                       const store::AtomicWriteOps& ops) {
  // Must come before the folder path is built from the reference.
  if (auto valid = store::validate_device_ref(device_ref); !valid) {
    return base::fail(std::move(valid.error()));
  }
  const fs::path folder = icons_folder(device_ref);
  const std::vector<std::string> ids = layout_icon_ids(lists);

  std::vector<std::string> missing;
  for (const std::string& id : ids) {
    if (!is_present(icon_file_path(folder, id))) missing.push_back(id);
  }
  if (!missing.empty()) {
    const auto fetched = fetch_icons(udid, missing);
    if (!fetched) return base::fail(std::move(fetched.error()));
    for (const FetchedIcon& icon : *fetched) {
      // A failed write ends the call, but files already written stay and serve the next one.
      if (auto written = store::write_file_atomic(icon_file_path(folder, icon.id), icon.bytes, ops);
          !written) {
        return base::fail(std::move(written.error()));
      }
    }
  }

  json icons = json::object();
  for (const std::string& id : ids) {
    // Read from disk even when just fetched, because two ids can share one file; both then show
    // what that file finally holds.
    const auto bytes = store::read_whole_file(icon_file_path(folder, id));
    if (!bytes) continue;
    icons[id] = base::base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  }
  return icons;
}

}  // namespace vt::device
