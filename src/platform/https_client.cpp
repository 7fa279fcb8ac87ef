/*
 * Sends HTTPS requests through libcurl and collects each reply in memory. A client owns one Shared
 * block, and each send attaches a fresh easy handle to it, so later requests can reuse
 * connections, looked-up names and TLS sessions. send checks the request before it creates a
 * handle, then on_header and on_body fill a Transfer on its stack while curl_easy_perform runs.
 * Once a status has arrived the result is a response, even when its body was cut short; without
 * one it is an HttpsFailure.
 */
#include "platform/https_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "base/error.hpp"
#include "base/trim.hpp"
#include "platform/env.hpp"

namespace vt::platform {

namespace {

// A CR or LF would end the line being sent and start another, and a NUL would cut the text short
// at c_str(). The explicit length 3 keeps the NUL in the set.
bool has_control_break(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Accepts visible ASCII without separators: "X-Id" passes, while "X Id", "a:b" and an empty text
// do not. Taking each char as unsigned puts bytes from 0x80 up above the range instead of below
// zero.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return c > 0x20 && c < 0x7f &&
           std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
  });
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// What one transfer collects while libcurl runs it.
struct Transfer {
  std::size_t max_body_bytes;
  HttpsResponse response;
  bool body_too_long = false;
};

// Keeps a piece whole or not at all. With a limit of 10 and 8 bytes held, a piece of 3 would make
// 11, so it is dropped and the body stays at 8. Returning a count other than the one handed in
// makes libcurl stop with a write error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer.response.body.size() + bytes > transfer.max_body_bytes) {
    transfer.body_too_long = true;
    return 0;  // ends the transfer
  }
  transfer.response.body.append(data, bytes);
  return bytes;
}

// libcurl calls this once for each complete header line, status lines included.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    transfer.response.headers.clear();  // a new head, after an interim 1xx reply
    return bytes;
  }
  const auto colon = line.find(':');
  // The blank line that ends the head has no colon and is passed over. The full count is still
  // returned, since a smaller one would abort the transfer.
  if (colon == std::string_view::npos) return bytes;
  // Names are stored in lower case, which HttpsResponse::header relies on. Repeated headers stay
  // as separate entries in order of arrival.
  transfer.response.headers.emplace_back(
      lower_ascii(base::trim_ascii_space(line.substr(0, colon))),
      std::string(base::trim_ascii_space(line.substr(colon + 1))));
  return bytes;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// On failure the old list is untouched and still owned by `list`.
bool append_header(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  // Appending to a list that is not empty returns the same head pointer. Without the release,
  // reset would free the very list it is about to keep.
  list.release();
  list.reset(grown);
  return true;
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return lower_ascii(h.first) == lower_ascii(name); });
}

// The request's header lines, with libcurl's own Expect and form content type
// suppressed; nothing when a name or value cannot be sent as it stands.
std::optional<Slist> header_lines(const HttpsRequest& request) {
  Slist list;
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || has_control_break(value)) return std::nullopt;
    // "Name;" is libcurl's way to send a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!append_header(list, line)) return std::nullopt;
  }
  if (!append_header(list, "Expect:")) return std::nullopt;
  // A content type given by the caller is left alone. The form type is suppressed only when there
  // is none.
  if (!has_header(request.headers, "content-type") && !append_header(list, "Content-Type:")) {
    return std::nullopt;
  }
  return list;
}

// Clients may be constructed on several threads at once; the later ones wait here until the first
// has finished libcurl's global setup.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// The state that requests share: the trust store and libcurl's connection, name and
// TLS-session caches, each cache guarded by its own mutex.
struct HttpsClient::Shared {
  // When empty, libcurl's default trust store applies.
  std::optional<std::string> ca_file;
  CURLSH* share = nullptr;
  // Indexed by curl_lock_data, whose last enumerator serves as the count.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // The destructor body runs before the members are destroyed, so the mutexes still exist if
  // libcurl locks during the cleanup.
  ~Shared() {
    if (share != nullptr) curl_share_cleanup(share);
  }

  // Shared and exclusive access are treated alike: the mutex is taken exclusively for both.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  }
};

// libcurl keeps the address of the Shared block as its callback argument. The block lives on the
// heap, so moving the client does not change that address. If the share handle cannot be made,
// construction still succeeds, usable() is false and send reports the failure.
HttpsClient::HttpsClient(std::optional<std::string> ca_file) : shared_(std::make_unique<Shared>()) {
  global_init_once();
  shared_->ca_file = std::move(ca_file);
  CURLSH* share = curl_share_init();
  if (share == nullptr) return;
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  curl_share_setopt(share, CURLSHOPT_USERDATA, shared_.get());
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  shared_->share = share;
}

HttpsClient HttpsClient::from_environment() {
  return HttpsClient(env_nonempty("SSL_CERT_FILE"));
}

HttpsClient::HttpsClient(HttpsClient&&) noexcept = default;
HttpsClient& HttpsClient::operator=(HttpsClient&&) noexcept = default;
HttpsClient::~HttpsClient() = default;

bool HttpsClient::usable() const {
  // A client that has been moved from has no Shared block, hence the first test.
  return shared_ && shared_->share != nullptr;
}

HttpsResult HttpsClient::send(const HttpsRequest& request) const {
  const auto failure = [](std::string reason) {
    return base::fail(HttpsFailure{std::move(reason)});
  };
  if (!usable()) return failure("the HTTPS client could not be set up");
  // The prefix is compared exactly, so a scheme in capitals is refused as well.
  if (!request.url.starts_with("https://") || has_control_break(request.url)) {
    return failure("only https URLs are sent");
  }
  if (!is_token(request.method)) return failure("the method is not a token");
  auto headers = header_lines(request);
  if (!headers) return failure("a header name or value cannot be sent");

  Easy easy(curl_easy_init());
  if (!easy) return failure("libcurl could not start a transfer");
  CURL* h = easy.get();
  // Both callbacks write here through a raw pointer, so it must stay in place until
  // curl_easy_perform returns.
  Transfer transfer{request.max_body_bytes, {}};

  curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect comes back to the caller as an ordinary 3xx response.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (shared_->ca_file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, shared_->ca_file->c_str());
    // Clears any default certificate folder, so that it does not add to the authorities in the
    // given file.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  // Keeps libcurl from using signals for timeouts, which would affect the whole process when
  // several threads send.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Covers the whole transfer, connecting included. libcurl takes 0 as no limit.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  // libcurl does not copy this list. `headers` is declared before `easy`, so it is destroyed after
  // it.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers->get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else {
    // Changes only the method word. A PUT with a body is built like a POST by the options below
    // and sent with PUT in its place.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // A POST without a body still sets an empty one; otherwise libcurl would ask its read callback
  // for data.
  if (request.body || request.method == "POST") {
    const std::string body = request.body.value_or("");
    // The size must be set before the copy: libcurl then copies exactly that many bytes, embedded
    // zeros included, and `body` may go out of scope before the transfer runs.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }

  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // No status means that no reply arrived, as when the connection or the certificate check fails.
  // A timeout in the middle of a 200 reply goes on instead, and returns the partial body with
  // body_complete false.
  if (status == 0) return failure(curl_easy_strerror(code));
  transfer.response.status = status;
  transfer.response.body_complete = code == CURLE_OK && !transfer.body_too_long;
  return std::move(transfer.response);
}

// The comparison is exact against lower-case keys, so `name` must be given in lower case. The
// first of several equal headers wins.
std::optional<std::string> HttpsResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

namespace {

constexpr std::pair<long, std::string_view> kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

std::string_view reason_phrase(long status) {
  for (const auto& [code, phrase] : kReasonPhrases) {
    if (code == status) return phrase;
  }
  return "<unknown status code>";
}

}  // namespace

// 404 gives "404 Not Found", and a code absent from the table, such as 299, gives "299 <unknown
// status code>".
std::string http_status_text(long status) {
  return fmt::format("{} {}", status, reason_phrase(status));
}

}  // namespace vt::platform
