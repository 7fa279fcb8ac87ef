// File-system primitives that the portable library lacks: writing a file through to
// the disk, and making a folder's entries durable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace vt::platform {

// Creates or truncates the file, writes every byte and forces it to disk. False when
// any step fails; the file is closed either way.
bool write_file_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Forces a folder's entries (a rename into it) to disk. Best effort.
void sync_folder(const std::filesystem::path& folder);

}  // namespace vt::platform
