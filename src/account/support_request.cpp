#include "account/support_request.hpp"

#include "account/rest.hpp"

namespace vt::account {

using nlohmann::json;

base::Result<json> support_request_row(const json& info) {
  const auto text = [&info](const char* key) {
    const auto it = info.find(key);
    return it != info.end() && it->is_string() ? *it : json();
  };
  const json model = text("productType");
  const json build = text("buildVersion");
  if (model.is_null() || build.is_null()) {
    return base::fail(base::ErrorCode::Host, "Couldn't read this iPhone's model and iOS version");
  }
  return json{{"build_version", build},
              {"product_type", model},
              {"product_version", text("productVersion")}};
}

base::Status send_support_request(AccountClient& client, const json& row) {
  const auto reply = rest_request(client, "POST", "support_requests", row);
  if (reply || reply.error().message.ends_with("409 Conflict")) return base::ok();
  return base::fail(std::move(reply.error()));
}

}  // namespace vt::account
