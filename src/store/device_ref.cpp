/*
 * Derives a phone's folder name from its udid and checks the form of both names. The checks
 * compare plain ASCII ranges, so the locale has no say in them.
 */
#include "store/device_ref.hpp"

#include <algorithm>

#include "base/sha256.hpp"

namespace vt::store {

namespace {
bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
bool is_hex(char c) {
  return is_lower_hex(c) || (c >= 'A' && c <= 'F');
}
}  // namespace

std::string make_device_ref(std::string_view udid) {
  return "dev-" + base::sha256_hex(udid).substr(0, 12);
}

base::Status validate_udid(std::string_view udid) {
  const bool valid = udid.size() >= 20 && udid.size() <= 64 &&
                     std::ranges::all_of(udid, [](char c) { return c == '-' || is_hex(c); });
  if (!valid) return base::fail(base::ErrorCode::Conflict, "Invalid device identifier");
  return base::ok();
}

base::Status validate_device_ref(std::string_view device_ref) {
  // The length test must come first: 4 characters of prefix plus 12 digits make 16, and substr(4)
  // would throw on a text shorter than 4.
  const bool valid = device_ref.size() == 16 && device_ref.starts_with("dev-") &&
                     std::ranges::all_of(device_ref.substr(4), is_lower_hex);
  if (!valid) return base::fail(base::ErrorCode::Conflict, "Invalid device reference");
  return base::ok();
}

}  // namespace vt::store
