/*
 * Validates, decodes, encodes and cuts UTF-8 text. Decoding goes through next_code_point, which
 * moves a caller's position forward by at least one byte per call, so the loops here that repair,
 * count or cut text end even on ill-formed input. Validation is a separate pass that stops at the
 * first bad sequence.
 */
#include "base/utf8.hpp"

#include <cstdint>

namespace vt::base {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xe0) == 0xc0) {
      extra = 1;
      cp = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      extra = 2;
      cp = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      extra = 3;
      cp = lead & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte, so it must lie inside the text: E2 82
    // alone has size 2 and needs index 2.
    if (i + extra >= bytes.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<std::uint8_t>(bytes[i + k]);
      if ((b & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3f);
    }
    // The smallest value that needs each number of continuation bytes; anything lower is overlong.
    // C0 AF decodes to 0x2F, below 0x80, and is refused.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

// The caller must make sure that pos is below bytes.size(), as the first byte is read unchecked.
char32_t next_code_point(std::string_view bytes, std::size_t& pos) {
  const auto lead = static_cast<std::uint8_t>(bytes[pos]);
  ++pos;
  if (lead < 0x80) return lead;
  std::size_t extra = 0;
  char32_t cp = 0;
  char32_t low = 0x80;
  char32_t high = 0xbf;  // bounds of the second byte, which rule out overlongs and surrogates
  // C0 and C1 could only start overlong forms, and leads above F4 only values past U+10FFFF, so
  // neither is accepted as a lead.
  if (lead >= 0xc2 && lead <= 0xdf) {
    extra = 1;
    cp = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    extra = 2;
    cp = lead & 0x0f;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    extra = 3;
    cp = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return kReplacementCharacter;
  }
  for (std::size_t k = 0; k < extra; ++k) {
    if (pos >= bytes.size()) return kReplacementCharacter;
    const auto b = static_cast<std::uint8_t>(bytes[pos]);
    // pos stays on the offending byte, which then starts the next call. ED A0 80 thus gives three
    // replacements: A0 is above ED's limit of 9F, then A0 and 80 each fail as leads.
    if (b < (k == 0 ? low : 0x80) || b > (k == 0 ? high : 0xbf)) return kReplacementCharacter;
    cp = (cp << 6) | (b & 0x3f);
    ++pos;
  }
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
  return count;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken)
    next_code_point(text, pos);
  return text.substr(0, pos);
}

std::string excerpt(std::string_view text, std::size_t count) {
  const std::string_view kept = first_code_points(text, count);
  std::string out(kept);
  // Comparing byte lengths tells whether anything was cut without decoding the rest of a long
  // text.
  if (kept.size() < text.size()) out += "\u2026";
  return out;
}

}  // namespace vt::base
