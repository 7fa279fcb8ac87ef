// The connection to one phone service (lockdown, or a service that lockdown started)
// and the frame its property lists travel in: a 4-byte big-endian length, then the
// body. The connection is plain until TLS starts on it; it is closed by dropping it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/deadline.hpp"
#include "device/device_error.hpp"
#include "device/pair_record.hpp"
#include "device/time_limits.hpp"
#include "platform/socket.hpp"
#include "platform/tls_stream.hpp"
#include "plist/value.hpp"

namespace vt::device {

// No reply the protocols read is larger; a peer announcing more is refused, so a
// hostile length can never make us allocate beyond it.
inline constexpr std::uint32_t kMaxFrameBytes = 64u << 20;

class ServiceConnection {
 public:
  explicit ServiceConnection(platform::Socket socket) : plain_(std::move(socket)) {}

  // Starts TLS with the pair record's certificates; every later byte travels inside it.
  DeviceStatus start_tls(const PairRecord& record, const base::Deadline& deadline);

  bool is_tls() const { return tls_ != nullptr; }
  platform::ByteStream& stream();

 private:
  std::optional<platform::Socket> plain_;
  std::unique_ptr<platform::TlsStream> tls_;
};

// The 4-byte big-endian length of `body` followed by `body`.
std::string frame_message(std::string_view body);

// Writes a framed body as one buffer.
DeviceStatus write_frame(platform::ByteStream& stream, std::string_view body,
                         const base::Deadline& deadline);

// Writes a message already framed (frame_message), as one buffer.
DeviceStatus write_message(platform::ByteStream& stream, std::string_view message,
                           const base::Deadline& deadline);

// Reads exactly `count` bytes; the end of the stream is "device socket io failed".
DeviceResult<std::string> read_bytes(platform::ByteStream& stream, std::size_t count,
                                     const base::Deadline& deadline);

// Reads the 4-byte length of a frame.
DeviceResult<std::uint32_t> read_frame_length(platform::ByteStream& stream,
                                              const base::Deadline& deadline);

// One frame's body. A length over kMaxFrameBytes is an unexpected response "reply too
// large" and nothing more is read.
DeviceResult<std::string> read_frame(platform::ByteStream& stream, const base::Deadline& deadline);

// A request dictionary as one frame of XML.
DeviceStatus send_service_request(ServiceConnection& connection, const plist::Dict& request,
                                  const base::Deadline& deadline);

// One framed reply parsed as a dictionary (XML or binary). A reply with an "Error"
// entry is the failure it names.
DeviceResult<plist::Dict> read_service_reply(ServiceConnection& connection,
                                             const base::Deadline& deadline);

// Sends the request as framed XML and answers the reply's bytes exactly as received,
// unparsed. A reply announced over 64 MiB is "reply too large" and is not read.
DeviceResult<std::string> exchange_framed_plist(ServiceConnection& connection,
                                                const plist::Dict& request,
                                                const base::Deadline& deadline);

// Waits up to `limit` for one framed reply and answers its bytes, cut to the first
// 64 MiB; nothing when no whole reply came within the limit.
DeviceResult<std::optional<std::string>> receive_framed_reply(ServiceConnection& connection,
                                                              Duration limit);

// send_service_request, then read_service_reply: a request that has one reply.
DeviceResult<plist::Dict> service_request(ServiceConnection& connection, const plist::Dict& request,
                                          const base::Deadline& deadline);

// The failure a reply's "Error" entry names, or nothing when it has none.
std::optional<DeviceError> reply_error(const plist::Dict& reply);

}  // namespace vt::device
