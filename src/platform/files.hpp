// File-system primitives that the portable library lacks: writing a file through to
// the disk, replacing a file by another, making a folder's entries durable, and paths
// to and from UTF-8 text on every platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vt::platform {

// Creates or truncates the file, writes every byte and forces it to disk. False when
// any step fails; the file is closed either way.
bool write_file_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Renames `from` over `to`, replacing it, and forces the change to disk. A target that
// another program holds open (Windows refuses with access denied) fails with
// std::errc::permission_denied; no other failure compares equal to it.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Forces a folder's entries (a rename into it) to disk. Best effort.
void sync_folder(const std::filesystem::path& folder);

// A path from UTF-8 text and back. A narrow string given to std::filesystem::path on
// Windows is read in the ANSI code page, not as UTF-8, so text always passes through
// these. The text of a path has U+FFFD for each part that is not valid Unicode.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace vt::platform
