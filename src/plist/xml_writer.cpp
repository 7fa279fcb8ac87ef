// The XML writer: Apple's layout, one tab per nesting level.
#include <charconv>
#include <cmath>
#include <span>
#include <string_view>

#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "plist/date_text.hpp"
#include "plist/write.hpp"

namespace vt::plist {
namespace {

// Leaves the plist element open. Both write and write_list append the closing tag after the value,
// so a change to this end has to be matched there.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// The gaps between the ranges are the remaining control characters below 0x20, zero among them,
// the surrogates 0xd800 to 0xdfff, and 0xfffe and 0xffff.
bool xml_allows(char32_t cp) {
  return cp == 0x9 || cp == 0xa || cp == 0xd || (cp >= 0x20 && cp <= 0xd7ff) ||
         (cp >= 0xe000 && cp <= 0xfffd) || (cp >= 0x10000 && cp <= 0x10ffff);
}

// Printable ASCII, which XML carries as it is but for the three characters it escapes.
bool plain_ascii(unsigned char byte) {
  // The range takes in 0x7f, which xml_allows accepts too, so text that skips that test on the
  // strength of this one gets the same answer.
  return byte >= 0x20 && byte < 0x80;
}

// Builds one document by appending to out_ as put walks the value tree depth first. A put method
// that returns false has set error_ through fail, and callers stop at once. The partial text left
// in out_ then goes away with the writer, so an instance serves for a single write.
class XmlWriter {
 public:
  base::Result<std::string> write(const Value& value) {
    out_.append(kHead);
    if (!put(value, 0)) return base::fail(base::ErrorCode::Unsupported, error_);
    out_.append("</plist>\n");
    // A member is not moved implicitly on return; without std::move the whole document would be
    // copied.
    return std::move(out_);
  }

  // As write gives for an array of them: the top level has no indent.
  base::Result<std::string> write_list(std::span<const Value> elements) {
    out_.append(kHead);
    if (!put_array(elements, 0)) return base::fail(base::ErrorCode::Unsupported, error_);
    out_.append("</plist>\n");
    return std::move(out_);
  }

 private:
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  void indent(std::size_t depth) { out_.append(depth, '\t'); }

  // Escapes markup, keeps CR from being read back as LF, and refuses what XML 1.0
  // cannot carry at all. Runs of plain ASCII, nearly all of any text, are copied whole.
  bool put_text(std::string_view text) {
    // Checked before the loop so that next_code_point meets only well-formed sequences and pos
    // stands on the first byte of one at each turn.
    if (!base::is_valid_utf8(text)) return fail("Text is not valid UTF-8");
    std::size_t copied = 0;  // the text before this is written out
    std::size_t pos = 0;
    while (pos < text.size()) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      if (plain_ascii(byte) && byte != '&' && byte != '<' && byte != '>') {
        ++pos;
        continue;
      }
      const std::size_t start = pos;
      const char32_t cp = base::next_code_point(text, pos);
      if (!xml_allows(cp)) return fail("Text holds a character that XML cannot carry");
      const std::string_view escaped = escape(cp);
      // The character needs no escape, so copied stays where it is and the character joins the run
      // that the next append writes out.
      if (escaped.empty()) continue;
      // For "a<b", start is 1 when "<" is met: "a" and "&lt;" are appended, copied becomes 2, and
      // the append after the loop adds "b".
      out_.append(text.substr(copied, start - copied)).append(escaped);
      copied = pos;
    }
    out_.append(text.substr(copied));
    return true;
  }

  static std::string_view escape(char32_t cp) {
    switch (cp) {
      case '&':
        return "&amp;";
      case '<':
        return "&lt;";
      // XML does not allow "]]>" in character data; escaping every ">" rules it out.
      case '>':
        return "&gt;";
      case '\r':
        return "&#13;";
      // An empty view tells put_text to copy the character unchanged.
      default:
        return {};
    }
  }

  // The name goes out unescaped, so it has to be a plain tag name; only the text passes through
  // put_text. Nothing is indented here, which leaves that to the caller.
  bool put_element(std::string_view name, std::string_view text) {
    out_.append("<").append(name).append(">");
    if (!put_text(text)) return false;
    out_.append("</").append(name).append(">\n");
    return true;
  }

  template <typename T>
  void put_number(std::string_view name, T number) {
    // A 64-bit integer needs at most 20 characters and the shortest form of a double at most 24,
    // so the buffer has room to spare. The text is plain ASCII without markup, which put_text
    // accepts, so the result of put_element is not looked at.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    put_element(name, std::string_view(buffer, result.ptr - buffer));
  }

  bool put(const Value& value, std::size_t depth) {
    // The first line of every kind is indented here. put_array and put_dict therefore indent only
    // what they add themselves: their closing tags and the keys.
    indent(depth);
    switch (value.kind()) {
      case Kind::Bool:
        out_.append(*value.as_bool() ? "<true/>\n" : "<false/>\n");
        return true;
      case Kind::Int:
        put_number("integer", *value.as_int64());
        return true;
      case Kind::UInt:
        put_number("integer", *value.as_uint64());
        return true;
      case Kind::Real: {
        const double real = *value.as_real();
        // to_chars has its own spellings for these, such as "inf", so they are written out by hand
        // before put_number is reached.
        if (std::isnan(real)) return put_element("real", "nan");
        if (std::isinf(real)) return put_element("real", real > 0 ? "+infinity" : "-infinity");
        // Gives the shortest text that reads back as the same double: 0.1 becomes "0.1" and 1.0
        // becomes "1".
        put_number("real", real);
        return true;
      }
      case Kind::String:
        return put_element("string", *value.as_string());
      case Kind::Data:
        return put_element("data", base::base64_encode(*value.as_data()));
      case Kind::Date: {
        const auto text = detail::format_date(value.as_date()->seconds());
        // One date out of range fails the whole document, not just its element.
        if (!text) return fail("A date lies outside the years 1 to 9999");
        return put_element("date", *text);
      }
      case Kind::Uid:
        // The form Apple's own writers use for keyed-archive references.
        out_.append("<dict>\n");
        indent(depth + 1);
        out_.append("<key>CF$UID</key>\n");
        indent(depth + 1);
        put_number("integer", value.as_uid()->value);
        indent(depth);
        out_.append("</dict>\n");
        return true;
      case Kind::Array:
        return put_array(*value.as_array(), depth);
      case Kind::Dict:
        return put_dict(*value.as_dict(), depth);
    }
    return true;
  }

  bool put_array(std::span<const Value> array, std::size_t depth) {
    if (array.empty()) {
      out_.append("<array/>\n");
      return true;
    }
    out_.append("<array>\n");
    for (const Value& element : array) {
      if (!put(element, depth + 1)) return false;
    }
    indent(depth);
    out_.append("</array>\n");
    return true;
  }

  bool put_dict(const Dict& dict, std::size_t depth) {
    if (dict.empty()) {
      out_.append("<dict/>\n");
      return true;
    }
    out_.append("<dict>\n");
    for (const DictEntry& entry : dict) {
      indent(depth + 1);
      // put_element does not indent but put does, hence the single indent above. An entry a = 1 in
      // a top-level dictionary gives a tab and "<key>a</key>", then a tab and
      // "<integer>1</integer>".
      if (!put_element("key", entry.key) || !put(entry.value, depth + 1)) return false;
    }
    indent(depth);
    out_.append("</dict>\n");
    return true;
  }

  std::string out_;
  std::string error_;
};

}  // namespace

base::Result<std::string> write_xml(const Value& value) {
  return XmlWriter().write(value);
}

base::Result<std::string> write_xml(std::span<const Value> elements) {
  return XmlWriter().write_list(elements);
}

// Applies the tests of put_text without writing anything, so it is true exactly for the text that
// put_text accepts. The two have to stay in step.
bool xml_can_carry(std::string_view text) {
  if (!base::is_valid_utf8(text)) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    if (plain_ascii(static_cast<unsigned char>(text[pos]))) {
      ++pos;
    } else if (!xml_allows(base::next_code_point(text, pos))) {
      return false;
    }
  }
  return true;
}

}  // namespace vt::plist
