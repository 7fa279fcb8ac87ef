// A UNIX socket bound at a path, as a daemon leaves it: bound but not listened on, or
// closed at once (the file stays behind, as a killed daemon leaves it).
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <utility>

namespace vt::testing {

class UnixSocketFile {
 public:
  enum class State { kNotListening, kLeftBehind };

  UnixSocketFile(const std::filesystem::path& path, State state)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    if (state == State::kLeftBehind) ::close(std::exchange(fd_, -1));
  }
  ~UnixSocketFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  UnixSocketFile(const UnixSocketFile&) = delete;
  UnixSocketFile& operator=(const UnixSocketFile&) = delete;

 private:
  int fd_;
};

}  // namespace vt::testing
