// The reply of a successful password or refresh grant.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vt::account {

struct TokenResponse {
  std::string access_token;
  std::string refresh_token;     // goes to the credential store, never kept in memory
  std::uint64_t expires_in = 0;  // seconds
  nlohmann::json user;           // null when absent
};

// Decodes the reply body: a JSON object with "access_token" and "refresh_token"
// (strings) and "expires_in" (a non-negative integer), "user" optional, other keys
// ignored; or an array of exactly those four values in that order. A key given twice
// fails. Callers say what a failure means, so no reason is given.
std::optional<TokenResponse> decode_token_response(std::string_view body);

}  // namespace vt::account
