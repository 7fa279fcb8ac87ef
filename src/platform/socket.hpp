// Byte streams to local services: TCP and UNIX stream sockets whose every connect,
// read and write waits no longer than a Deadline (poll() on POSIX, select() over
// Winsock on Windows, where there are no UNIX sockets to connect to). A stream is the one
// interface that plain sockets and TLS sessions share, so protocol code reads and
// writes frames without knowing which it has.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/deadline.hpp"

namespace vt::platform {

enum class IoFailure {
  kTimedOut,        // the deadline passed first
  kClosed,          // the other side ended the stream
  kNoListener,      // a connect found nobody: refused, or no socket file at the path
  kFailed,          // the system refused: reset, no route, and so on
  kTls,             // the TLS session failed or the peer's certificate was refused
  kBadCredentials,  // our own certificate or key could not be read
};

struct IoError {
  IoFailure failure;
  std::string detail;  // for a developer; never holds key material
};

template <typename T>
using IoResult = std::expected<T, IoError>;
using IoStatus = IoResult<void>;

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Writes every byte, or fails.
  virtual IoStatus write_all(std::span<const std::uint8_t> bytes,
                             const base::Deadline& deadline) = 0;

  // Fills `into` completely, or fails; the end of the stream before that is kClosed.
  virtual IoStatus read_exact(std::span<std::uint8_t> into, const base::Deadline& deadline) = 0;
};

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // a Winsock SOCKET
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

// An open stream socket. Owns its descriptor, which is non-blocking.
class Socket final : public ByteStream {
 public:
  explicit Socket(NativeSocket fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = kNoSocket; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() override;

  IoStatus write_all(std::span<const std::uint8_t> bytes, const base::Deadline& deadline) override;
  IoStatus read_exact(std::span<std::uint8_t> into, const base::Deadline& deadline) override;

  // Waits until the socket is readable (`for_read`) or writable; for the TLS layer.
  IoStatus wait(bool for_read, const base::Deadline& deadline) const;

  NativeSocket fd() const { return fd_; }

 private:
  NativeSocket fd_;
};

// Connects to a numeric IPv4 or IPv6 address (no name lookup) and port.
IoResult<Socket> connect_tcp(std::string_view host, std::uint16_t port,
                             const base::Deadline& deadline);

IoResult<Socket> connect_unix(std::string_view path, const base::Deadline& deadline);

}  // namespace vt::platform
