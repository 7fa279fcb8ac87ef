// Stream sockets over Winsock. Every wait is a select() on the one socket: it reports
// a connect that failed, which WSAPoll does not on every Windows version.
#include <fmt/format.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>

#include "base/error.hpp"
#include "platform/socket.hpp"

namespace vt::platform {
namespace {

// Winsock is started once for the process and never stopped.
bool winsock_started() {
  // The static is initialised once even when threads race here. A failed start is remembered too,
  // so later connects fail without another attempt.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Takes the code as an argument so that callers can fetch it before another Winsock call replaces
// it. A refusal maps to kNoListener here, so connects need no separate helper.
std::unexpected<IoError> system_error(std::string_view what, int error) {
  IoFailure failure = IoFailure::kFailed;
  if (error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN)
    failure = IoFailure::kClosed;
  if (error == WSAECONNREFUSED) failure = IoFailure::kNoListener;
  return base::fail(IoError{failure, fmt::format("{}: Winsock error {}", what, error)});
}

std::unexpected<IoError> timed_out(std::string_view what) {
  return base::fail(IoError{IoFailure::kTimedOut, std::string(what)});
}

// Waits until the socket is readable, or writable; a connect's failure counts as ready.
IoStatus select_until(SOCKET s, bool for_read, const base::Deadline& deadline) {
  for (;;) {
    // select overwrites the sets it is given, so they are rebuilt each round.
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    const int wait_ms = deadline.poll_timeout_ms();
    // timeval holds seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. A negative wait
    // passes no limit at all, so select then blocks until the socket is ready.
    timeval limit{wait_ms / 1000, (wait_ms % 1000) * 1000};
    // Winsock ignores the first argument. It reports a failed connect in the exception set, not
    // the write set, so without `failed` a refused connect would look like a time-out.
    const int n = ::select(0, for_read ? &ready : nullptr, for_read ? nullptr : &ready, &failed,
                           wait_ms < 0 ? nullptr : &limit);
    if (n > 0) return {};
    if (n == 0) {
      if (deadline.expired()) return timed_out("timed out waiting for the socket");
      // select may return slightly before the deadline; the next round waits for what remains.
      continue;
    }
    return system_error("select", ::WSAGetLastError());
  }
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // SOCKET is unsigned, so an empty Socket is recognised by equality with kNoSocket; a test for
    // negative values would not work.
    if (fd_ != kNoSocket) ::closesocket(fd_);
    fd_ = other.fd_;
    other.fd_ = kNoSocket;
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ != kNoSocket) ::closesocket(fd_);
}

IoStatus Socket::wait(bool for_read, const base::Deadline& deadline) const {
  return select_until(fd_, for_read, deadline);
}

IoStatus Socket::write_all(std::span<const std::uint8_t> bytes, const base::Deadline& deadline) {
  while (!bytes.empty()) {
    if (deadline.expired()) return timed_out("timed out writing to the socket");
    // Winsock takes lengths as int, so the 1 MiB cap keeps the cast in range. A 3 MiB buffer
    // therefore needs at least three sends.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    const int sent = ::send(fd_, reinterpret_cast<const char*>(bytes.data()), chunk, 0);
    if (sent > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
      continue;
    }
    // A send that takes nothing without an error is treated as a reset, so it ends as kClosed and
    // the loop cannot spin on it.
    const int error = sent < 0 ? ::WSAGetLastError() : WSAECONNRESET;
    if (error == WSAEWOULDBLOCK) {
      if (auto waited = wait(false, deadline); !waited) return waited;
      continue;
    }
    return system_error("send", error);
  }
  return {};
}

IoStatus Socket::read_exact(std::span<std::uint8_t> into, const base::Deadline& deadline) {
  while (!into.empty()) {
    if (deadline.expired()) return timed_out("timed out reading from the socket");
    // The same cap as in write_all; a larger buffer is filled over several rounds.
    const int chunk = static_cast<int>(std::min<std::size_t>(into.size(), 1 << 20));
    const int got = ::recv(fd_, reinterpret_cast<char*>(into.data()), chunk, 0);
    if (got > 0) {
      into = into.subspan(static_cast<std::size_t>(got));
      continue;
    }
    // Reached while bytes are still missing, so even an orderly close by the peer is a failure
    // here.
    if (got == 0) return base::fail(IoError{IoFailure::kClosed, "the peer closed the stream"});
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      if (auto waited = wait(true, deadline); !waited) return waited;
      continue;
    }
    return system_error("recv", error);
  }
  return {};
}

IoResult<Socket> connect_tcp(std::string_view host, std::uint16_t port,
                             const base::Deadline& deadline) {
  // Winsock must be running before getaddrinfo or any socket call, and this is the function here
  // that opens sockets.
  if (!winsock_started()) return system_error("WSAStartup", ::WSAGetLastError());
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string host_text(host);
  const std::string port_text = std::to_string(port);
  if (const int rc = ::getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &found); rc != 0)
    return base::fail(
        IoError{IoFailure::kFailed, fmt::format("address {}: error {}", host_text, rc)});
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);

  // Without the no-inherit flag, a child process started with handle inheritance could keep the
  // connection open after this side closes it.
  const SOCKET s = ::WSASocketW(found->ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return system_error("socket", ::WSAGetLastError());
  // Ownership starts before the next call that can fail, so each later error return closes the
  // socket.
  Socket socket(s);
  u_long non_blocking = 1;
  // This has to come before connect, which would otherwise block regardless of the deadline.
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0)
    return system_error("ioctlsocket", ::WSAGetLastError());
  if (::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0) return socket;
  // WSAEWOULDBLOCK is how Winsock says that a non-blocking connect is under way.
  if (const int error = ::WSAGetLastError(); error != WSAEWOULDBLOCK)
    return system_error("connect", error);
  if (auto waited = select_until(s, false, deadline); !waited)
    return base::fail(std::move(waited.error()));
  // select also succeeds for a failed connect, so SO_ERROR decides: 0 means connected, and
  // WSAECONNREFUSED becomes kNoListener.
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
    error = ::WSAGetLastError();
  if (error != 0) return system_error("connect", error);
  return socket;
}

IoResult<Socket> connect_unix(std::string_view, const base::Deadline&) {
  return base::fail(IoError{IoFailure::kFailed, "UNIX sockets are not used on Windows"});
}

}  // namespace vt::platform
