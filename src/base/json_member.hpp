// Reading the members of JSON values that come from outside (the page, a stored file),
// where any member may be missing or of another type.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace vt::base {

// The member `key` of an object, or null when `value` is not an object or lacks it.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key);

// Null and false are false; numbers when not zero; strings, lists and objects when not
// empty; true is true. A missing value (nullptr) is false.
bool is_truthy(const nlohmann::json* value);

}  // namespace vt::base
