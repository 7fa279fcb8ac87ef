/*
 * Writes files by way of a temporary neighbour and reads them back whole. A write first takes its
 * path's turn from a process-wide lock table, creates the parent folder, writes the temporary
 * file, then renames it over the target. The rename and its waits go through the caller's
 * AtomicWriteOps, so tests can steer the retries without touching the rest. A failed step returns
 * at once, leaving the target as it was.
 */
#include "store/atomic_file.hpp"

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/files.hpp"

namespace vt::store {

namespace fs = std::filesystem;

namespace {

// With waits of 100, 200, up to 1900 ms between attempts, a write can block for 19 seconds before
// it gives up, holding its path's turn all the while.
constexpr int kRenameAttempts = 20;

// One mutex per target path while anyone writes it, so two writers in this process
// never share the fixed ".tmp" name.
class PathLocks {
 public:
  // The table keeps only weak pointers, so a mutex lives as long as some writer holds it, and the
  // next call drops the expired entry. Normalising lets "a/./b" and "a/b" share one mutex.
  std::shared_ptr<std::mutex> acquire(const fs::path& path) {
    std::lock_guard lock(mutex_);
    std::erase_if(locks_, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = locks_[path.lexically_normal().string()];
    auto held = slot.lock();
    if (!held) {
      held = std::make_shared<std::mutex>();
      slot = held;
    }
    return held;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<std::mutex>> locks_;
};

PathLocks& path_locks() {
  static PathLocks locks;
  return locks;
}

base::AppError in_use(const fs::path& path) {
  return base::make_error_owned(
      base::ErrorCode::SnapshotFailed,
      platform::path_to_utf8(path.filename()) + " is in use by another program; try again");
}

}  // namespace

const AtomicWriteOps& AtomicWriteOps::real() {
  static const AtomicWriteOps ops{
      [](const fs::path& from, const fs::path& to) { return platform::replace_file(from, to); },
      [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }};
  return ops;
}

std::error_code rename_into_place(const fs::path& from, const fs::path& to,
                                  const AtomicWriteOps& ops) {
  std::error_code ec;
  for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
    ec = ops.rename(from, to);
    if (!ec) break;
    // The last attempt must not wait: 20 refusals mean 20 renames but 19 waits.
    const bool retry = ec == std::errc::permission_denied && attempt + 1 < kRenameAttempts;
    if (!retry) break;
    ops.sleep(std::chrono::milliseconds((attempt + 1) * 100));
  }
  return ec;
}

base::Status write_file_atomic(const fs::path& path, std::span<const std::uint8_t> bytes,
                               const AtomicWriteOps& ops) {
  // Declared before the guard so that it is destroyed after it; the mutex must outlive its own
  // unlocking.
  const auto turn = path_locks().acquire(path);
  std::lock_guard lock(*turn);

  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec)
      return base::fail(base::ErrorCode::SnapshotFailed, "Could not create the local data folder");
  }

  fs::path tmp = path;
  // Appended to the full name, so "meta.json" gives "meta.json.tmp" in the same folder and the
  // rename stays on one file system.
  tmp += ".tmp";
  if (!platform::write_file_synced(tmp, bytes))
    return base::fail(base::ErrorCode::SnapshotFailed, "Could not write a local file");

  if (!rename_into_place(tmp, path, ops)) return base::ok();
  // A separate error code, so a failed clean-up does not hide the rename's failure.
  std::error_code ignored;
  fs::remove(tmp, ignored);
  return base::fail(in_use(path));
}

base::Status write_file_atomic(const fs::path& path, std::string_view bytes,
                               const AtomicWriteOps& ops) {
  return write_file_atomic(
      path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), ops);
}

std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Read into place at the length a regular file has when opened, with no copy through a
  // growing buffer; whatever it has gained since, and anything else, follows in blocks.
  std::error_code not_regular;
  const std::uintmax_t length = fs::file_size(path, not_regular);
  std::string content;
  // The returned count becomes the string's length, so a file that shrank after it was measured
  // yields only the bytes read. Such a short read also ends the stream and skips the loop below.
  content.resize_and_overwrite(not_regular ? 0 : length, [&](char* data, std::size_t size) {
    in.read(data, static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount());
  });
  std::array<char, 64 * 1024> block;
  // The final block is usually partial: read() then fails but gcount() is above zero, so its bytes
  // are still appended before the stream state stops the loop.
  while (in && (in.read(block.data(), block.size()) || in.gcount() > 0)) {
    content.append(block.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return content;
}

}  // namespace vt::store
