/*
 * The overloads share one template, so invalid UTF-8 is handled alike for both object types.
 */
#include "base/json_text.hpp"

namespace vt::base {

namespace {
template <typename Json>
std::string dump(const Json& value, int indent) {
  // An indent of -1 gives a single line; `false` leaves non-ASCII characters unescaped.
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::string json_text(const nlohmann::json& value) {
  return dump(value, -1);
}
std::string json_text(const nlohmann::ordered_json& value) {
  return dump(value, -1);
}
std::string json_pretty(const nlohmann::json& value) {
  return dump(value, 2);
}
std::string json_pretty(const nlohmann::ordered_json& value) {
  return dump(value, 2);
}

}  // namespace vt::base
