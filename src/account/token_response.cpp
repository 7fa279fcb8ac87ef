/*
 * Decodes a token reply by parsing it once while watching for repeated keys, then reducing the
 * object and array forms to the same four values, whose types are checked in one place. Malformed
 * input ends as nullopt, not as an exception.
 */
#include "account/token_response.hpp"

#include <set>
#include <vector>

namespace vt::account {

namespace {

using nlohmann::json;

// Parses JSON like json::parse, but fails when an object at the top level names a
// key twice; json::parse would silently keep the last value.
std::optional<json> parse_without_repeated_top_keys(std::string_view body) {
  // One set of keys per open object. In an object body, the body's own keys arrive at size 1 and
  // those inside "user" at size 2, where repeats are let through.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (open_objects.size() == 1 &&
            !open_objects.back().insert(parsed.get<std::string>()).second) {
          repeated = true;
        }
        break;
      default:
        break;
    }
    return true;
  };
  // With false as the last argument, bad JSON gives a discarded value instead of throwing.
  json value = json::parse(body, watch, false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

// Takes 3600, but not -1, 1.0 or "60". A number of 2^64 or more is parsed as floating point, so it
// is refused too.
std::optional<std::uint64_t> seconds_of(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<TokenResponse> from_parts(const json& access, const json& refresh,
                                        const json& expires, const json& user) {
  const auto seconds = seconds_of(expires);
  if (!access.is_string() || !refresh.is_string() || !seconds) return std::nullopt;
  return TokenResponse{access.get<std::string>(), refresh.get<std::string>(), *seconds, user};
}

}  // namespace

std::optional<TokenResponse> decode_token_response(std::string_view body) {
  const auto value = parse_without_repeated_top_keys(body);
  if (!value) return std::nullopt;
  if (value->is_array()) {
    if (value->size() != 4) return std::nullopt;
    return from_parts((*value)[0], (*value)[1], (*value)[2], (*value)[3]);
  }
  if (!value->is_object()) return std::nullopt;
  // at() would throw on a missing key, so the required ones are checked first.
  for (const char* key : {"access_token", "refresh_token", "expires_in"}) {
    if (!value->contains(key)) return std::nullopt;
  }
  return from_parts(value->at("access_token"), value->at("refresh_token"), value->at("expires_in"),
                    value->value("user", json()));
}

}  // namespace vt::account
