#include "base/trim.hpp"

#include "base/utf8.hpp"

namespace vt::base {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last code point that is not white space
  std::size_t pos = 0;
  bool seen_text = false;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    // U+FFFD from an ill-formed sequence is not white space either.
    if (is_unicode_space(c)) continue;
    if (!seen_text) begin = start;
    seen_text = true;
    end = pos;
  }
  return seen_text ? text.substr(begin, end - begin) : std::string_view();
}

std::string_view trim_ascii_space(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace vt::base
