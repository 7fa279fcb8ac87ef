// The XML reader, on expat. The document is parsed in one pass into a stack of open
// elements; entity declarations are refused outright (no entity expansion of any
// kind), and nesting is bounded. Expat checks UTF-8 as it reads; a document it refuses
// that is not valid UTF-8 is read again with U+FFFD in place of the broken bytes, so it
// is not refused whole.
#include <expat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/real_text.hpp"
#include "base/trim.hpp"
#include "base/utf8.hpp"
#include "plist/date_text.hpp"
#include "plist/read.hpp"
#include "plist/reader_support.hpp"

namespace vt::plist {
namespace {

enum class Element { Plist, Array, Dict, Key, String, Integer, Real, Date, Data, True, False };

struct NamedElement {
  std::string_view name;
  Element element;
};
// Names are matched exactly, case included, so <Dict> is an unknown element.
constexpr NamedElement kElements[] = {
    {"plist", Element::Plist}, {"array", Element::Array},   {"dict", Element::Dict},
    {"key", Element::Key},     {"string", Element::String}, {"integer", Element::Integer},
    {"real", Element::Real},   {"date", Element::Date},     {"data", Element::Data},
    {"true", Element::True},   {"false", Element::False},
};

// An open element. The frames above the open ones keep their buffers, so the next
// element at the same depth fills them without allocating them again.
struct Frame {
  Element element = Element::Plist;
  std::string text;                // a scalar's character data, or a dictionary's waiting key
  bool key_waits = false;          // a dictionary whose `text` is a key without its value yet
  std::vector<Value> items;        // an array's elements so far
  std::vector<DictEntry> entries;  // a dictionary's entries so far, in document order
};

// Plist is left out although it holds an element: the nesting limit counts arrays and dictionaries
// only.
bool is_container(Element element) {
  return element == Element::Array || element == Element::Dict;
}

// Reads the sign apart from the digits, so that the full unsigned range and the lowest signed
// value both fit: "-0x10" gives -16 and "18446744073709551615" a UInt. An Int is preferred
// whenever the number fits one.
std::optional<Value> parse_integer(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // Refuses a lone sign or a bare "0x" (nothing left), a number over 64 bits (error), and trailing
  // characters as in "12a" (end falls short). A second sign fails too, as from_chars takes none
  // for an unsigned type.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  if (!negative) {
    if (magnitude <= static_cast<std::uint64_t>(INT64_MAX)) {
      return Value(static_cast<std::int64_t>(magnitude));
    }
    return Value(magnitude);
  }
  // A negative number may reach 2^63, one more than a positive Int. Subtracting from 0 in unsigned
  // arithmetic avoids negating a signed value that has no positive form.
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
  return Value(static_cast<std::int64_t>(0 - magnitude));
}

std::optional<double> parse_real(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return base::read_real_text(text);
}

// Builds the value from expat's callbacks: start() opens a frame, text() fills it, and end()
// closes it and hands the finished value to the parent frame or to root_. Serves one document
// only, since nothing resets the stack, the error or the root between reads.
class XmlReader {
 public:
  base::Result<Value> read(std::string_view bytes) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return detail::read_failure("XML", "parser unavailable");
    parser_ = parser;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &XmlReader::on_start, &XmlReader::on_end);
    XML_SetCharacterDataHandler(parser, &XmlReader::on_text);
    XML_SetEntityDeclHandler(parser, &XmlReader::on_entity);
    XML_SetXmlDeclHandler(parser, &XmlReader::on_declaration);
    // The length goes to expat as an int, which the size limit in read_xml keeps in range for the
    // bytes given there.
    const bool parsed =
        XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    // A message set by a handler says more than expat's own, which would only tell that parsing
    // was aborted. The error code has to be read before the parser is freed.
    if (!parsed && error_.empty()) error_ = XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    if (!error_.empty()) return detail::read_failure("XML", error_);
    // A document can be well formed and still hold nothing, as <plist/> does.
    if (!root_) return detail::read_failure("XML", "no value");
    return std::move(*root_);
  }

  // Whether the document names an encoding other than UTF-8: expat then checks the bytes
  // against that one.
  bool declares_other_encoding() const { return other_encoding_; }

 private:
  // Expat takes plain function pointers, so the handlers are static and find their reader through
  // the pointer given to XML_SetUserData.
  static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char**) {
    static_cast<XmlReader*>(self)->start(name);
  }
  static void XMLCALL on_end(void* self, const XML_Char*) { static_cast<XmlReader*>(self)->end(); }
  static void XMLCALL on_text(void* self, const XML_Char* text, int length) {
    static_cast<XmlReader*>(self)->text(std::string_view(text, static_cast<std::size_t>(length)));
  }
  // One declaration is enough to fail the read, used or not. The predefined ones such as &amp;
  // need no declaration and arrive as ordinary text.
  static void XMLCALL on_entity(void* self, const XML_Char*, int, const XML_Char*, int,
                                const XML_Char*, const XML_Char*, const XML_Char*,
                                const XML_Char*) {
    static_cast<XmlReader*>(self)->fail("entity declarations are not accepted");
  }

  static void XMLCALL on_declaration(void* self, const XML_Char*, const XML_Char* encoding, int) {
    const auto same_letter = [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    };
    // The pointer is null when the declaration names no encoding, which counts as UTF-8. Case does
    // not matter, but the spelling does: "UTF8" counts as another encoding.
    static_cast<XmlReader*>(self)->other_encoding_ =
        encoding != nullptr &&
        !std::ranges::equal(std::string_view(encoding), std::string_view("utf-8"), same_letter);
  }

  // Keeps the first message, the one nearest the cause. Expat may still make some callbacks after
  // being stopped, such as the end of an empty element, which is why start, text and end first
  // look at error_.
  void fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    XML_StopParser(parser_, XML_FALSE);
  }
  // Lets finish() record the failure and return no value in one statement; end() then stops
  // without touching the parent.
  std::optional<Value> refuse(std::string message) {
    fail(std::move(message));
    return std::nullopt;
  }

  bool takes_text(Element element) const {
    return element != Element::Plist && element != Element::Array && element != Element::Dict &&
           element != Element::True && element != Element::False;
  }

  // Needs an open element. The reference is good only until frames_ grows, so start() takes its
  // own after the emplace_back.
  Frame& top() { return frames_[depth_ - 1]; }

  // Makes all its checks before it opens a frame, so a refused element leaves the stack as it was.
  void start(std::string_view name) {
    if (!error_.empty()) return;
    const NamedElement* found = nullptr;
    for (const NamedElement& named : kElements) {
      if (named.name == name) found = &named;
    }
    if (found == nullptr) return fail("unknown element <" + std::string(name) + ">");
    const Element element = found->element;
    // Only <plist>, <array> and <dict> hold elements.
    if (depth_ > 0 && !is_container(top().element) && top().element != Element::Plist) {
      return fail("element <" + std::string(name) + "> inside a value that holds none");
    }
    if (element == Element::Plist && (depth_ > 0 || root_)) return fail("misplaced <plist>");
    if (depth_ == 0 && root_) return fail("more than one top-level value");
    // A key belongs directly in a dictionary, and not while an earlier key still waits for its
    // value, so two keys in a row are refused here.
    if (element == Element::Key &&
        (depth_ == 0 || top().element != Element::Dict || top().key_waits)) {
      return fail("misplaced <key>");
    }
    if (element != Element::Key && depth_ > 0 && top().element == Element::Dict &&
        !top().key_waits) {
      return fail("dictionary value without a key");
    }
    // The count goes up only for an array or dictionary, since && skips the increment for others,
    // and comes down again in finish().
    if (is_container(element) && ++containers_ > kMaxDepth) {
      return fail("nesting deeper than 512 levels");
    }
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    // Only the text and the key flag need a reset: finish() has already emptied items and entries
    // when the last element at this depth closed.
    frame.element = element;
    frame.text.clear();
    frame.key_waits = false;
  }

  void text(std::string_view text) {
    if (!error_.empty() || depth_ == 0) return;
    Frame& frame = top();
    if (takes_text(frame.element)) {
      // Expat may deliver one run of characters in several pieces, so each is added to those
      // before it.
      frame.text.append(text);
    } else if (!base::trim_ascii_space(text).empty()) {
      fail("text outside a value element");
    }
  }

  void end() {
    if (!error_.empty()) return;
    // Lowering depth_ closes the element but destroys nothing, so the reference stays usable while
    // top() already means the parent.
    Frame& frame = frames_[--depth_];
    if (frame.element == Element::Plist) return;
    if (frame.element == Element::Key) {
      Frame& dict = top();
      // Swapping leaves each frame with a buffer to reuse. The key's text is taken as it stands,
      // white space included.
      dict.text.swap(frame.text);
      dict.key_waits = true;
      return;
    }
    std::optional<Value> value = finish(frame);
    if (!value) return;
    if (depth_ == 0 || top().element == Element::Plist) {
      // Values inside <plist> are counted here, when they close: the second of two strings in one
      // <plist> gets this far and fails.
      if (root_) return fail("more than one top-level value");
      root_ = std::move(value);
      return;
    }
    Frame& parent = top();
    if (parent.element == Element::Dict) {
      parent.entries.push_back(DictEntry{std::move(parent.text), std::move(*value)});
      // A moved-from string has no promised content, so it is emptied by hand.
      parent.text.clear();
      parent.key_waits = false;
    } else {
      parent.items.push_back(std::move(*value));
    }
  }

  std::optional<Value> finish(Frame& frame) {
    switch (frame.element) {
      case Element::True:
        return Value(true);
      case Element::False:
        return Value(false);
      case Element::String:
        // Strings keep their white space, unlike integers, reals and dates, which are trimmed
        // before parsing.
        return Value(std::move(frame.text));
      case Element::Integer: {
        auto integer = parse_integer(base::trim_ascii_space(frame.text));
        if (!integer) return refuse("<integer> malformed or wider than 64 bits");
        return integer;
      }
      case Element::Real: {
        const auto real = parse_real(base::trim_ascii_space(frame.text));
        if (!real) return refuse("malformed <real>");
        return Value(*real);
      }
      case Element::Date: {
        const auto seconds = detail::parse_date(base::trim_ascii_space(frame.text));
        if (!seconds) return refuse("malformed <date>");
        return Value(Date::from_seconds(*seconds));
      }
      case Element::Data: {
        auto data = base::base64_decode(frame.text);
        if (!data) return refuse("malformed <data>");
        return Value(std::move(*data));
      }
      case Element::Array: {
        --containers_;
        // The elements move into an array of just their number, while the frame keeps its larger
        // buffer for the next array at this depth.
        Array array(std::make_move_iterator(frame.items.begin()),
                    std::make_move_iterator(frame.items.end()));
        frame.items.clear();
        return Value(std::move(array));
      }
      case Element::Dict: {
        --containers_;
        // Catches a dictionary that closes right after a key, as in <dict><key>a</key></dict>.
        if (frame.key_waits) return refuse("dictionary key without a value");
        // A key given twice keeps its first place and its last value.
        Dict dict;
        // The number of entries is known only now, so room for them is made once. With a, b, a
        // holding 1, 2, 3 the result is a = 3, b = 2, and one place stays spare.
        dict.reserve(frame.entries.size());
        for (DictEntry& entry : frame.entries)
          dict.set(std::move(entry.key), std::move(entry.value));
        frame.entries.clear();
        return as_uid_if_archived(std::move(dict));
      }
      // end() returns before finish() for both of these; they are listed so that the switch names
      // each element.
      case Element::Plist:
      case Element::Key:
        break;
    }
    return std::nullopt;
  }

  // Apple's writers put a uid into XML as the dictionary {CF$UID: n}.
  static Value as_uid_if_archived(Value dict) {
    const Dict& entries = *dict.as_dict();
    if (entries.size() != 1 || entries.entry(0).key != "CF$UID") return dict;
    // A negative number or another kind gives none, and the dictionary stays as it is: {CF$UID: 5}
    // becomes Uid 5, {CF$UID: -1} does not.
    const auto number = entries.entry(0).value.as_uint64();
    return number ? Value(Uid{*number}) : dict;
  }

  XML_Parser parser_ = nullptr;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;  // frames_[0, depth_) are the open elements
  // Open arrays and dictionaries, fewer than depth_ whenever a <plist>, key or scalar is open too.
  std::size_t containers_ = 0;
  std::optional<Value> root_;
  std::string error_;
  bool other_encoding_ = false;
};

// Without a byte-order mark, a zero among the first two bytes gives UTF-16 away: its "<" is 00 3C
// or 3C 00.
bool is_utf16(std::string_view bytes) {
  return bytes.starts_with("\xfe\xff") || bytes.starts_with("\xff\xfe") ||
         (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'));
}

base::Result<Value> read_xml_checked(std::string_view bytes) {
  // Goes to expat untouched, since the trimming and the UTF-8 repair below work on single bytes
  // and would break two-byte units.
  if (is_utf16(bytes)) return XmlReader().read(bytes);
  // Expat wants the XML declaration first; writers have been seen to put a byte-order
  // mark or white space before it.
  if (bytes.starts_with("\xef\xbb\xbf")) bytes.remove_prefix(3);
  // For input that is all white space the search gives npos, which min turns into the full length,
  // so the view becomes empty.
  bytes.remove_prefix(std::min(bytes.size(), bytes.find_first_not_of(" \t\r\n")));
  XmlReader reader;
  auto value = reader.read(bytes);
  // For valid UTF-8 the first result stands, a failure included: there are no broken bytes to
  // replace, so a second read would end the same way.
  if ((value && !reader.declares_other_encoding()) || base::is_valid_utf8(bytes)) return value;
  return XmlReader().read(base::to_valid_utf8(bytes));
}

}  // namespace

base::Result<Value> read_xml(std::string_view bytes) {
  if (bytes.size() > kMaxInputBytes) return detail::read_failure("XML", "input over 64 MiB");
  return detail::guard_allocation("XML", [&] { return read_xml_checked(bytes); });
}

}  // namespace vt::plist
