// The file lock over flock(), which belongs to the open file: a second open of the same
// file, in this process or another, does not share it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.hpp"
#include "platform/file_lock.hpp"

namespace vt::platform {

namespace {

FileLockError open_error(int error) {
  switch (error) {
    case ELOOP:
      return FileLockError::SymbolicLink;
    case EISDIR:
    case ENXIO:  // a socket, or a device with nothing behind it
      return FileLockError::NotRegularFile;
    case EROFS:
    case EACCES:
    case EPERM:
      return FileLockError::ReadOnly;
    default:
      return FileLockError::Other;
  }
}

}  // namespace

std::expected<FileLock::NativeFile, FileLockError> FileLock::open_file(
    const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO or a device must not wait for its other end.
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return base::fail(open_error(errno));
  struct stat info {};
  const bool stated = ::fstat(fd, &info) == 0;
  if (!stated || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return base::fail(stated ? FileLockError::NotRegularFile : FileLockError::Other);
  }
  return fd;
}

std::expected<bool, FileLockError> FileLock::try_lock(NativeFile file) {
  for (;;) {
    if (::flock(file, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return base::fail(FileLockError::Other);
  }
}

void FileLock::close_file(NativeFile file) {
  ::close(file);
}

}  // namespace vt::platform
