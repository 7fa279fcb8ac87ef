/*
 * Converts text between UTF-8 and UTF-16 by calling the Windows conversion function twice, first
 * to measure and then to fill; the strict variant scans for unpaired surrogates before converting.
 */
#include "platform/wide_text.hpp"

#include <windows.h>

namespace vt::platform {

std::wstring wide_from_utf8(std::string_view text) {
  // The API treats a zero length as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The explicit size means no terminator is counted in the length.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string utf8_from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::optional<std::string> utf8_from_valid_wide(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t unit = text[i];
    // Paired low surrogates are skipped below, so one met here has no high surrogate before it.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // D83D DE00 passes; D83D at the end or before 0041 does not.
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      ++i;
    }
  }
  return utf8_from_wide(text);
}

}  // namespace vt::platform
