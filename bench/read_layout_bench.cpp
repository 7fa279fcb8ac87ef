// device_read_layout end to end against the simulated phone, on the largest layout
// with 400 installed apps, split into the phone's share (the simulator's CPU time),
// our protocol work (this process's CPU time while it reads the phone) and the
// snapshot files. Beside it, the same icon-state read made by libimobiledevice's
// SpringBoard client and by ours, both against the same simulator: device lookup,
// lockdown session, SpringBoard service, getIconState and the parsed reply.
//
// The counters are seconds per iteration: phone_cpu (the simulator), client_cpu (this
// process, every thread of it: our protocol work, or libimobiledevice's), read_wall (the
// phone read), files_cpu and files_wall (the records and the snapshot files). Each row
// starts on an idle simulator. The run ends with our CPU time for the whole command, and
// for the bare read, over libimobiledevice's: on a loaded machine these are steadier than
// wall times. The goal: the whole command at most twice libimobiledevice's bare read.
#include <benchmark/benchmark.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/sbservices.h>
#include <plist/plist.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_flags.hpp"
#include "bench_simulator.hpp"
#include "device/busy_lock.hpp"
#include "device/discovery.hpp"
#include "device/lockdown.hpp"
#include "device/springboard.hpp"
#include "device/time_limits.hpp"
#include "plist/read.hpp"
#include "snapshot/capture.hpp"

namespace vt::bench {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Per-iteration averages of the measured parts.
struct Split {
  double phone_cpu = 0, client_cpu = 0, read_wall = 0, files_cpu = 0, files_wall = 0;

  void report(benchmark::State& state) const {
    const auto avg = benchmark::Counter::kAvgIterations;
    state.counters["phone_cpu"] = benchmark::Counter(phone_cpu, avg);
    state.counters["client_cpu"] = benchmark::Counter(client_cpu, avg);
    state.counters["read_wall"] = benchmark::Counter(read_wall, avg);
    if (files_wall > 0) {
      state.counters["files_cpu"] = benchmark::Counter(files_cpu, avg);
      state.counters["files_wall"] = benchmark::Counter(files_wall, avg);
    }
  }
};

void BM_DeviceReadLayout(benchmark::State& state) {
  Simulator& sim = simulator();
  sim.wait_until_idle();
  Split split;
  for (auto _ : state) {
    const double wall0 = wall_seconds(), cpu0 = process_cpu_seconds(), sim0 = sim.cpu_seconds();
    const auto lock = device::acquire_device_lock();
    auto reading = snapshot::read_phone(kUdid, snapshot::AppInventory::Read);
    if (!reading) {
      state.SkipWithError(reading.error().message.c_str());
      return;
    }
    const double wall1 = wall_seconds(), cpu1 = process_cpu_seconds(), sim1 = sim.cpu_seconds();
    const auto written = snapshot::write_snapshot(std::move(*reading), "read");
    if (!written) {
      state.SkipWithError(written.error().message.c_str());
      return;
    }
    const double wall2 = wall_seconds(), cpu2 = process_cpu_seconds();
    split.phone_cpu += sim1 - sim0;
    split.client_cpu += cpu1 - cpu0;
    split.read_wall += wall1 - wall0;
    split.files_cpu += cpu2 - cpu1;
    split.files_wall += wall2 - wall1;
    state.PauseTiming();
    fs::remove_all(written->snapshot_dir);
    state.ResumeTiming();
  }
  split.report(state);
}

void BM_IconStateRead_Ours(benchmark::State& state) {
  Simulator& sim = simulator();
  sim.wait_until_idle();
  Split split;
  for (auto _ : state) {
    const double wall0 = wall_seconds(), cpu0 = process_cpu_seconds(), sim0 = sim.cpu_seconds();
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
    const auto raw =
        device::read_icon_state(*springboard, base::Deadline::after(std::chrono::seconds(30)));
    if (!raw) {
      state.SkipWithError(raw.error().description().c_str());
      return;
    }
    auto parsed = plist::read_plist(*raw);
    benchmark::DoNotOptimize(parsed);
    split.phone_cpu += sim.cpu_seconds() - sim0;
    split.client_cpu += process_cpu_seconds() - cpu0;
    split.read_wall += wall_seconds() - wall0;
  }
  split.report(state);
}

void BM_IconStateRead_Libimobiledevice(benchmark::State& state) {
  Simulator& sim = simulator();
  sim.wait_until_idle();
  Split split;
  for (auto _ : state) {
    const double wall0 = wall_seconds(), cpu0 = process_cpu_seconds(), sim0 = sim.cpu_seconds();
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
    split.client_cpu += process_cpu_seconds() - cpu0;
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

BENCHMARK(BM_DeviceReadLayout)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IconStateRead_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IconStateRead_Libimobiledevice)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, keeping each run's counters for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      for (const char* name : {"client_cpu", "files_cpu"}) {
        const auto counter = run.counters.find(name);
        if (counter != run.counters.end()) cpu_[run.run_name.function_name][name] = counter->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Our CPU time for `ours` over libimobiledevice's for its icon-state read, with the
  // share of the phone read and of the files.
  void print_ratio(const std::string& ours, double goal = 0) {
    const double base = cpu_["BM_IconStateRead_Libimobiledevice"]["client_cpu"];
    if (base <= 0 || !cpu_.contains(ours)) return;
    const double read = cpu_[ours]["client_cpu"] / base, files = cpu_[ours]["files_cpu"] / base;
    std::printf("%s CPU / libimobiledevice's icon-state read CPU = %.2f (read %.2f, files %.2f)",
                ours.c_str(), read + files, read, files);
    if (goal > 0) std::printf(" (goal %.1f: %s)", goal, read + files <= goal ? "met" : "OVER");
    std::printf("\n");
  }

 private:
  std::map<std::string, std::map<std::string, double>> cpu_;
};

}  // namespace
}  // namespace vt::bench

int main(int argc, char** argv) {
  // Each read takes tens of milliseconds: three seconds of them give steady figures.
  if (!vt::bench::initialize_with_defaults(argc, argv, {"--benchmark_min_time=3"})) return 1;
  vt::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_DeviceReadLayout", 2.0);
  reporter.print_ratio("BM_IconStateRead_Ours");
  benchmark::Shutdown();
  return 0;
}
