// The pictures of a saved layout's apps, web clips and widgets, from the icon cache,
// asking the phone only for those the cache lacks.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "plist/value.hpp"
#include "store/atomic_file.hpp"

namespace vt::device {

// The icon ids of a layout's leaf items (folders' contents included, folders not):
// the bundle id of each app and web clip and of the app behind each widget, each once,
// in ascending byte order.
std::vector<std::string> layout_icon_ids(std::span<const plist::Value> lists);

// {icon id: Base64 of its cached PNG} for every id of the layout whose file can be read,
// after fetching the missing ones. The phone, and the busy lock, are needed only when
// some icon is missing; the lock is released before any file is written. `device_ref`
// names the phone's folder and is checked first.
base::Result<nlohmann::json> icon_map_for_layout(
    std::string_view udid, std::string_view device_ref, std::span<const plist::Value> lists,
    const store::AtomicWriteOps& ops = store::AtomicWriteOps::real());

}  // namespace vt::device
