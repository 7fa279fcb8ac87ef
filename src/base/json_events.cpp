#include "base/json_events.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "base/hex.hpp"
#include "base/real_text.hpp"
#include "base/utf8.hpp"

namespace vt::base {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

std::uint64_t zero_bytes(std::uint64_t word) {
  return (word - kOnes) & ~word & kHighs;
}

// Whether one of the eight bytes of `word` ends a text's plain run: a control character,
// '"' or '\\'. Bytes of 0x80 and above do not.
bool ends_plain_run(std::uint64_t word) {
  const std::uint64_t below_space = (word - 0x20 * kOnes) & ~word & kHighs;
  return (below_space | zero_bytes(word ^ ('"' * kOnes)) | zero_bytes(word ^ ('\\' * kOnes))) != 0;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

class Reader {
 public:
  Reader(std::string_view text, JsonEvents& events) : text_(text), events_(events) {}

  bool read() {
    if (text_.starts_with('\xef')) {
      if (!text_.starts_with("\xef\xbb\xbf")) return false;
      pos_ = 3;
    }
    // Containers open, innermost last: true for an object.
    std::vector<bool> open;
    bool want_value = true;
    while (true) {
      if (want_value) {
        skip_space();
        if (at('{') || at('[')) {
          const bool object = at('{');
          ++pos_;
          if (!(object ? events_.begin_object() : events_.begin_array())) return false;
          skip_space();
          if (at(object ? '}' : ']')) {
            ++pos_;
            if (!(object ? events_.end_object() : events_.end_array())) return false;
            want_value = false;
          } else {
            open.push_back(object);
            if (object && !member_key()) return false;
          }
          continue;
        }
        if (!scalar()) return false;
        want_value = false;
      }
      skip_space();
      if (open.empty()) return pos_ == text_.size();
      const bool object = open.back();
      if (at(',')) {
        ++pos_;
        if (object && !member_key()) return false;
        want_value = true;
      } else if (at(object ? '}' : ']')) {
        ++pos_;
        open.pop_back();
        if (!(object ? events_.end_object() : events_.end_array())) return false;
      } else {
        return false;
      }
    }
  }

 private:
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  void skip_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++pos_;
    }
  }

  // A member's key and its colon; the value follows.
  bool member_key() {
    skip_space();
    std::string_view name;
    if (!at('"') || !text(name) || !events_.key(name)) return false;
    skip_space();
    if (!at(':')) return false;
    ++pos_;
    return true;
  }

  bool scalar() {
    if (at('"')) {
      std::string_view value;
      return text(value) && events_.string(value);
    }
    if (literal("null")) return events_.null();
    if (literal("true") || literal("false") || number()) return events_.other_scalar();
    return false;
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, and finite as a double, as nlohmann
  // refuses a number too large for one.
  bool number() {
    const std::size_t start = pos_;
    if (at('-')) ++pos_;
    const std::size_t integer = pos_;
    if (at('0')) {
      ++pos_;
    } else if (!digits()) {
      pos_ = start;
      return false;
    }
    const std::size_t integer_end = pos_;
    if (at('.')) {
      ++pos_;
      if (!digits()) return false;
    }
    bool exponent = false;
    if (at('e') || at('E')) {
      exponent = true;
      ++pos_;
      if (at('+') || at('-')) ++pos_;
      if (!digits()) return false;
    }
    // Without an exponent only an integer part of some 309 digits overflows.
    if (!exponent && integer_end - integer < 300) return true;
    const auto value = read_real_text(std::string_view(text_.data() + start, pos_ - start));
    return value && std::isfinite(*value);
  }

  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  // The text whose opening quote is at pos_: a view of the document while it holds no
  // escape, else the decoded text in decoded_.
  bool text(std::string_view& out) {
    ++pos_;
    std::size_t run = pos_;
    bool escaped = false;
    decoded_.clear();
    while (true) {
      const bool high = skip_plain_run();
      const std::string_view piece = text_.substr(run, pos_ - run);
      // An escape is ASCII, so a character never spans one: each piece is checked whole.
      if (high && !is_valid_utf8(piece)) return false;
      if (pos_ == text_.size()) return false;
      if (text_[pos_] == '"') {
        ++pos_;
        if (escaped) decoded_.append(piece);
        out = escaped ? std::string_view(decoded_) : piece;
        return true;
      }
      if (text_[pos_] != '\\') return false;  // a control character
      decoded_.append(piece);
      escaped = true;
      ++pos_;
      if (!escape()) return false;
      run = pos_;
    }
  }

  // Advances past bytes that stand for themselves in a text; true when one of them is
  // 0x80 or above.
  bool skip_plain_run() {
    std::uint64_t high = 0;
    for (; pos_ + 8 <= text_.size(); pos_ += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text_.data() + pos_, 8);
      if (ends_plain_run(word)) break;
      high |= word & kHighs;
    }
    for (; pos_ < text_.size(); ++pos_) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c < 0x20 || c == '"' || c == '\\') break;
      high |= c & 0x80;
    }
    return high != 0;
  }

  // The escape after a backslash, appended to decoded_.
  bool escape() {
    if (pos_ == text_.size()) return false;
    const char c = text_[pos_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        decoded_ += c;
        return true;
      case 'b':
        decoded_ += '\b';
        return true;
      case 'f':
        decoded_ += '\f';
        return true;
      case 'n':
        decoded_ += '\n';
        return true;
      case 'r':
        decoded_ += '\r';
        return true;
      case 't':
        decoded_ += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    char32_t unit = 0;
    if (!hex_unit(unit)) return false;
    if (unit >= 0xdc00 && unit <= 0xdfff) return false;  // a low surrogate alone
    if (unit >= 0xd800 && unit <= 0xdbff) {
      char32_t low = 0;
      if (!literal("\\u") || !hex_unit(low) || low < 0xdc00 || low > 0xdfff) return false;
      unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
    }
    append_utf8(decoded_, unit);
    return true;
  }

  bool hex_unit(char32_t& unit) {
    if (text_.size() - pos_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(text_[pos_++]);
      if (digit < 0) return false;
      unit = (unit << 4) | static_cast<char32_t>(digit);
    }
    return true;
  }

  std::string_view text_;
  JsonEvents& events_;
  std::size_t pos_ = 0;
  std::string decoded_;
};

}  // namespace

bool read_json_events(std::string_view text, JsonEvents& events) {
  return Reader(text, events).read();
}

}  // namespace vt::base
