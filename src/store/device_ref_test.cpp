/*
 * Pins down the accepted forms of a udid and a device reference, and the way one is made from the
 * other. Each table row pairs a text with its verdict, and rejected rows must also give the exact
 * error.
 */
#include "store/device_ref.hpp"

#include <gtest/gtest.h>

namespace vt::store {
namespace {

// Lengths 19 and 65 sit just outside the limits. The rows with "g" and with the two bytes of a
// non-ASCII letter are long enough, so only their characters can fail them.
TEST(ValidateUdid, LengthAndCharacters) {
  const struct {
    std::string udid;
    bool valid;
  } cases[] = {
      {std::string(19, 'a'), false},
      {std::string(20, 'a'), true},
      {std::string(64, 'F'), true},
      {std::string(65, '0'), false},
      {"00008030-001A2B3C4D5E6F70", true},
      {"0123456789abcdef0123456789ABCDEF01234567", true},
      {"0123456789abcdef0123g", false},
      {"0123456789abcdef0123\xc3\xa9", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto result = validate_udid(c.udid);
    EXPECT_EQ(result.has_value(), c.valid) << c.udid;
    if (!c.valid) {
      EXPECT_EQ(result.error(),
                base::make_error(base::ErrorCode::Conflict, "Invalid device identifier"));
    }
  }
}

TEST(ValidateDeviceRef, ExactForm) {
  const struct {
    std::string ref;
    bool valid;
  } cases[] = {
      {"dev-0123456789ab", true},   {"dev-0123456789AB", false}, {"DEV-0123456789ab", false},
      {"dev-0123456789abc", false}, {"dev-0123456789a", false},  {"dev-01234567/9ab", false},
  };
  for (const auto& c : cases) {
    const auto result = validate_device_ref(c.ref);
    EXPECT_EQ(result.has_value(), c.valid) << c.ref;
    if (!c.valid) {
      EXPECT_EQ(result.error(),
                base::make_error(base::ErrorCode::Conflict, "Invalid device reference"));
    }
  }
}

TEST(MakeDeviceRef, HashesTheUdidAsGivenWithoutCaseFolding) {
  const std::string lower = "00008030001a2b3c4d5e6f70";
  const std::string upper = "00008030001A2B3C4D5E6F70";
  EXPECT_TRUE(validate_device_ref(make_device_ref(lower)));
  EXPECT_NE(make_device_ref(lower), make_device_ref(upper));
  EXPECT_EQ(make_device_ref("abc"), "dev-ba7816bf8f01");
}

}  // namespace
}  // namespace vt::store
