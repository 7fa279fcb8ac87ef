/*
 * Sends one request per call for the signed-in user and turns the outcome into a response or an
 * AppError. rest_request passes the gate, copies the session, sends, and judges the status;
 * rest_get_json builds on it and looks at the body only once the status has passed. Renewing the
 * session is left to the gate.
 */
#include "account/rest.hpp"

#include "account/session.hpp"
#include "base/json_text.hpp"

namespace vt::account {

base::Result<platform::HttpsResponse> rest_request(AccountClient& client, std::string_view method,
                                                   std::string_view path,
                                                   const std::optional<nlohmann::json>& body) {
  // The gate refuses while sign-in is not configured, so the configuration is there.
  if (auto gate = require_session(client); !gate) return base::fail(std::move(gate.error()));
  // One copy serves the whole request, so a sign-in or sign-out meanwhile cannot change the token
  // halfway.
  const auto session = client.session.copy();
  if (!session) return base::fail(base::ErrorCode::AuthRequired, "Please sign in");

  platform::HttpsRequest request;
  request.method = std::string(method);
  request.url = client.config->base_url + "/rest/v1/" + std::string(path);
  request.headers = service_headers(*client.config, session->access_token);
  if (body) {
    request.headers.emplace_back("Prefer", "return=minimal");
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = base::json_text(*body);
  }
  request.time_limit = client.request_time_limit;

  auto response = client.http_client.send(request);
  // Every transport failure becomes this one message; the cause is dropped.
  if (!response) return base::fail(base::ErrorCode::Network, "Could not reach the server");
  if (response->status < 200 || response->status > 299) {
    return base::fail(
        base::make_error_owned(base::ErrorCode::Network,
                               "Server returned " + platform::http_status_text(response->status)));
  }
  return std::move(*response);
}

base::Result<nlohmann::json> rest_get_json(AccountClient& client, std::string_view path) {
  auto response = rest_request(client, "GET", path, std::nullopt);
  if (!response) return base::fail(std::move(response.error()));
  // A body not marked complete is never parsed, because a cut-off text can still be valid JSON, as
  // 12 is of 123.
  auto value = response->body_complete ? nlohmann::json::parse(response->body, nullptr, false)
                                       : nlohmann::json(nlohmann::json::value_t::discarded);
  if (value.is_discarded())
    return base::fail(base::ErrorCode::Network, "Unreadable server response");
  return value;
}

}  // namespace vt::account
