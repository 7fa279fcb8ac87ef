/*
 * Checks the HTTPS client against a loopback port that speaks no TLS, so no outside server is
 * needed. Refusals are proved twice: send must fail, and the port must have seen no connection.
 * The same kind of port, left silent, stands for a server that hangs and shows that the time limit
 * ends the request. The status text test is pure and touches no socket.
 */
#include "platform/https_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace vt::platform {
namespace {

// A loopback port that listens but never accepts, to see whether a request connected.
class ListeningPort {
 public:
  ListeningPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // addr was zeroed, so the port asked for is 0 and the kernel picks a free one; getsockname
    // then tells which.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~ListeningPort() { ::close(fd_); }
  int port() const { return port_; }
  // The kernel completes connections into the backlog on its own, so one made earlier still shows
  // here. The socket is non-blocking: with nothing queued, accept returns -1 at once instead of
  // hanging the test. Each call takes one connection off the queue.
  bool was_connected() const {
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    ::close(client);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

HttpsRequest request(std::string url, HttpHeaders headers = {}, std::string method = "GET") {
  HttpsRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers = std::move(headers);
  return r;
}

TEST(HttpsClient, RefusesWhatCannotBeSentSafelyWithoutConnecting) {
  ListeningPort port;
  const std::string https = "https://127.0.0.1:" + std::to_string(port.port()) + "/";
  const std::string http = "http://127.0.0.1:" + std::to_string(port.port()) + "/";
  struct Case {
    const char* what;
    HttpsRequest request;
  };
  // Apart from the one flaw named, each request aims at the live port, so a client that let it
  // through would connect and be noticed below.
  const Case cases[] = {
      {"plain http", request(http)},
      {"scheme in capitals", request("HTTPS://127.0.0.1:" + std::to_string(port.port()) + "/")},
      {"line break in URL", request(https + "a\r\nX: y")},
      {"CR in a header value", request(https, {{"apikey", "key\rX-Evil: 1"}})},
      {"LF in a header value", request(https, {{"apikey", "key\nX-Evil: 1"}})},
      {"NUL in a header value", request(https, {{"apikey", std::string("k\0y", 3)}})},
      {"colon in a header name", request(https, {{"api:key", "v"}})},
      {"method that is not a token", request(https, {}, "GET /x")},
  };
  const HttpsClient client;
  for (const Case& c : cases) {
    EXPECT_FALSE(client.send(c.request).has_value()) << c.what;
  }
  EXPECT_FALSE(port.was_connected());
}

TEST(HttpsClient, ServerThatNeverAnswersFailsAtTheTimeLimit) {
  ListeningPort port;
  const HttpsClient client;
  HttpsRequest slow = request("https://127.0.0.1:" + std::to_string(port.port()) + "/");
  // The TCP connection succeeds through the backlog, but the TLS handshake gets no answer; only
  // this limit, in place of the default 20 seconds, ends the wait.
  slow.time_limit = std::chrono::milliseconds(200);
  const auto reply = client.send(slow);
  EXPECT_FALSE(reply.has_value());
}

TEST(HttpsClient, StatusTextCarriesTheStandardReasonPhrase) {
  const std::pair<long, const char*> cases[] = {
      {200, "200 OK"},          {404, "404 Not Found"},
      {409, "409 Conflict"},    {500, "500 Internal Server Error"},
      {502, "502 Bad Gateway"}, {599, "599 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(http_status_text(status), text);
}

}  // namespace
}  // namespace vt::platform
