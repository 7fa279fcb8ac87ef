#include "platform/file_lock.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/error.hpp"

namespace vt::platform {

namespace {

// flock() has no wait with a limit, so a waiter asks again at this pace, on Windows as
// well; the holders are tasks that talk to a phone for seconds.
constexpr auto kRetryPause = std::chrono::milliseconds(20);

}  // namespace

std::expected<FileLock, FileLockError> FileLock::take(const std::filesystem::path& path,
                                                      const base::Deadline& deadline) {
  auto file = open_file(path);
  if (!file) return base::fail(file.error());
  FileLock lock(*file);
  for (;;) {
    const auto taken = try_lock(lock.file_);
    if (!taken) return base::fail(taken.error());
    if (*taken) return lock;
    if (deadline.expired()) return base::fail(FileLockError::Busy);
    std::this_thread::sleep_for(
        std::min<base::Deadline::Clock::duration>(kRetryPause, deadline.remaining()));
  }
}

FileLock::FileLock(FileLock&& other) noexcept : file_(other.file_), owns_(other.owns_) {
  other.owns_ = false;
}

FileLock::~FileLock() {
  if (owns_) close_file(file_);
}

}  // namespace vt::platform
