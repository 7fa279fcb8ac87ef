/*
 * Picks the data folder and derives the lock file and the phone folders from it. The override is
 * looked up on every call, while the platform default, including the move of the older folder, is
 * settled once and then kept.
 */
#include "store/data_dir.hpp"

#include <mutex>
#include <system_error>

#include "platform/env.hpp"
#include "platform/files.hpp"

namespace vt::store {

namespace fs = std::filesystem;

namespace {

fs::path platform_base_folder() {
#ifdef _WIN32
  if (auto local = platform::env_text("LOCALAPPDATA")) return platform::path_from_utf8(*local);
#else
  // A relative XDG_DATA_HOME is ignored and HOME is tried next.
  if (auto xdg = platform::env_nonempty("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg);
  }
  if (auto home = platform::env_nonempty("HOME")) return fs::path(*home) / ".local" / "share";
#endif
  return fs::path(".");
}

}  // namespace

fs::path default_data_dir_in(const fs::path& base) {
  const fs::path current = base / "Vellumtide";
  const fs::path legacy = base / "OmbreluneLab";
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link or a plain file under the new
  // name counts as present and blocks the move.
  const auto type = fs::symlink_status(current, ec).type();
  if (type != fs::file_type::none && type != fs::file_type::not_found) return current;
  if (!fs::is_directory(legacy, ec)) return current;
  fs::rename(legacy, current, ec);
  return ec ? legacy : current;
}

fs::path data_dir() {
  if (auto over = platform::env_nonempty("QEL_LAB_DATA_DIR"))
    return platform::path_from_utf8(*over);
  static std::once_flag once;
  static fs::path computed;
  // call_once keeps two threads from both attempting the move.
  std::call_once(once, [] { computed = default_data_dir_in(platform_base_folder()); });
  return computed;
}

fs::path device_lock_file() {
  return data_dir() / "device.lock";
}

fs::path device_dir(std::string_view device_ref) {
  return data_dir() / "devices" / fs::path(std::string(device_ref));
}

}  // namespace vt::store
