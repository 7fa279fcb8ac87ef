#include "base/json_writer.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "base/json_text.hpp"
#include "base/utf8.hpp"

namespace vt::base {

namespace {

bool needs_escape(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
}

void append_escaped(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  out += "\\u00";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

// Whether any of the eight bytes of `word` would not be written as it stands: a byte of
// 0x80 or above, a control character, '"' or '\\'.
bool has_special_byte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  const auto has_zero = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  const std::uint64_t below_space = (word - 0x20 * kOnes) & ~word & kHighs;
  return ((word & kHighs) | below_space | has_zero(word ^ ('"' * kOnes)) |
          has_zero(word ^ ('\\' * kOnes))) != 0;
}

// Whether the whole text is printable ASCII that needs no escape, a word at a time: a
// text shorter than a word is read as two overlapping halves, or byte by byte below four,
// and the last word of a longer one overlaps the one before it.
bool is_plain(std::string_view text) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  if (size < 4) {
    for (std::size_t i = 0; i < size; ++i) {
      if (needs_escape(data[i]) || static_cast<unsigned char>(data[i]) >= 0x80) return false;
    }
    return true;
  }
  if (size < 8) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, data, 4);
    std::memcpy(&last, data + size - 4, 4);
    return !has_special_byte(first | (std::uint64_t{last} << 32));
  }
  for (std::size_t at = 0; at + 8 < size; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, data + at, 8);
    if (has_special_byte(word)) return false;
  }
  std::uint64_t word = 0;
  std::memcpy(&word, data + size - 8, 8);
  return !has_special_byte(word);
}

// How many bytes from the start are printable ASCII that needs no escape, eight at a
// time while they last.
std::size_t plain_prefix(std::string_view text) {
  std::size_t plain = 0;
  for (; plain + 8 <= text.size(); plain += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + plain, 8);
    if (has_special_byte(word)) break;
  }
  while (plain < text.size() && !needs_escape(text[plain]) &&
         static_cast<unsigned char>(text[plain]) < 0x80) {
    ++plain;
  }
  return plain;
}

template <typename Integer>
void append_integer(std::string& out, Integer number) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  out.append(digits.data(), end);
}

}  // namespace

void JsonWriter::separate() {
  if (after_value_) out_ += ',';
  if (!pretty_) return;
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  out_ += '\n';
  out_.append(2 * depth_, ' ');
  empty_ = false;
}

void JsonWriter::begin_object() {
  open('{');
}

void JsonWriter::end_object() {
  close('}');
}

void JsonWriter::begin_array() {
  open('[');
}

void JsonWriter::end_array() {
  close(']');
}

void JsonWriter::open(char bracket) {
  separate();
  out_ += bracket;
  ++depth_;
  empty_ = true;
  after_value_ = false;
}

void JsonWriter::close(char bracket) {
  --depth_;
  if (pretty_ && !empty_) {
    out_ += '\n';
    out_.append(2 * depth_, ' ');
  }
  out_ += bracket;
  empty_ = false;
  after_value_ = true;
}

void JsonWriter::key(std::string_view name) {
  if (!pretty_ && is_plain(name)) {
    quoted_plain(name, ":");
  } else {
    string(name);
    out_ += pretty_ ? ": " : ":";
  }
  after_value_ = false;
  after_key_ = pretty_;
}

void JsonWriter::quoted_plain(std::string_view text, std::string_view after) {
  const bool comma = after_value_;
  const std::size_t at = out_.size();
  const std::size_t length = (comma ? 1 : 0) + text.size() + 2 + after.size();
  out_.resize_and_overwrite(at + length, [&](char* data, std::size_t) {
    char* next = data + at;
    if (comma) *next++ = ',';
    *next++ = '"';
    std::memcpy(next, text.data(), text.size());
    next += text.size();
    *next++ = '"';
    if (!after.empty()) std::memcpy(next, after.data(), after.size());
    return at + length;
  });
}

void JsonWriter::string(std::string_view text) {
  // Nearly every string is printable ASCII, written as it stands in quotes.
  const bool all_plain = is_plain(text);
  if (all_plain && !pretty_) {
    quoted_plain(text, {});
    after_value_ = true;
    return;
  }
  separate();
  after_value_ = true;
  if (all_plain) {
    out_ += '"';
    out_ += text;
    out_ += '"';
    return;
  }
  std::size_t plain = plain_prefix(text);
  // Broken UTF-8 is rare: json_text replaces it, and its way is the one to match.
  if (!is_valid_utf8(text.substr(plain))) {
    out_ += json_text(nlohmann::json(std::string(text)));
    return;
  }
  out_ += '"';
  out_.append(text.data(), plain);
  for (std::size_t i = plain; i < text.size(); ++i) {
    if (!needs_escape(text[i])) continue;
    out_.append(text.data() + plain, i - plain);
    append_escaped(out_, text[i]);
    plain = i + 1;
  }
  out_.append(text.data() + plain, text.size() - plain);
  out_ += '"';
}

void JsonWriter::number(std::uint64_t number) {
  separate();
  append_integer(out_, number);
  after_value_ = true;
}

void JsonWriter::number(std::int64_t number) {
  separate();
  append_integer(out_, number);
  after_value_ = true;
}

void JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  after_value_ = true;
}

void JsonWriter::null() {
  separate();
  out_ += "null";
  after_value_ = true;
}

void JsonWriter::value(const nlohmann::json& value) {
  raw(json_text(value));
}

void JsonWriter::value(const nlohmann::ordered_json& value) {
  raw(json_text(value));
}

void JsonWriter::raw(std::string_view text) {
  separate();
  out_ += text;
  after_value_ = true;
}

}  // namespace vt::base
