// Every file under the data folder is written here: to "<path>.tmp", forced to disk,
// then renamed over the target, so a reader sees the old file or the whole new one.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>

#include "base/error.hpp"

namespace vt::store {

// The steps a test can replace: the rename, and the wait between its attempts.
struct AtomicWriteOps {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>
      rename;
  std::function<void(std::chrono::milliseconds)> sleep;

  static const AtomicWriteOps& real();
};

// Renames `from` over `to`. A rename refused with "permission denied" (another program
// holds one of them open) is tried 20 times, waiting 100 ms more each time; the last
// failure is the answer.
std::error_code rename_into_place(const std::filesystem::path& from,
                                  const std::filesystem::path& to,
                                  const AtomicWriteOps& ops = AtomicWriteOps::real());

// SNAPSHOT_FAILED with "Could not create the local data folder", "Could not write a
// local file" or "<file name> is in use by another program; try again"; the rename is
// rename_into_place's. Writers of one path within this process take turns.
base::Status write_file_atomic(const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes,
                               const AtomicWriteOps& ops = AtomicWriteOps::real());
base::Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               const AtomicWriteOps& ops = AtomicWriteOps::real());

// write_file_atomic, then reads the file back and compares it with the bytes. Returns
// the SHA-256 text of the bytes.
base::Result<std::string> write_file_verified(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes,
                                              const AtomicWriteOps& ops = AtomicWriteOps::real());

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace vt::store
