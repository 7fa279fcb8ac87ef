// The account stand-in (tools/account_standin) as a child process of a C++ test: it
// starts on a free loopback port with its own certificate authority, and its controls
// are reached over HTTPS. The process is ended when the object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "account/account_client.hpp"
#include "base/json_text.hpp"
#include "platform/credential_store.hpp"
#include "platform/https_client.hpp"
#include "temp_dir.hpp"

namespace vt::testing {

class AccountStandin {
 public:
  AccountStandin() {
    const char* source = std::getenv("VT_SOURCE_DIR");
    if (source == nullptr) throw std::runtime_error("VT_SOURCE_DIR is not set");
    const std::string script = std::string(source) + "/tools/account_standin/account_standin.py";
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execlp("python3", "python3", script.c_str(), "--folder", folder_.path().c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    char buffer[4096] = {};
    const bool read = std::fgets(buffer, sizeof buffer, lines) != nullptr;
    std::fclose(lines);
    if (!read) throw std::runtime_error("the account stand-in did not start");
    const auto ready = nlohmann::json::parse(buffer);
    url_ = ready.at("url").get<std::string>();
    key_ = ready.at("key").get<std::string>();
    ca_file_ = ready.at("caFile").get<std::string>();
  }

  ~AccountStandin() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  AccountStandin(const AccountStandin&) = delete;
  AccountStandin& operator=(const AccountStandin&) = delete;

  const std::string& url() const { return url_; }
  const std::string& key() const { return key_; }
  const std::string& ca_file() const { return ca_file_; }

  // A client of this stand-in that trusts its certificate authority.
  std::unique_ptr<account::AccountClient> client(
      std::shared_ptr<platform::CredentialStore> store,
      std::chrono::milliseconds time_limit = std::chrono::seconds(20)) const {
    return std::make_unique<account::AccountClient>(account::make_account_config(url_, key_),
                                                    platform::HttpsClient(ca_file_),
                                                    std::move(store), time_limit);
  }

  // POSTs to /__control/<action> and gives back its JSON answer.
  nlohmann::json control(const std::string& action,
                         const nlohmann::json& body = nlohmann::json::object()) const {
    platform::HttpsRequest request;
    request.method = "POST";
    request.url = url_ + "/__control/" + action;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = base::json_text(body);
    const auto reply = platform::HttpsClient(ca_file_).send(request);
    if (!reply || reply->status != 200) throw std::runtime_error("control " + action + " failed");
    return nlohmann::json::parse(reply->body);
  }

  // The requests received at `path` so far.
  nlohmann::json requests(const std::string& path) const {
    nlohmann::json matching = nlohmann::json::array();
    for (const auto& r : control("requests")) {
      if (r["path"] == path) matching.push_back(r);
    }
    return matching;
  }

 private:
  TempDir folder_;
  pid_t pid_ = -1;
  std::string url_, key_, ca_file_;
};

}  // namespace vt::testing
