// The old text form: { key = value; }, ( value, value ), <hex data> and strings, quoted
// or bare; // and /* */ comments. Every scalar in this form is a string.
#include <cstdint>
#include <string>

#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "plist/read.hpp"
#include "plist/reader_support.hpp"

namespace vt::plist {
namespace {

// A slash is allowed, so a comment cannot start inside a bare string: a//b is one string of four
// characters. Comments are seen only where skip_blank runs.
bool is_bare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

class TextReader {
 public:
  // Keeps a view, so the text must outlive the reader.
  explicit TextReader(std::string_view text) : text_(text) {}

  base::Result<Value> read() {
    // The root counts as level 1, which makes kMaxDepth the number of nested containers allowed.
    std::optional<Value> root = value(1);
    if (root) skip_blank();
    if (root && !at_end()) fail("text after the value");
    // Every path that answers no value has gone through fail(), so an empty error_ means that root
    // holds a value and may be dereferenced.
    if (!error_.empty()) return detail::read_failure("text", error_);
    return std::move(*root);
  }

 private:
  // Keeps the first message only, with the position reached at that moment. The nullopt it returns
  // converts to whichever optional the caller answers.
  std::nullopt_t fail(std::string message) {
    if (error_.empty()) error_ = std::move(message) + " at byte " + std::to_string(pos_);
    return std::nullopt;
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // The NUL answered at the end matches no bracket or separator, so the container loops go on to a
  // read that fails there instead of running past the text.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  void skip_blank() {
    while (!at_end()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (text_.substr(pos_).starts_with("//")) {
        const std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(pos_).starts_with("/*")) {
        const std::size_t end = text_.find("*/", pos_ + 2);
        pos_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  bool expect(char c) {
    skip_blank();
    if (peek() != c) {
      fail(std::string("expected '") + c + "'");
      return false;
    }
    ++pos_;
    return true;
  }

  std::optional<Value> value(std::size_t depth) {
    skip_blank();
    switch (peek()) {
      case '{':
        return dict(depth);
      case '(':
        return array(depth);
      case '<':
        return data();
      default: {
        auto text = string();
        if (!text) return std::nullopt;
        return Value(std::move(*text));
      }
    }
  }

  // Checked before stepping over the bracket, so the error position is that of the bracket. This
  // bounds the recursion of value(), dict() and array().
  bool enter(std::size_t depth) {
    if (depth > kMaxDepth) {
      fail("nesting deeper than 512 levels");
      return false;
    }
    ++pos_;
    return true;
  }

  std::optional<Value> dict(std::size_t depth) {
    if (!enter(depth)) return std::nullopt;
    Dict dict;
    for (skip_blank(); peek() != '}'; skip_blank()) {
      auto key = string();
      if (!key || !expect('=')) return std::nullopt;
      auto entry = value(depth + 1);
      // The semicolon is required after the last entry too.
      if (!entry || !expect(';')) return std::nullopt;
      dict.set(std::move(*key), std::move(*entry));
    }
    ++pos_;
    return Value(std::move(dict));
  }

  std::optional<Value> array(std::size_t depth) {
    if (!enter(depth)) return std::nullopt;
    Array array;
    for (skip_blank(); peek() != ')'; skip_blank()) {
      auto element = value(depth + 1);
      if (!element) return std::nullopt;
      array.push_back(std::move(*element));
      skip_blank();
      // A comma may stand before the closing parenthesis: (a,) is a list of one, while (,) fails
      // because an element must come first.
      if (peek() == ',') {
        ++pos_;
      } else if (peek() != ')') {
        return fail("expected ',' or ')'");
      }
    }
    ++pos_;
    return Value(std::move(array));
  }

  std::optional<Value> data() {
    ++pos_;
    Data bytes;
    for (skip_blank(); peek() != '>'; skip_blank()) {
      const int high = base::hex_value(peek());
      // At the end of the text the low digit is -1, so data left open ends as malformed. Blanks
      // may separate pairs but not split them: <0a 1b> is two bytes, <0 a> is refused, and <0a0>
      // fails when its last digit is paired with '>'.
      const int low = pos_ + 1 < text_.size() ? base::hex_value(text_[pos_ + 1]) : -1;
      if (high < 0 || low < 0) return fail("malformed data");
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
      pos_ += 2;
    }
    ++pos_;
    return Value(std::move(bytes));
  }

  std::optional<std::string> string() {
    skip_blank();
    const char c = peek();
    if (c == '"' || c == '\'') return quoted(c);
    const std::size_t start = pos_;
    while (!at_end() && is_bare(text_[pos_])) ++pos_;
    // A bare string cannot be empty; this is also where a missing value or key is noticed.
    if (pos_ == start) return at_end() ? fail("unexpected end") : fail("unexpected character");
    return std::string(text_.substr(start, pos_ - start));
  }

  std::optional<std::string> quoted(char quote) {
    ++pos_;
    std::string out;
    char16_t pending_high = 0;  // a \U high surrogate waiting for its low half
    const auto flush_pending = [&] {
      if (pending_high != 0) base::append_utf8(out, base::kReplacementCharacter);
      pending_high = 0;
    };
    while (true) {
      if (at_end()) return fail("unterminated string");
      const char c = text_[pos_++];
      if (c == quote) break;
      if (c != '\\') {
        // Comes before the character is added, so that the replacement for a lone high surrogate
        // stands in its place: \UD800x gives U+FFFD, then x.
        flush_pending();
        out.push_back(c);
        continue;
      }
      if (at_end()) return fail("unterminated string");
      const char escape = text_[pos_++];
      if (escape == 'U' || escape == 'u') {
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
          const int digit = at_end() ? -1 : base::hex_value(text_[pos_]);
          if (digit < 0) return fail("malformed \\U escape");
          unit = unit << 4 | static_cast<char32_t>(digit);
          ++pos_;
        }
        // Two escapes form one character: D83D then DE00 gives 0x10000 + (0x3d << 10) + 0x200 =
        // 0x1f600.
        if (pending_high != 0 && unit >= 0xdc00 && unit <= 0xdfff) {
          base::append_utf8(out, 0x10000 + ((pending_high - 0xd800) << 10) + (unit - 0xdc00));
          pending_high = 0;
        } else if (unit >= 0xd800 && unit <= 0xdbff) {
          // A second high surrogate in a row turns the first into U+FFFD and waits in its turn.
          flush_pending();
          pending_high = static_cast<char16_t>(unit);
        } else {
          flush_pending();
          base::append_utf8(out, unit);
        }
        continue;
      }
      flush_pending();
      if (escape >= '0' && escape <= '7') {
        char32_t code = static_cast<char32_t>(escape - '0');
        // At most three octal digits in all, read as a code point: \101 is 65, the letter A, and
        // in \1018 the 8 is ordinary text.
        for (int i = 0; i < 2 && !at_end() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++i) {
          code = code * 8 + static_cast<char32_t>(text_[pos_++] - '0');
        }
        base::append_utf8(out, code);
        continue;
      }
      switch (escape) {
        case 'a':
          out.push_back('\a');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'v':
          out.push_back('\v');
          break;
        default:
          out.push_back(escape);  // \\, \", \' and any other character as itself
      }
    }
    // A high surrogate may be the last thing before the closing quote.
    flush_pending();
    return out;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

base::Result<Value> read_text(std::string_view bytes) {
  if (bytes.size() > kMaxInputBytes) return detail::read_failure("text", "input over 64 MiB");
  if (bytes.starts_with("\xef\xbb\xbf")) bytes.remove_prefix(3);
  return detail::guard_allocation("text", [&]() -> base::Result<Value> {
    if (base::is_valid_utf8(bytes)) return TextReader(bytes).read();
    // Must stay alive until read() returns, as the reader only views it. Error positions then
    // count in the repaired text, where a replaced byte takes three.
    const std::string repaired = base::to_valid_utf8(bytes);
    return TextReader(repaired).read();
  });
}

}  // namespace vt::plist
