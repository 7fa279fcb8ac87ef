// The file-system primitives over the Windows API.
#include <windows.h>

#include <algorithm>

#include "platform/files.hpp"
#include "platform/wide_text.hpp"

namespace vt::platform {

bool write_file_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool good = true;
  while (good && !bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    DWORD written = 0;
    good = ::WriteFile(file, bytes.data(), chunk, &written, nullptr) && written > 0;
    if (good) bytes = bytes.subspan(written);
  }
  if (good && !::FlushFileBuffers(file)) good = false;
  if (!::CloseHandle(file)) good = false;
  return good;
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  // Only access denied means "in use"; a sharing violation, for one, is another kind.
  const DWORD error = ::GetLastError();
  if (error == ERROR_ACCESS_DENIED) return std::make_error_code(std::errc::permission_denied);
  if (error == ERROR_SHARING_VIOLATION)
    return std::make_error_code(std::errc::device_or_resource_busy);
  return std::make_error_code(std::errc::io_error);
}

void sync_folder(const std::filesystem::path&) {
  // Windows has no handle on a folder's entries to flush; MOVEFILE_WRITE_THROUGH makes
  // a replacement durable before replace_file returns.
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(wide_from_utf8(text));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return utf8_from_wide(path.native());
}

}  // namespace vt::platform
