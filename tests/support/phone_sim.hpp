// Starts the simulated phone (tools/phone_sim) for one test with a scenario, points
// USBMUXD_SOCKET_ADDRESS at it, and stops it afterwards.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "temp_dir.hpp"

extern char** environ;

namespace vt::testing {

class PhoneSim {
 public:
  // `scenario` is the simulator's JSON scenario; the phone records every request. It
  // listens on a loopback port, or with `unix_socket` on a UNIX socket, whose small
  // buffers let a phone that stops reading hold up a large request.
  explicit PhoneSim(const nlohmann::json& scenario = nlohmann::json::object(),
                    bool unix_socket = false) {
    const std::filesystem::path scenario_file = dir_.path() / "scenario.json";
    std::ofstream(scenario_file) << scenario.dump();
    record_ = dir_.path() / "requests.jsonl";
    const char* source = std::getenv("VT_SOURCE_DIR");
    const std::string program =
        std::string(source ? source : ".") + "/tools/phone_sim/phone_sim.py";

    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::vector<std::string> args = {
        "python3", program, "--scenario", scenario_file.string(), "--record", record_.string()};
    if (unix_socket) {
      args.push_back("--unix");
      args.push_back((dir_.path() / "usbmuxd").string());
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_ = to_child[1];
    if (rc != 0) {
      ::close(from_child[0]);
      ADD_FAILURE() << "cannot start the phone simulator";
      pid_ = -1;
      return;
    }
    std::string line;
    char c;
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(from_child[0]);
    const auto ready = nlohmann::json::parse(line, nullptr, false);
    if (!ready.is_object() || !ready.contains("address")) {
      ADD_FAILURE() << "the phone simulator did not start: " << line;
      return;
    }
    address_ = ready["address"].get<std::string>();
    ::setenv("USBMUXD_SOCKET_ADDRESS", address_.c_str(), 1);
  }

  ~PhoneSim() {
    ::unsetenv("USBMUXD_SOCKET_ADDRESS");
    if (stdin_ >= 0) ::close(stdin_);  // the simulator ends when its input closes
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  PhoneSim(const PhoneSim&) = delete;
  PhoneSim& operator=(const PhoneSim&) = delete;

  const std::string& address() const { return address_; }

  // Every request the phone received so far, oldest first. The phone may still be
  // appending a line: only whole lines are requests yet (a line that ends at the end of
  // the file, without its newline, is not).
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line) && !in.eof();) {
      out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

 private:
  TempDir dir_;
  std::filesystem::path record_;
  std::string address_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};

}  // namespace vt::testing
