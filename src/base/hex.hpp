// Hexadecimal text: lower-case text of bytes, and the value of a digit read.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vt::base {

// Appends two lower-case hexadecimal digits per byte, in order.
void append_hex_bytes(std::string& out, std::span<const std::uint8_t> bytes);
std::string to_hex(std::span<const std::uint8_t> bytes);

// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
int hex_value(char c);

}  // namespace vt::base
