// JSON text written straight into a string, for the large per-item replies: building
// them as a tree of values first costs more than the work itself. The text is byte for
// byte what json_text gives for the same values, invalid UTF-8 replaced the same way;
// keys are written in the order they are given, so a writer of a dynamic object gives
// them in byte order.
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
  // Any other value, through json_text.
  void value(const nlohmann::json& value);
  void value(const nlohmann::ordered_json& value);
  // A value already written as compact JSON text.
  void raw(std::string_view text);

  // The length of the text so far.
  std::size_t size() const { return out_.size(); }
  JsonText take() { return JsonText{std::move(out_)}; }

 private:
  void separate();

  std::string out_;
  bool after_value_ = false;
};

}  // namespace vt::base
