#include "plist/read.hpp"

#include <cctype>

#include "plist/reader_support.hpp"

namespace vt::plist {
namespace {

bool looks_like_xml(std::string_view bytes) {
  // UTF-16 and UTF-32 text carries a byte-order mark or NUL bytes; only XML is read so.
  if (bytes.starts_with("\xfe\xff") || bytes.starts_with("\xff\xfe") || bytes[0] == '\0') {
    return true;
  }
  if (bytes.starts_with("\xef\xbb\xbf")) bytes.remove_prefix(3);
  const std::size_t start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || bytes[start] != '<') return false;
  // "<" also opens data in the text form: hex digits and white space up to ">".
  std::size_t pos = start + 1;
  while (pos < bytes.size() && (std::isxdigit(static_cast<unsigned char>(bytes[pos])) != 0 ||
                                std::isspace(static_cast<unsigned char>(bytes[pos])) != 0)) {
    ++pos;
  }
  return pos == bytes.size() || bytes[pos] != '>';
}

}  // namespace

base::Result<Value> read_plist(std::string_view bytes) {
  if (bytes.size() > kMaxInputBytes) return detail::read_failure("any", "input over 64 MiB");
  if (bytes.size() < 8) return detail::read_failure("any", "fewer than 8 bytes");
  if (bytes.starts_with("bplist00")) return read_binary(bytes);
  if (looks_like_xml(bytes)) return read_xml(bytes);
  return read_text(bytes);
}

}  // namespace vt::plist
