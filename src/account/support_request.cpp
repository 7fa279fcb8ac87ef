/*
 * Builds the row for one phone and posts it, counting a conflict as success.
 */
#include "account/support_request.hpp"

#include "account/rest.hpp"

namespace vt::account {

using nlohmann::json;

base::Result<json> support_request_row(const PhoneBuild& phone) {
  if (!phone.product_type || !phone.build_version) {
    return base::fail(base::ErrorCode::Host, "Couldn't read this iPhone's model and iOS version");
  }
  // An unknown version becomes an explicit null, so the row keeps its three keys.
  return json{{"build_version", *phone.build_version},
              {"product_type", *phone.product_type},
              {"product_version", phone.product_version ? json(*phone.product_version) : json()}};
}

base::Status send_support_request(AccountClient& client, const json& row) {
  const auto reply = rest_request(client, "POST", "support_requests", row);
  // The status is recognised by how the message ends, so this relies on rest_request()'s wording.
  if (reply || reply.error().message.ends_with("409 Conflict")) return base::ok();
  return base::fail(std::move(reply.error()));
}

}  // namespace vt::account
