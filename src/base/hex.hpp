// Lower-case hexadecimal text of bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vt::base {

// Appends two lower-case hexadecimal digits per byte, in order.
void append_hex_bytes(std::string& out, std::span<const std::uint8_t> bytes);
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace vt::base
