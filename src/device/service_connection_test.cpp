/*
 * Tests the four-byte length framing and the calls that exchange framed messages over a service
 * connection. The frame tests run on an in-memory stream, which can tell how many bytes were left
 * unread. The others use a local socket pair whose far end the test plays, from a second thread
 * where the reply must be made during the call under test or is too large for the socket to hold.
 * Each case makes its own stream or pair, so no bytes carry over.
 */
#include "device/service_connection.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "../../tests/support/memory_stream.hpp"
#include "device/springboard.hpp"
#include "plist/write.hpp"

namespace vt::device {
namespace {

using namespace std::chrono_literals;
using testing::MemoryStream;

// Highest byte first: 300 is 0x0000012C and becomes 00 00 01 2C. Each cast keeps only the low
// eight bits of the shifted value.
std::string be32(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

// A function rather than a value, so the five seconds count from each call and not from program
// start.
const auto kSoon = [] { return base::Deadline::after(std::chrono::seconds(5)); };

TEST(Frame, LengthIsBigEndianAndCountsOnlyTheBody) {
  // The explicit size is needed because the literal starts with NUL bytes; built as a plain C
  // string it would be empty.
  EXPECT_EQ(frame_message("abc"), std::string("\0\0\0\3abc", 7));
  EXPECT_EQ(frame_message(""), std::string(4, '\0'));
  MemoryStream stream;
  ASSERT_TRUE(write_frame(stream, std::string(300, 'x'), kSoon()).has_value());
  // 300 is 1 * 256 + 44, so two length bytes are non-zero and a swapped byte order would show.
  EXPECT_EQ(stream.written().substr(0, 4), std::string("\0\0\x01\x2c", 4));
}

TEST(Frame, ReadsExactlyTheAnnouncedBytesAndRefusesOversizeWithoutReading) {
  struct Case {
    std::string input;
    std::optional<std::string> body;
    std::optional<DeviceError> error;
  };
  // In order: bytes beyond the body, an empty body, a body cut short, a length cut short, one byte
  // over the limit, and the largest length there is. Input that runs out is a socket error; an
  // oversize length is refused on the number alone.
  const Case cases[] = {
      {be32(3) + "abcXYZ", "abc", std::nullopt},
      {be32(0), "", std::nullopt},
      {be32(10) + "abc", std::nullopt, DeviceError{DeviceErrorKind::kSocketIo, {}}},
      {std::string("\0\0", 2), std::nullopt, DeviceError{DeviceErrorKind::kSocketIo, {}}},
      {be32(kMaxFrameBytes + 1) + "abc", std::nullopt,
       DeviceError{DeviceErrorKind::kUnexpectedResponse, "reply too large"}},
      {be32(0xFFFFFFFF), std::nullopt,
       DeviceError{DeviceErrorKind::kUnexpectedResponse, "reply too large"}},
  };
  for (const Case& c : cases) {
    MemoryStream stream(c.input);
    const auto body = read_frame(stream, kSoon());
    if (c.body) {
      ASSERT_TRUE(body.has_value()) << body.error().description();
      EXPECT_EQ(*body, *c.body);
    } else {
      ASSERT_FALSE(body.has_value());
      EXPECT_EQ(body.error(), *c.error);
    }
  }
  MemoryStream oversize(be32(kMaxFrameBytes + 1) + "abc");
  (void)read_frame(oversize, kSoon());
  // The three are "abc"; the count would be lower had the body been started.
  EXPECT_EQ(oversize.unread(), 3u);  // nothing after the length was touched
}

// A service connection whose phone end the test drives.
struct Pipe {
  // Optional because the descriptor exists only once socketpair has run in the constructor's body.
  std::optional<ServiceConnection> ours;
  int phone = -1;

  Pipe() {
    int fds[2];
    // SOCK_NONBLOCK applies to both ends. The phone's end is set back to blocking below, since
    // send and receive stop at the first failed call and would otherwise give up whenever the
    // socket was full or empty.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    ours.emplace(platform::Socket(fds[0]));
    phone = fds[1];
    ::fcntl(phone, F_SETFL, 0);  // the phone's end blocks
  }
  ~Pipe() { hang_up(); }
  // The reset to -1 keeps the destructor from closing the same descriptor number again after a
  // test has hung up by itself.
  void hang_up() {
    if (phone >= 0) ::close(phone);
    phone = -1;
  }
  // A single write may take only part of the bytes, hence the loop. With a large body it blocks
  // until the other end reads.
  void send(const std::string& bytes) const {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(phone, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // The result has `count` bytes even when the stream ends early; the part not received stays NUL.
  std::string receive(std::size_t count) const {
    std::string out(count, '\0');
    for (std::size_t done = 0; done < count;) {
      const ssize_t n = ::read(phone, out.data() + done, count - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return out;
  }
};

TEST(ExchangeFramedPlist, SendsOneFrameAndAnswersTheReplyUnparsed) {
  Pipe pipe;
  // The exchange does not return before its reply, so the phone has to read and answer on another
  // thread.
  std::thread phone([&] {
    const std::string length = pipe.receive(4);
    // The step through uint8_t matters where char is signed: a byte of 0x80 or more would
    // otherwise extend its sign over the higher bytes.
    const auto n = (std::uint32_t(std::uint8_t(length[0])) << 24) |
                   (std::uint32_t(std::uint8_t(length[1])) << 16) |
                   (std::uint32_t(std::uint8_t(length[2])) << 8) | std::uint8_t(length[3]);
    const std::string body = pipe.receive(n);
    EXPECT_EQ(body, *plist::write_xml(plist::Value(get_icon_state_request())));
    pipe.send(be32(5) + "bytes" + "trailing");
  });
  const auto reply =
      exchange_framed_plist(*pipe.ours, get_icon_state_request(), base::Deadline::after(5s));
  phone.join();
  ASSERT_TRUE(reply.has_value()) << reply.error().description();
  EXPECT_EQ(*reply, "bytes");
}

TEST(FramedReaders, SixtyFourMebibytesIsTheLineBetweenReadingAndRefusing) {
  const std::string body(kMaxFrameBytes, 'p');
  {
    Pipe pipe;
    // A body this large does not fit in the socket's buffer, so sending it on the test's own
    // thread would block before the read began.
    std::thread phone([&] { pipe.send(be32(kMaxFrameBytes) + body); });
    const auto reply = read_frame(pipe.ours->stream(), base::Deadline::after(30s));
    phone.join();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->size(), kMaxFrameBytes);
  }
  {
    Pipe pipe;
    // Four bytes fit in the buffer, so no thread is needed. No body follows, so the refusal can
    // rest only on the length.
    pipe.send(be32(kMaxFrameBytes + 1));
    const auto reply =
        exchange_framed_plist(*pipe.ours, get_icon_state_request(), base::Deadline::after(5s));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(),
              (DeviceError{DeviceErrorKind::kUnexpectedResponse, "reply too large"}));
  }
  {
    // The writer's reader keeps the first 64 MiB of a longer reply instead.
    Pipe pipe;
    std::thread phone([&] { pipe.send(be32(kMaxFrameBytes + 1) + body + "!"); });
    const auto reply = receive_framed_reply(*pipe.ours, 30s);
    phone.join();
    // Two layers: the outer result tells whether the connection failed, the inner optional whether
    // a reply came in time.
    ASSERT_TRUE(reply.has_value() && reply->has_value());
    EXPECT_EQ((*reply)->size(), kMaxFrameBytes);
  }
}

TEST(ReceiveFramedReply, OutcomesOfWaitingForTheReply) {
  {
    Pipe pipe;
    // An empty reply still counts as a reply, distinct from none in time.
    pipe.send(be32(0));
    const auto reply = receive_framed_reply(*pipe.ours, 1s);
    ASSERT_TRUE(reply.has_value() && reply->has_value());
    EXPECT_EQ(**reply, "");
  }
  {
    Pipe pipe;  // silent phone
    const auto reply = receive_framed_reply(*pipe.ours, 50ms);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->has_value());
  }
  {
    Pipe pipe;  // half a reply, then silence
    pipe.send(be32(10) + "abc");
    const auto reply = receive_framed_reply(*pipe.ours, 50ms);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->has_value());
  }
  {
    Pipe pipe;  // half a reply, then the phone hangs up
    pipe.send(be32(10) + "abc");
    // Bytes already written stay readable after the close, so the reader gets the length and
    // "abc", then the end of the stream where seven more bytes were due.
    pipe.hang_up();
    const auto reply = receive_framed_reply(*pipe.ours, 1s);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, DeviceErrorKind::kSocketIo);
  }
}

}  // namespace
}  // namespace vt::device
