// The one HTTPS client of the process, over libcurl. It speaks HTTPS only, follows no
// redirect and always verifies the server's certificate and name. The trust store is
// the system's, or the file named by SSL_CERT_FILE (as OpenSSL's tools honour it), so
// a test can trust its own certificate authority. Safe for concurrent use; connections
// are reused between requests.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpsRequest {
  std::string method = "GET";
  std::string url;  // must begin with "https://"
  HttpHeaders headers;
  std::optional<std::string> body;
  // From sending until the whole reply body has been read.
  std::chrono::milliseconds time_limit = std::chrono::seconds(20);
  // A longer body is cut there and reported as incomplete.
  std::size_t max_body_bytes = 16 * 1024 * 1024;
};

struct HttpsResponse {
  long status = 0;
  HttpHeaders headers;  // names in lower case, in the order received
  std::string body;
  // False when the body could not be read to its end (time limit, broken connection,
  // too long); the status and headers are still the server's.
  bool body_complete = true;

  // The value of the first header of that (lower-case) name.
  std::optional<std::string> header(std::string_view name) const;
};

// Why no reply head arrived: for tests and diagnostics, never shown to the user. It
// names the failure only, never a header value or body.
struct HttpsFailure {
  std::string reason;
};

using HttpsResult = std::expected<HttpsResponse, HttpsFailure>;

class HttpsClient {
 public:
  // Trusts ca_file alone when given, else the system's roots.
  explicit HttpsClient(std::optional<std::string> ca_file = std::nullopt);
  // The trust store named by SSL_CERT_FILE when it is set, else the system's.
  static HttpsClient from_environment();

  HttpsClient(HttpsClient&&) noexcept;
  HttpsClient& operator=(HttpsClient&&) noexcept;
  ~HttpsClient();

  // False when libcurl could not be set up; every send then fails.
  bool usable() const;

  // Sends the request and reads the reply. Fails, without sending anything, when the
  // URL is not https or a header name or value holds CR, LF or NUL.
  HttpsResult send(const HttpsRequest& request) const;

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// "404 Not Found": the code, a blank and its standard reason phrase, or
// "<unknown status code>" for a code without one.
std::string http_status_text(long status);

}  // namespace vt::platform
