/*
 * Turns request dictionaries into framed XML on one byte stream and framed replies back into
 * dictionaries or raw bytes. A request passes from dictionary to XML to frame; a reply is read as
 * a length, then exactly that many bytes, then parsed and checked for an "Error" entry. The
 * functions take the stream from the connection on each call, so the same code serves it before
 * and after TLS starts. Frames carry nothing that ties a reply to its request, so replies must be
 * read in the order they arrive.
 */
#include "device/service_connection.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "plist/read.hpp"
#include "plist/write.hpp"

namespace vt::device {
namespace {

// The writable view that read_bytes fills. It points into the string, so the string must outlive
// it and must not be resized meanwhile.
std::span<std::uint8_t> as_bytes(std::string& text) {
  return {reinterpret_cast<std::uint8_t*>(text.data()), text.size()};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The phone's own error names. Texts that mean something wherever they appear (in the
// name or in the description) are looked for after the exact names.
DeviceError classify_error_name(std::string_view name, const plist::Dict& reply) {
  using K = DeviceErrorKind;
  // A description that is missing or is not a string ends up as null here, and every later use
  // allows for that.
  const plist::Value* description_value = reply.find("ErrorDescription");
  const plist::String* description = description_value ? description_value->as_string() : nullptr;

  if (name == "InvalidHostID") return {K::kNoPairingFile, {}};
  if (name == "DeviceLocked") return {K::kDeviceLocked, {}};
  if (name == "GetProhibited") return {K::kGetProhibited, {}};
  if (name == "InternalError") {
    const plist::Value* detailed = reply.find("DetailedError");
    const plist::String* text = detailed ? detailed->as_string() : nullptr;
    // InternalError covers many failures; this text in the detail is what sets the unmounted image
    // apart from the rest.
    if (text && text->view().find("There is no matching entry in the device map for") !=
                    std::string::npos) {
      return {K::kImageNotMounted, {}};
    }
    return {K::kInternalError, {}};
  }
  if (name == "SessionInactive") return {K::kSessionInactive, {}};
  if (name == "MalformedCommand") return {K::kMalformedCommand, {}};
  if (name == "UnsupportedWatchKey") return {K::kUnsupportedWatchKey, {}};
  if (name == "ApplicationVerificationFailed") {
    return {K::kApplicationVerificationFailed, description ? description->str() : std::string()};
  }
  // Runs only once no exact name matched, so a DeviceLocked reply stays kDeviceLocked whatever its
  // description says.
  const auto says = [&](std::string_view text) {
    return name.find(text) != std::string::npos ||
           (description && description->view().find(text) != std::string::npos);
  };
  if (says("NSDebugDescription=Canceled by user.")) return {K::kCanceledByUser, {}};
  if (says("Developer mode is not enabled.")) return {K::kDeveloperModeDisabled, {}};
  // Keeps what the phone said for an unknown name: "Foo" with the description "bar" becomes "Foo
  // (bar)".
  std::string message(name);
  if (description) message += " (" + description->str() + ")";
  return {K::kUnknownDeviceError, std::move(message)};
}

}  // namespace

DeviceStatus ServiceConnection::start_tls(const PairRecord& record,
                                          const base::Deadline& deadline) {
  if (!plain_) return device_fail(DeviceErrorKind::kNoEstablishedConnection);
  // Built before the socket is moved, so a pair record that yields no context leaves the plain
  // connection as it was.
  auto context = record.tls_context();
  if (!context) return base::fail(std::move(context.error()));
  platform::Socket socket = std::move(*plain_);
  // A moved-from optional still counts as holding a value; the reset is what makes a second
  // start_tls fail with kNoEstablishedConnection.
  plain_.reset();
  auto tls = platform::start_tls(std::move(socket), **context, deadline);
  if (!tls) return base::fail(from_io_error(tls.error()));
  tls_ = std::move(*tls);
  return {};
}

// A reference taken before start_tls refers to the plain socket that call gives up, so ask again
// afterwards instead of keeping it.
platform::ByteStream& ServiceConnection::stream() {
  if (tls_) return *tls_;
  return *plain_;
}

// The length is cut to 32 bits unchecked, so the caller must bound the body; write_frame does so
// first. A body of 300 bytes gets the prefix 00 00 01 2C, since 300 is 1 * 256 + 44.
std::string frame_message(std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out;
  out.reserve(4 + body.size());
  out.push_back(static_cast<char>(n >> 24));
  out.push_back(static_cast<char>(n >> 16));
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n));
  out.append(body);
  return out;
}

DeviceStatus write_frame(platform::ByteStream& stream, std::string_view body,
                         const base::Deadline& deadline) {
  // Checked before anything is written, so a refused body leaves the stream untouched. A body of
  // exactly kMaxFrameBytes still passes.
  if (body.size() > kMaxFrameBytes) return device_fail(DeviceErrorKind::kIoOnPlist);
  return write_message(stream, frame_message(body), deadline);
}

DeviceStatus write_message(platform::ByteStream& stream, std::string_view message,
                           const base::Deadline& deadline) {
  auto written = stream.write_all(as_bytes(message), deadline);
  if (!written) return base::fail(from_io_error(written.error()));
  return {};
}

// The whole buffer is allocated before the first byte arrives, so a count taken from the peer must
// be bounded by the caller, as read_frame and receive_framed_reply do.
DeviceResult<std::string> read_bytes(platform::ByteStream& stream, std::size_t count,
                                     const base::Deadline& deadline) {
  std::string bytes(count, '\0');
  auto read = stream.read_exact(as_bytes(bytes), deadline);
  if (!read) return base::fail(from_io_error(read.error()));
  return bytes;
}

DeviceResult<std::uint32_t> read_frame_length(platform::ByteStream& stream,
                                              const base::Deadline& deadline) {
  std::array<std::uint8_t, 4> header{};
  auto read = stream.read_exact(header, deadline);
  if (!read) return base::fail(from_io_error(read.error()));
  // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a first byte of
  // 0x80 or more would run into the sign bit. The bytes 00 00 01 2C give 256 + 44 = 300.
  return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
         (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
}

DeviceResult<std::string> read_frame(platform::ByteStream& stream, const base::Deadline& deadline) {
  auto length = read_frame_length(stream, deadline);
  if (!length) return base::fail(std::move(length.error()));
  // The length is already consumed at this point and the body is not, so no further frame can be
  // read from this stream: the next read would take body bytes for a length.
  if (*length > kMaxFrameBytes) return unexpected_response("reply too large");
  return read_bytes(stream, *length, deadline);
}

DeviceStatus send_service_request(ServiceConnection& connection, const plist::Dict& request,
                                  const base::Deadline& deadline) {
  auto xml = plist::write_xml(plist::Value(request));
  if (!xml) return device_fail(DeviceErrorKind::kIoOnPlist);
  return write_frame(connection.stream(), *xml, deadline);
}

DeviceResult<plist::Dict> read_service_reply(ServiceConnection& connection,
                                             const base::Deadline& deadline) {
  auto body = read_frame(connection.stream(), deadline);
  if (!body) return base::fail(std::move(body.error()));
  auto value = plist::read_plist(*body);
  // Bytes that do not parse and a plist that is not a dictionary give the same error.
  if (!value || !value->is_dict()) return device_fail(DeviceErrorKind::kIoOnPlist);
  plist::Dict reply = std::move(*value->as_dict());
  // Callers therefore never receive a dictionary that has an "Error" entry.
  if (auto failure = reply_error(reply)) return base::fail(std::move(*failure));
  return reply;
}

// No reply_error check happens here: a reply in which the phone reports a failure comes back as a
// success, and the caller must look for it in the bytes.
DeviceResult<std::string> exchange_framed_plist(ServiceConnection& connection,
                                                const plist::Dict& request,
                                                const base::Deadline& deadline) {
  if (auto sent = send_service_request(connection, request, deadline); !sent) {
    return base::fail(std::move(sent.error()));
  }
  return read_frame(connection.stream(), deadline);
}

DeviceResult<std::optional<std::string>> receive_framed_reply(ServiceConnection& connection,
                                                              Duration limit) {
  // One deadline spans the length and the body, so a slow length leaves less time for the rest.
  const auto deadline = base::Deadline::after(limit);
  // Only a timeout means no reply and becomes an empty success; a dropped connection remains a
  // failure.
  const auto no_reply = [](const DeviceError& error) {
    return error.kind == DeviceErrorKind::kOperationTimeout;
  };
  auto length = read_frame_length(connection.stream(), deadline);
  if (!length) {
    if (no_reply(length.error())) return std::optional<std::string>();
    return base::fail(std::move(length.error()));
  }
  // A reply announced as 70 MiB is read up to its first 64 MiB, and the remaining 6 MiB stay
  // unread in the stream.
  auto body = read_bytes(connection.stream(), std::min(*length, kMaxFrameBytes), deadline);
  if (!body) {
    if (no_reply(body.error())) return std::optional<std::string>();
    return base::fail(std::move(body.error()));
  }
  return std::optional<std::string>(std::move(*body));
}

DeviceResult<plist::Dict> service_request(ServiceConnection& connection, const plist::Dict& request,
                                          const base::Deadline& deadline) {
  if (auto sent = send_service_request(connection, request, deadline); !sent) {
    return base::fail(std::move(sent.error()));
  }
  return read_service_reply(connection, deadline);
}

// A string "Error" is classified as it stands. An integer is replaced by "ErrorString" when that
// is a string, and otherwise by its own digits, so 5 alone ends as an unknown device error with
// the message "5".
std::optional<DeviceError> reply_error(const plist::Dict& reply) {
  const plist::Value* error = reply.find("Error");
  if (error == nullptr) return std::nullopt;
  if (const plist::String* name = error->as_string()) return classify_error_name(*name, reply);
  if (error->is_integer()) {
    const plist::Value* text = reply.find("ErrorString");
    if (text && text->is_string()) return classify_error_name(*text->as_string(), reply);
    const auto number = error->as_int64();
    // An integer too large for int64 is read as unsigned instead; is_integer above leaves no third
    // form.
    const std::string name = number ? std::to_string(*number) : std::to_string(*error->as_uint64());
    return classify_error_name(name, reply);
  }
  return DeviceError{DeviceErrorKind::kUnexpectedResponse,
                     "error value is not a string or integer"};
}

}  // namespace vt::device
