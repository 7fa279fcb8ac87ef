/*
 * Converts between bytes and base64 in groups of three bytes and four characters. Encoding pads
 * the last group, while decoding gathers six bits per character and accepts a tail with or without
 * its padding. The decode table is built from the alphabet at compile time, so the two directions
 * cannot disagree.
 */
#include "base/base64.hpp"

#include <array>

namespace vt::base {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  // -1 marks characters outside the alphabet. White space and '=' have it too, so the decoder
  // handles them before the lookup.
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}
constexpr auto kDecode = make_decode_table();

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes are left. The single byte "f" gives two characters and two pads, "Zg=="; two
  // bytes give three characters and one pad.
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const std::uint32_t n = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += two ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int held = 0;     // sextets collected in the current quantum
  int padding = 0;  // '=' seen; only more '=' and white space may follow
  for (const char c : text) {
    if (is_space(c)) continue;
    if (c == '=') {
      // Padding needs at least two characters in its group and may not go beyond four places, so
      // "=Zg=" and "Zg===" fail here.
      if (held < 2 || held + padding >= 4) return std::nullopt;
      ++padding;
      continue;
    }
    const std::int8_t sextet = kDecode[static_cast<std::uint8_t>(c)];
    if (sextet < 0 || padding > 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(sextet);
    if (++held == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      held = 0;
    }
  }
  if (padding > 0 && held + padding != 4) return std::nullopt;
  // A single character carries six bits, too few for a byte.
  if (held == 1) return std::nullopt;
  // Two characters hold 12 bits, of which the top 8 are the byte; three hold 18, giving two bytes.
  if (held == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
  if (held == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

}  // namespace vt::base
