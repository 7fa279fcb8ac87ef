// JSON text written straight into a string, for the large per-item replies and files:
// building them as a tree of values first costs more than the work itself. The text is
// byte for byte what json_text (or, laid out pretty, json_pretty) gives for the same
// values, invalid UTF-8 replaced the same way; keys are written in the order they are
// given, so a writer of a dynamic object gives them in byte order.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vt::base {

// Compact JSON text already written, carried as it is to where it is sent.
struct JsonText {
  std::string text;
};

class JsonWriter {
 public:
  // Compact, or each member and element on a line of its own indented by two spaces a
  // level, as json_pretty lays it out.
  enum class Layout { Compact, Pretty };

  explicit JsonWriter(Layout layout = Layout::Compact) : pretty_(layout == Layout::Pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // An object member's name; its value follows.
  void key(std::string_view name);

  void string(std::string_view text);
  void number(std::uint64_t number);
  void number(std::int64_t number);
  void boolean(bool value);
  void null();
  // Any other value, through json_text; in the pretty layout only a number or a string,
  // since it is written compact.
  void value(const nlohmann::json& value);
  void value(const nlohmann::ordered_json& value);
  // A value already written as compact JSON text.
  void raw(std::string_view text);

  // The length of the text so far.
  std::size_t size() const { return out_.size(); }
  JsonText take() { return JsonText{std::move(out_)}; }

 private:
  // What goes before a value or a key: the comma after a value, and in the pretty
  // layout the line break and indent, except after a key.
  void separate();
  void open(char bracket);
  void close(char bracket);
  // Text that needs no escape, in quotes, with the comma before it when one is due and
  // `after` (a colon, or nothing) behind it, in one step: compact layout only.
  void quoted_plain(std::string_view text, std::string_view after);

  std::string out_;
  bool after_value_ = false;
  bool pretty_;
  bool after_key_ = false;  // pretty: a member's value follows its key on the line
  bool empty_ = false;      // pretty: the innermost open object or array holds nothing yet
  std::size_t depth_ = 0;   // open objects and arrays
};

}  // namespace vt::base
