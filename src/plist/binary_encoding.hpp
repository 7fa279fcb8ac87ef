// The byte-level pieces of the binary writer: markers, big-endian numbers and strings,
// and the two outputs a writing is laid into, whole or in pieces for a sink. Internal to
// the plist library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "plist/write.hpp"

namespace vt::plist::encoding {

inline constexpr std::uint8_t kFalse = 0x08, kTrue = 0x09, kInt = 0x10, kReal = 0x20, kDate = 0x33,
                              kData = 0x40, kAscii = 0x50, kUtf16 = 0x60, kUid = 0x80,
                              kArray = 0xa0, kDict = 0xd0;

inline unsigned width_of(std::uint64_t value) {
  if (value <= 0xff) return 1;
  if (value <= 0xffff) return 2;
  if (value <= 0xffffffff) return 4;
  return 8;
}

// Writers into a buffer sized beforehand; each answers the position after what it wrote.
inline char* put_be(char* out, std::uint64_t value, unsigned width) {
  for (unsigned shift = width * 8; shift > 0; shift -= 8) {
    *out++ = static_cast<char>((value >> (shift - 8)) & 0xff);
  }
  return out;
}

// An integer of 1, 2, 4 or 8 bytes: the marker's low nibble is log2 of the width.
inline char* put_int_object(char* out, std::uint64_t value, unsigned width) {
  static constexpr std::uint8_t kLog2[] = {0, 0, 1, 0, 2, 0, 0, 0, 3};
  *out++ = static_cast<char>(kInt | kLog2[width]);
  return put_be(out, value, width);
}

inline std::size_t marker_size(std::size_t count) {
  return count < 15 ? 1 : 2 + width_of(count);
}

inline char* put_marker(char* out, std::uint8_t marker, std::size_t count) {
  if (count < 15) {
    *out++ = static_cast<char>(marker | count);
    return out;
  }
  *out++ = static_cast<char>(marker | 0x0f);
  return put_int_object(out, count, width_of(count));
}

// Eight bytes at a time: every string is checked twice, once to size it and once to write it.
inline bool is_ascii(std::string_view text) {
  std::uint64_t high_bits = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    high_bits |= word;
  }
  for (; i < text.size(); ++i) high_bits |= static_cast<std::uint8_t>(text[i]);
  return (high_bits & 0x8080808080808080u) == 0;
}

// UTF-16 code units of a text; ill-formed UTF-8 counts as U+FFFD.
inline std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();)
    units += base::next_code_point(text, pos) < 0x10000 ? 1 : 2;
  return units;
}

inline std::size_t string_size(std::string_view text) {
  if (is_ascii(text)) return marker_size(text.size()) + text.size();
  const std::size_t units = utf16_units(text);
  return marker_size(units) + 2 * units;
}

inline char* put_string(char* out, std::string_view text) {
  if (is_ascii(text)) {
    out = put_marker(out, kAscii, text.size());
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  out = put_marker(out, kUtf16, utf16_units(text));
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = base::next_code_point(text, pos);
    if (cp < 0x10000) {
      out = put_be(out, cp, 2);
    } else {
      out = put_be(out, 0xd800 + ((cp - 0x10000) >> 10), 2);
      out = put_be(out, 0xdc00 + ((cp - 0x10000) & 0x3ff), 2);
    }
  }
  return out;
}

// The whole writing in one string of its final size.
class StringOutput {
 public:
  void begin(std::size_t size) {
    text_.resize(size);
    next_ = text_.data();
  }
  char* room(std::size_t size) {
    char* at = next_;
    next_ += size;
    return at;
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  char* next_ = nullptr;
};

// The writing handed to a sink in pieces of at most kPiece bytes (an object larger than
// that makes a piece of its own), so that it is never held whole.
class SinkOutput {
 public:
  explicit SinkOutput(const ByteSink& sink) : sink_(sink) {}
  SinkOutput(const SinkOutput&) = delete;
  SinkOutput& operator=(const SinkOutput&) = delete;
  ~SinkOutput() { flush(); }

  void begin(std::size_t) {}
  char* room(std::size_t size) {
    if (!large_.empty() || used_ + size > kPiece) flush();
    if (size > kPiece) {
      large_.resize(size);
      return large_.data();
    }
    char* at = piece_.data() + used_;
    used_ += size;
    return at;
  }

 private:
  static constexpr std::size_t kPiece = 16 * 1024;

  void flush() {
    if (used_ > 0) sink_(std::string_view(piece_.data(), used_));
    used_ = 0;
    if (!large_.empty()) sink_(large_);
    large_.clear();
  }

  const ByteSink& sink_;
  std::array<char, kPiece> piece_;
  std::size_t used_ = 0;
  std::string large_;  // the object larger than a piece, until the next room
};

}  // namespace vt::plist::encoding
