// One way to turn JSON into text: invalid UTF-8 inside strings becomes U+FFFD instead
// of throwing, so nothing a phone or server sends can break an answer or a file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vt::base {

// Compact text, for the bridge and for request bodies.
std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

// Pretty text with a 2-space indent, for files.
std::string json_pretty(const nlohmann::json& value);
std::string json_pretty(const nlohmann::ordered_json& value);

}  // namespace vt::base
