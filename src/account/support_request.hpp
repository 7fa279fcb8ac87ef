// Support requests: the wish to be told when a phone's iOS version becomes supported,
// recorded as one row of the account service's support_requests table on behalf of
// the signed-in user.
#pragma once

#include <nlohmann/json.hpp>

#include "account/account_client.hpp"
#include "account/compat_table.hpp"
#include "base/error.hpp"

namespace vt::account {

// {"build_version", "product_type", "product_version" or null} of a probed phone; HOST
// when its model or build is missing.
base::Result<nlohmann::json> support_request_row(const PhoneBuild& phone);

// Inserts the row. The service answers 409 for a request it already holds, which
// counts as recorded.
base::Status send_support_request(AccountClient& client, const nlohmann::json& row);

}  // namespace vt::account
