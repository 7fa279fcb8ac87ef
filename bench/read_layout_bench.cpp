// device_read_layout end to end against the simulated phone, on the largest layout
// with 400 installed apps, split into the phone's share (the simulator's CPU time),
// our protocol work (this thread's CPU time while it reads the phone) and the
// snapshot files. Beside it, the same icon-state read made by libimobiledevice's
// SpringBoard client and by ours, both against the same simulator: device lookup,
// lockdown session, SpringBoard service, getIconState and the parsed reply.
//
// The counters are seconds per iteration: phone_cpu (the simulator), client_cpu (the
// reading thread: our protocol work, or libimobiledevice's), read_wall (the phone read),
// files_wall (the records and the snapshot files).
#include <benchmark/benchmark.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/sbservices.h>
#include <plist/plist.h>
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

#include "../tests/support/scenario_value.hpp"
#include "device/busy_lock.hpp"
#include "device/discovery.hpp"
#include "device/lockdown.hpp"
#include "device/springboard.hpp"
#include "device/time_limits.hpp"
#include "largest_layout.hpp"
#include "plist/read.hpp"
#include "snapshot/capture.hpp"

extern char** environ;

namespace vt::bench {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kUdid = "00008110-000A1B2C3D4E5F60";
constexpr int kInstalledApps = 400;

json installed_apps() {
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

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double wall_seconds() {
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
        {"browse_chunk", 50}};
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

  fs::path data_folder() const { return folder_ / "data"; }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};

Simulator& simulator() {
  static Simulator sim;
  return sim;
}

// Per-iteration averages of the measured parts.
struct Split {
  double phone_cpu = 0, client_cpu = 0, read_wall = 0, files_wall = 0;

  void report(benchmark::State& state) const {
    const auto avg = benchmark::Counter::kAvgIterations;
    state.counters["phone_cpu"] = benchmark::Counter(phone_cpu, avg);
    state.counters["client_cpu"] = benchmark::Counter(client_cpu, avg);
    state.counters["read_wall"] = benchmark::Counter(read_wall, avg);
    if (files_wall > 0) state.counters["files_wall"] = benchmark::Counter(files_wall, avg);
  }
};

void BM_DeviceReadLayout(benchmark::State& state) {
  Simulator& sim = simulator();
  Split split;
  for (auto _ : state) {
    const double wall0 = wall_seconds(), cpu0 = thread_cpu_seconds(), sim0 = sim.cpu_seconds();
    const auto lock = device::acquire_device_lock();
    auto reading = snapshot::read_phone(kUdid, true);
    if (!reading) {
      state.SkipWithError(reading.error().message.c_str());
      return;
    }
    const double wall1 = wall_seconds(), cpu1 = thread_cpu_seconds(), sim1 = sim.cpu_seconds();
    const auto written = snapshot::write_snapshot(std::move(*reading), "read");
    if (!written) {
      state.SkipWithError(written.error().message.c_str());
      return;
    }
    const double wall2 = wall_seconds();
    split.phone_cpu += sim1 - sim0;
    split.client_cpu += cpu1 - cpu0;
    split.read_wall += wall1 - wall0;
    split.files_wall += wall2 - wall1;
    state.PauseTiming();
    fs::remove_all(written->snapshot_dir);
    state.ResumeTiming();
  }
  split.report(state);
}

void BM_IconStateRead_Ours(benchmark::State& state) {
  Simulator& sim = simulator();
  Split split;
  for (auto _ : state) {
    const double wall0 = wall_seconds(), cpu0 = thread_cpu_seconds(), sim0 = sim.cpu_seconds();
    const auto endpoint = device::find_usb_device(kUdid);
    if (!endpoint) {
      state.SkipWithError(endpoint.error().message.c_str());
      return;
    }
    auto springboard =
        device::connect_springboard_with_timeout(*endpoint, std::chrono::seconds(30));
    if (!springboard) {
      state.SkipWithError(springboard.error().message.c_str());
      return;
    }
    const auto raw = device::exchange_framed_plist(*springboard, device::get_icon_state_request(),
                                                   base::Deadline::after(std::chrono::seconds(30)));
    if (!raw) {
      state.SkipWithError(raw.error().description().c_str());
      return;
    }
    auto parsed = plist::read_plist(*raw);
    benchmark::DoNotOptimize(parsed);
    split.phone_cpu += sim.cpu_seconds() - sim0;
    split.client_cpu += thread_cpu_seconds() - cpu0;
    split.read_wall += wall_seconds() - wall0;
  }
  split.report(state);
}

void BM_IconStateRead_Libimobiledevice(benchmark::State& state) {
  Simulator& sim = simulator();
  Split split;
  for (auto _ : state) {
    const double wall0 = wall_seconds(), cpu0 = thread_cpu_seconds(), sim0 = sim.cpu_seconds();
    idevice_t device = nullptr;
    if (idevice_new_with_options(&device, kUdid, IDEVICE_LOOKUP_USBMUX) != IDEVICE_E_SUCCESS) {
      state.SkipWithError("libimobiledevice: device not found");
      return;
    }
    lockdownd_client_t lockdown = nullptr;
    lockdownd_service_descriptor_t service = nullptr;
    sbservices_client_t springboard = nullptr;
    plist_t icon_state = nullptr;
    const bool read =
        lockdownd_client_new_with_handshake(device, &lockdown, "vt-bench") == LOCKDOWN_E_SUCCESS &&
        lockdownd_start_service(lockdown, "com.apple.springboardservices", &service) ==
            LOCKDOWN_E_SUCCESS &&
        sbservices_client_new(device, service, &springboard) == SBSERVICES_E_SUCCESS &&
        sbservices_get_icon_state(springboard, &icon_state, "2") == SBSERVICES_E_SUCCESS;
    benchmark::DoNotOptimize(icon_state);
    split.phone_cpu += sim.cpu_seconds() - sim0;
    split.client_cpu += thread_cpu_seconds() - cpu0;
    split.read_wall += wall_seconds() - wall0;
    if (icon_state != nullptr) plist_free(icon_state);
    if (springboard != nullptr) sbservices_client_free(springboard);
    if (service != nullptr) lockdownd_service_descriptor_free(service);
    if (lockdown != nullptr) lockdownd_client_free(lockdown);
    idevice_free(device);
    if (!read) {
      state.SkipWithError("libimobiledevice: the icon-state read failed");
      return;
    }
  }
  split.report(state);
}

BENCHMARK(BM_DeviceReadLayout)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_IconStateRead_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_IconStateRead_Libimobiledevice)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

}  // namespace
}  // namespace vt::bench

BENCHMARK_MAIN();
