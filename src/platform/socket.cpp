/*
 * Opens non-blocking stream sockets on POSIX and moves bytes over them within a caller's Deadline.
 * Both connect functions prepare an address and pass it to connect_address, which returns a Socket
 * owning the descriptor. Transfers try the system call first and turn to poll_until when the
 * kernel has no data or room, so one deadline bounds the whole transfer however many pieces it
 * takes. System errors become IoError kinds, which lets callers tell a closed peer, a missing
 * listener and a time-out apart.
 */
#include "platform/socket.hpp"

#include <fmt/format.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/error.hpp"

namespace vt::platform {
namespace {

// A reset or broken pipe counts as the peer having closed, the same kind read_exact gives for an
// orderly end of stream.
std::unexpected<IoError> system_error(std::string_view what, int error) {
  const IoFailure failure =
      (error == ECONNRESET || error == EPIPE) ? IoFailure::kClosed : IoFailure::kFailed;
  return base::fail(IoError{failure, fmt::format("{}: {}", what, std::strerror(error))});
}

// A connect that finds nobody is told apart: a service started on demand is simply not
// running then.
std::unexpected<IoError> connect_error(int error) {
  if (error == ECONNREFUSED || error == ENOENT) {
    return base::fail(
        IoError{IoFailure::kNoListener, fmt::format("connect: {}", std::strerror(error))});
  }
  return system_error("connect", error);
}

std::unexpected<IoError> timed_out(std::string_view what) {
  return base::fail(IoError{IoFailure::kTimedOut, std::string(what)});
}

// Success means that poll reported some event, which includes POLLERR and POLLHUP. The caller
// learns of an error from its next send or recv, or from SO_ERROR.
IoStatus poll_until(int fd, short events, const base::Deadline& deadline) {
  for (;;) {
    pollfd entry{.fd = fd, .events = events, .revents = 0};
    // The timeout is taken afresh each round, so signals that interrupt poll do not lengthen the
    // total wait.
    const int ready = ::poll(&entry, 1, deadline.poll_timeout_ms());
    if (ready > 0) return {};
    if (ready == 0) {
      if (deadline.expired()) return timed_out("timed out waiting for the socket");
      continue;  // poll may wake up a little early
    }
    if (errno != EINTR) return system_error("poll", errno);
  }
}

// Starts a non-blocking connect and waits for it to finish.
IoResult<Socket> connect_address(int family, const sockaddr* address, socklen_t length,
                                 const base::Deadline& deadline) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return system_error("socket", errno);
  // From here the Socket owns the descriptor, so the early returns below close it.
  Socket socket(fd);
  if (::connect(fd, address, length) == 0) return socket;
  if (errno != EINPROGRESS && errno != EAGAIN) return connect_error(errno);
  if (auto waited = poll_until(fd, POLLOUT, deadline); !waited)
    return base::fail(std::move(waited.error()));
  // Being writable shows that the attempt has ended, not that it worked; SO_ERROR holds the
  // outcome, with 0 for success.
  int error = 0;
  socklen_t error_length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) != 0) error = errno;
  if (error != 0) return connect_error(error);
  return socket;
}

std::optional<sockaddr_un> unix_address(std::string_view path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for a terminating zero, which the zeroed struct supplies. With a
  // 108-byte sun_path, 107 characters fit and 108 are refused.
  if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-move would close the descriptor and then lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = kNoSocket;
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

IoStatus Socket::wait(bool for_read, const base::Deadline& deadline) const {
  return poll_until(fd_, for_read ? POLLIN : POLLOUT, deadline);
}

IoStatus Socket::write_all(std::span<const std::uint8_t> bytes, const base::Deadline& deadline) {
  while (!bytes.empty()) {
    if (deadline.expired()) return timed_out("timed out writing to the socket");
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; a SIGPIPE would by default end
    // the process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      // A send may take part of the data: if 4 of 10 bytes go out, the next round offers the
      // remaining 6.
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (auto waited = wait(false, deadline); !waited) return waited;
      continue;
    }
    return system_error("send", sent < 0 ? errno : EPIPE);
  }
  return {};
}

IoStatus Socket::read_exact(std::span<std::uint8_t> into, const base::Deadline& deadline) {
  while (!into.empty()) {
    if (deadline.expired()) return timed_out("timed out reading from the socket");
    const ssize_t got = ::recv(fd_, into.data(), into.size(), 0);
    if (got > 0) {
      into = into.subspan(static_cast<std::size_t>(got));
      continue;
    }
    // The loop runs while bytes are still missing, so an end of stream here is an error. Bytes
    // received earlier stay in the caller's buffer.
    if (got == 0) return base::fail(IoError{IoFailure::kClosed, "the peer closed the stream"});
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto waited = wait(true, deadline); !waited) return waited;
      continue;
    }
    return system_error("recv", errno);
  }
  return {};
}

IoResult<Socket> connect_tcp(std::string_view host, std::uint16_t port,
                             const base::Deadline& deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The numeric flags rule out a name lookup, which could block without regard to the deadline.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // getaddrinfo needs zero-terminated text, which a string_view does not promise.
  const std::string host_text(host);
  const std::string port_text = std::to_string(port);
  if (const int rc = ::getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &found); rc != 0) {
    return base::fail(
        IoError{IoFailure::kFailed, fmt::format("address {}: {}", host_text, ::gai_strerror(rc))});
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
  return connect_address(found->ai_family, found->ai_addr, found->ai_addrlen, deadline);
}

IoResult<Socket> connect_unix(std::string_view path, const base::Deadline& deadline) {
  const auto address = unix_address(path);
  if (!address) return base::fail(IoError{IoFailure::kFailed, "socket path is empty or too long"});
  return connect_address(AF_UNIX, reinterpret_cast<const sockaddr*>(&*address), sizeof *address,
                         deadline);
}

}  // namespace vt::platform
