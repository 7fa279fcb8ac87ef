// Requests to the account service's data interface (paths under "/rest/v1/"), made on
// behalf of the signed-in user: each passes the session gate first and carries the
// user's access token.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "account/account_client.hpp"
#include "base/error.hpp"
#include "platform/https_client.hpp"

namespace vt::account {

// Sends `method` to base_url + "/rest/v1/" + path, with `body` as JSON when given (and
// then "Prefer: return=minimal"). A reply of status 200 to 299 is returned; any other
// status is NETWORK "Server returned {status}". Nothing is retried; no state changes.
base::Result<platform::HttpsResponse> rest_request(AccountClient& client, std::string_view method,
                                                   std::string_view path,
                                                   const std::optional<nlohmann::json>& body);

// A GET whose whole reply body is one JSON value, of any shape.
base::Result<nlohmann::json> rest_get_json(AccountClient& client, std::string_view path);

}  // namespace vt::account
