#include "device/service_connection.hpp"

#include <gtest/gtest.h>

#include "../../tests/support/memory_stream.hpp"

namespace vt::device {
namespace {

using testing::MemoryStream;

std::string be32(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

const auto kSoon = [] { return base::Deadline::after(std::chrono::seconds(5)); };

TEST(Frame, LengthIsBigEndianAndCountsOnlyTheBody) {
  EXPECT_EQ(frame_message("abc"), std::string("\0\0\0\3abc", 7));
  EXPECT_EQ(frame_message(""), std::string(4, '\0'));
  MemoryStream stream;
  ASSERT_TRUE(write_frame(stream, std::string(300, 'x'), kSoon()).has_value());
  EXPECT_EQ(stream.written().substr(0, 4), std::string("\0\0\x01\x2c", 4));
}

TEST(Frame, ReadsExactlyTheAnnouncedBytesAndRefusesOversizeWithoutReading) {
  struct Case {
    std::string input;
    std::optional<std::string> body;
    std::optional<DeviceError> error;
  };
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
  EXPECT_EQ(oversize.unread(), 3u);  // nothing after the length was touched
}

}  // namespace
}  // namespace vt::device
