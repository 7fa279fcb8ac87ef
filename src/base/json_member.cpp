/*
 * Looks up object members without throwing and judges values by emptiness or zero; member's
 * result, null included, can go straight into is_truthy.
 */
#include "base/json_member.hpp"

#include <cstdint>
#include <string>

namespace vt::base {

using nlohmann::json;

const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  // The pointer refers into value itself, so it must not outlive it.
  return found == value.end() ? nullptr : &*found;
}

bool is_truthy(const json* value) {
  if (value == nullptr) return false;
  switch (value->type()) {
    case json::value_t::boolean:
      return value->get<bool>();
    case json::value_t::number_integer:
      return value->get<std::int64_t>() != 0;
    case json::value_t::number_unsigned:
      return value->get<std::uint64_t>() != 0;
    case json::value_t::number_float:
      return value->get<double>() != 0.0;
    case json::value_t::string:
      // Only length counts: "0" and "false" are true.
      return !value->get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
      // An empty array or object is false, while [0] is true.
      return !value->empty();
    case json::value_t::binary:
      return !value->get_binary().empty();
    case json::value_t::null:
    case json::value_t::discarded:
      return false;
  }
  return false;
}

}  // namespace vt::base
