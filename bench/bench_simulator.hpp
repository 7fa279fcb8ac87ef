// The simulated phone for the device benchmarks, started once per run with the largest
// layout and 400 installed apps, and the clocks the benchmarks split their time by.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/support/scenario_value.hpp"
#include "largest_layout.hpp"

extern char** environ;

namespace vt::bench {

namespace fs = std::filesystem;
using nlohmann::json;

inline constexpr const char* kUdid = "00008110-000A1B2C3D4E5F60";
inline constexpr int kInstalledApps = 400;

inline json installed_apps() {
  json apps = json::array();
  for (int i = 0; i < kInstalledApps; ++i) {
    const std::string id = "com.example.app" + std::to_string(i);
    apps.push_back({{"ApplicationType", i < 40 ? "System" : "User"},
                    {"CFBundleDisplayName", "App " + std::to_string(i)},
                    {"CFBundleIdentifier", id},
                    {"CFBundleName", "App" + std::to_string(i)},
                    {"CFBundleShortVersionString", "1.0"},
                    {"CFBundleVersion", "100"},
                    {"IsDemotedApp", false},
                    {"IsPlaceholder", false}});
  }
  return apps;
}

inline double cpu_seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double thread_cpu_seconds() {
  return cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
}

// Every thread of this process: the work a command hands to the task pool counts too.
inline double process_cpu_seconds() {
  return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
}

inline double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The simulated phone, started once for the whole run.
class Simulator {
 public:
  Simulator() {
    folder_ = fs::temp_directory_path() / ("vt-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder_ / "data");
    const json scenario = {
        {"devices", {{{"udid", kUdid}, {"device_id", 1}, {"connection", "USB"}}}},
        {"icon_state", testing::scenario_value(largest_layout())},
        {"apps", installed_apps()},
        {"browse_chunk", 50},
        // A reply once the layout is taken, so a commit waits for the phone, not a limit.
        {"set_icon_state_reply", {{"status", "ok"}}}};
    std::ofstream(folder_ / "scenario.json") << scenario.dump();

    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::string program = std::string(VT_SOURCE_DIR) + "/tools/phone_sim/phone_sim.py";
    std::string scenario_path = (folder_ / "scenario.json").string();
    std::string socket_path = (folder_ / "usbmuxd").string();
    std::vector<char*> argv = {const_cast<char*>("python3"),
                               program.data(),
                               const_cast<char*>("--scenario"),
                               scenario_path.data(),
                               const_cast<char*>("--unix"),
                               socket_path.data(),
                               nullptr};
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_ = to_child[1];
    std::string line;
    for (char c; ::read(from_child[0], &c, 1) == 1 && c != '\n';) line.push_back(c);
    ::close(from_child[0]);
    const json ready = json::parse(line);
    ::setenv("USBMUXD_SOCKET_ADDRESS", ready["address"].get<std::string>().c_str(), 1);
    ::setenv("QEL_LAB_DATA_DIR", (folder_ / "data").c_str(), 1);
  }
  ~Simulator() {
    ::close(stdin_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // User and system CPU time of the simulator so far, all its threads.
  double cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) {
        stime = std::stol(field);
        break;
      }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  // Waits until the simulator has used no CPU time for a while: it has finished with
  // everything it was sent, so the next measurement starts on an idle phone.
  void wait_until_idle() const {
    for (double last = -1, now = cpu_seconds(); now != last; now = cpu_seconds()) {
      last = now;
      ::usleep(50'000);
    }
  }

  fs::path data_folder() const { return folder_ / "data"; }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};

inline Simulator& simulator() {
  static Simulator sim;
  return sim;
}

}  // namespace vt::bench
