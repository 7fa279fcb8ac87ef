// Where the application keeps its files: one data folder, with a folder per phone
// under devices/<deviceRef> and the device busy lock's file. QEL_LAB_DATA_DIR replaces the
// platform's default.
#pragma once

#include <filesystem>

namespace vt::store {

// The data folder. QEL_LAB_DATA_DIR wins when it is set, valid UTF-8 and not empty
// (an empty value would put every file in the current directory); it is taken as it
// stands. Otherwise the platform default, computed once per process.
std::filesystem::path data_dir();

// The default folder under `base` (LOCALAPPDATA on Windows, the XDG data home on
// Linux): base/Vellumtide, after a one-time move of an older base/OmbreluneLab. When
// that move fails the old folder serves for this run and the move is tried next time.
std::filesystem::path default_data_dir_in(const std::filesystem::path& base);

// The file whose lock the holder of the device busy lock keeps, so that two processes on
// one data folder never talk to a phone at once.
std::filesystem::path device_lock_file();

// devices/<device_ref> under the data folder.
std::filesystem::path device_dir(std::string_view device_ref);

}  // namespace vt::store
