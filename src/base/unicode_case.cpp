/*
 * Lower-cases UTF-8 text by decoding one code point at a time, mapping it and appending the result
 * as UTF-8. ASCII is handled directly; the rest goes through ICU, which works in UTF-16.
 */
#include "base/unicode_case.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "base/utf8.hpp"

namespace vt::base {

namespace {

// Full mappings are at most three UTF-16 units; the buffer leaves room to spare.
void append_lower(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(
        static_cast<char>(code_point >= 'A' && code_point <= 'Z' ? code_point + 32 : code_point));
    return;
  }
  UChar source[2];
  int32_t source_length = 0;
  // The macro does no range check; next_code_point yields only valid code points, which take one
  // or two units.
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(code_point));
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
  if (U_FAILURE(status)) {
    append_utf8(out, code_point);
    return;
  }
  // One character may become several: U+0130 gives "i" and U+0307.
  for (int32_t i = 0; i < length;) {
    UChar32 unit;
    U16_NEXT(lowered, i, length, unit);
    append_utf8(out, static_cast<char32_t>(unit));
  }
}

}  // namespace

std::string to_lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) append_lower(out, next_code_point(text, pos));
  return out;
}

}  // namespace vt::base
