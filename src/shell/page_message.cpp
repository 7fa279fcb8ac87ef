#include "shell/page_message.hpp"

#include <charconv>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace vt::shell {

namespace {

using nlohmann::json;

bool is_high_surrogate(unsigned unit) {
  return unit >= 0xd800 && unit <= 0xdbff;
}

bool is_low_surrogate(unsigned unit) {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

// The UTF-16 unit of the escape "\uXXXX" at `at`, if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  const char* first = text.data() + at + 2;
  const auto [end, error] = std::from_chars(first, first + 4, unit, 16);
  if (error != std::errc() || end != first + 4) return std::nullopt;
  return unit;
}

// Builds the value from the parser's events with its own stack of open containers, and
// stops the parser at the first container past the depth limit. A pointer to an open
// container stays valid: its parent takes nothing else until it is closed.
class ValueBuilder {
 public:
  explicit ValueBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(json::number_integer_t value) { return put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return put(value); }
  bool number_float(json::number_float_t value, const std::string&) { return put(value); }
  bool string(std::string& value) { return put(std::move(value)); }
  bool binary(json::binary_t& value) { return put(std::move(value)); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const json::exception&) {
    failed_ = true;
    return false;
  }

  std::optional<PageMessage> result() && {
    if (failed_) return std::nullopt;
    return PageMessage{std::move(root_), too_deep_};
  }

 private:
  json& place(json value) {
    if (open_.empty()) return root_ = std::move(value);
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return parent.back();
    }
    return parent[key_] = std::move(value);
  }

  bool put(json value) {
    place(std::move(value));
    return true;
  }

  bool open(json container) {
    if (open_.size() == max_depth_) {
      too_deep_ = true;
      return false;
    }
    open_.push_back(&place(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  json root_;
  std::vector<json*> open_;
  std::string key_;
  bool too_deep_ = false;
  bool failed_ = false;
};

}  // namespace

void repair_lone_surrogates(std::string& json_text) {
  // A backslash in JSON text only ever starts an escape inside a string, so escapes can
  // be found without following the strings themselves.
  std::size_t at = 0;
  while ((at = json_text.find('\\', at)) != std::string::npos) {
    const auto unit = escaped_unit(json_text, at);
    if (!unit) {
      at += 2;  // "\\", "\"", "\n" …
      continue;
    }
    if (is_high_surrogate(*unit)) {
      const auto next = escaped_unit(json_text, at + 6);
      if (next && is_low_surrogate(*next)) {
        at += 12;
        continue;
      }
    }
    if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
      json_text.replace(at + 2, 4, "fffd");
    }
    at += 6;
  }
}

std::optional<PageMessage> read_page_message(std::string text, std::size_t max_depth) {
  if (!base::is_valid_utf8(text)) text = base::to_valid_utf8(text);
  repair_lone_surrogates(text);
  ValueBuilder builder(max_depth);
  json::sax_parse(text, &builder);
  return std::move(builder).result();
}

}  // namespace vt::shell
