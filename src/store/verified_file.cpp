// write_file_verified apart from the rest of atomic_file: it needs SHA-256, which
// the Windows build, without OpenSSL, leaves out.
#include <string_view>

#include "base/sha256.hpp"
#include "store/atomic_file.hpp"

namespace vt::store {

namespace fs = std::filesystem;

base::Result<std::string> write_file_verified(const fs::path& path,
                                              std::span<const std::uint8_t> bytes,
                                              const AtomicWriteOps& ops) {
  if (auto written = write_file_atomic(path, bytes, ops); !written)
    return base::fail(std::move(written.error()));
  const auto saved = read_whole_file(path);
  if (!saved)
    return base::fail(base::ErrorCode::SnapshotFailed, "Could not read back a saved file");
  // The bytes themselves are compared: a closer check than their digests, and one hash
  // fewer.
  if (*saved != std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
    return base::fail(base::ErrorCode::SnapshotFailed, "A saved file did not read back correctly");
  }
  return base::sha256_hex(bytes);
}

}  // namespace vt::store
