#include "shell/page_message.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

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

std::optional<PageMessage> read_page_message(std::string text) {
  if (!base::is_valid_utf8(text)) text = base::to_valid_utf8(text);
  repair_lone_surrogates(text);
  int depth = 0;
  // The parser keeps its own stack rather than recursing; the callback sees each array
  // and object open at the number of levels around it.
  json value = json::parse(
      text,
      [&depth](int around, json::parse_event_t event, json&) {
        if (event == json::parse_event_t::object_start ||
            event == json::parse_event_t::array_start) {
          depth = std::max(depth, around + 1);
        }
        return true;
      },
      false);
  if (value.is_discarded()) return std::nullopt;
  return PageMessage{std::move(value), depth};
}

}  // namespace vt::shell
