// The file lock over flock(), which belongs to the open file: a second open of the same
// file, in this process or another, does not share it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.hpp"
#include "platform/file_lock.hpp"

namespace vt::platform {

std::expected<FileLock::NativeFile, std::error_code> FileLock::open_file(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return base::fail(std::error_code(errno, std::generic_category()));
  return fd;
}

std::expected<bool, std::error_code> FileLock::try_lock(NativeFile file) {
  for (;;) {
    if (::flock(file, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return base::fail(std::error_code(errno, std::generic_category()));
  }
}

void FileLock::close_file(NativeFile file) {
  ::close(file);
}

}  // namespace vt::platform
