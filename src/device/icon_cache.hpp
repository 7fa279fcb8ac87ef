// The icon cache: one PNG file per icon id in devices/<deviceRef>/icons under the data
// folder, written once and never refreshed, and the rules for what the phone's
// getIconPNGData answers may put there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "device/device_error.hpp"
#include "plist/value.hpp"

namespace vt::device {

// The first 200 characters of the id, each kept when it is a Unicode letter or number
// or one of "-", "." and "_", else replaced by "_". Ids with the same stem share a file.
std::string icon_file_stem(std::string_view icon_id);

// devices/<deviceRef>/icons under the data folder.
std::filesystem::path icons_folder(std::string_view device_ref);
std::filesystem::path icon_file_path(const std::filesystem::path& folder, std::string_view icon_id);

inline constexpr std::size_t kMaxIconBytes = 1'999'999;

// 4 to 1,999,999 bytes beginning with the start of the PNG signature; nothing else of
// the PNG is looked at.
bool is_accepted_icon(std::span<const std::uint8_t> bytes);

// What one getIconPNGData answer means for the fetch of the rest.
enum class IconAnswer {
  Keep,  // an accepted icon
  Skip,  // not an icon, or the phone refused this id: go on with the next
  Stop,  // the phone stopped answering or the connection dropped: ask no more
};

IconAnswer classify_icon_answer(const DeviceResult<plist::Data>& answer);

}  // namespace vt::device
