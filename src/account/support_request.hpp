// Support requests: the wish to be told when a phone's iOS version becomes supported,
// recorded as one row of the account service's support_requests table on behalf of
// the signed-in user.
#pragma once

#include <nlohmann/json.hpp>

#include "account/account_client.hpp"
#include "base/error.hpp"

namespace vt::account {

// {"build_version", "product_type", "product_version" or null} from a probe's
// DeviceInfo; HOST when its model or build is not text.
base::Result<nlohmann::json> support_request_row(const nlohmann::json& info);

// Inserts the row. The service answers 409 for a request it already holds, which
// counts as recorded.
base::Status send_support_request(AccountClient& client, const nlohmann::json& row);

}  // namespace vt::account
