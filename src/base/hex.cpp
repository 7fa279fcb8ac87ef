/*
 * Converts bytes to lower-case hexadecimal text and single digits of either case back to their
 * values.
 */
#include "base/hex.hpp"

namespace vt::base {

void append_hex_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.reserve(out.size() + bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High half first: 0x3c gives '3' (3), then 'c' (12).
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_hex_bytes(out, bytes);
  return out;
}

}  // namespace vt::base
