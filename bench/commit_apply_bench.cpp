// A layout commit end to end against the simulated phone, on the largest layout with
// 400 installed apps: the "preapply" read, the checks, the setIconState send and one
// read-back, with no pause before it and no wait for a reply beyond the phone's own
// answer. Split into the phone's
// share (the simulator's CPU time), our protocol work (this thread's CPU time, less
// that of the files) and the files (the two snapshot folders and the journal, written
// again on their own after each commit). Beside it, the send of the same layout by
// libimobiledevice's sbservices_set_icon_state and by ours, to the same simulator:
// device lookup, lockdown session, SpringBoard service and the setIconState request.
// Neither waits for the phone, so each send is followed, untimed, by a wait until the
// simulator is idle again; its CPU time up to then is the phone's share.
//
// Counters, seconds per iteration: phone_cpu, client_cpu (the sending thread),
// protocol_cpu (client_cpu less files_cpu), files_cpu and files_wall.
#include <benchmark/benchmark.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/sbservices.h>
#include <plist/plist.h>

#include "bench_flags.hpp"
#include "bench_simulator.hpp"
#include "device/busy_lock.hpp"
#include "device/discovery.hpp"
#include "device/lockdown.hpp"
#include "device/springboard.hpp"
#include "device/time_limits.hpp"
#include "layout/testing/layout_builder.hpp"
#include "planning/apply_preview.hpp"
#include "snapshot/capture.hpp"
#include "store/data_dir.hpp"
#include "store/device_ref.hpp"
#include "writer/commit_apply.hpp"

namespace vt::bench {
namespace {

device::TimeLimits no_waits() {
  device::TimeLimits limits;
  limits.read_back_pause = std::chrono::milliseconds(0);
  return limits;
}

// The phone's layout with the first two items of page 1 swapped, as a stored plan.
planning::PreparedPlan swap_plan() {
  const auto lock = device::acquire_device_lock();
  const auto read = snapshot::capture_snapshot(kUdid, "read", snapshot::AppInventory::Read);
  if (!read) std::abort();
  json arrangement = layout::testing::arrangement_of(read->layout);
  std::swap(arrangement["pages"][0][0], arrangement["pages"][0][1]);
  auto planned = planning::plan_apply(read->snapshot_dir, arrangement);
  if (!planned) std::abort();
  return {std::move(planned->plan), kUdid, false};
}

// The files a commit writes, written on their own: a snapshot with the app list, one
// without, and a journal of five events.
void write_commit_files(const snapshot::PhoneReading& reading) {
  snapshot::PhoneReading without_apps = reading;
  without_apps.inventory.reset();
  if (!snapshot::write_snapshot(reading, "preapply") ||
      !snapshot::write_snapshot(without_apps, "post0")) {
    std::abort();
  }
  auto journal = writer::open_journal(store::make_device_ref(kUdid), "arrangement", "bench");
  if (!journal) std::abort();
  for (const char* state : {"validating", "appLibraryListBuilt", "writing", "verifying"}) {
    if (!writer::append_journal_event(*journal, state, {{"step", state}})) std::abort();
  }
  writer::append_journal_event_best_effort(*journal, "verified",
                                           {{"observations", json::array({{{"attempt", 0}}})}});
}

void remove_device_files() {
  fs::remove_all(store::device_dir(store::make_device_ref(kUdid)));
}

void BM_CommitApply(benchmark::State& state) {
  Simulator& sim = simulator();
  const device::ScopedTimeLimits limits(no_waits());
  const auto reading = [] {
    const auto lock = device::acquire_device_lock();
    return snapshot::read_phone(kUdid, snapshot::AppInventory::Read);
  }();
  if (!reading) {
    state.SkipWithError(reading.error().message.c_str());
    return;
  }
  double phone_cpu = 0, client_cpu = 0, files_cpu = 0, files_wall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    planning::PreparedPlan plan = swap_plan();
    state.ResumeTiming();

    const double cpu0 = thread_cpu_seconds(), sim0 = sim.cpu_seconds();
    const auto result =
        writer::commit_apply_plan({std::move(plan), "Approved in the benchmark", false});
    client_cpu += thread_cpu_seconds() - cpu0;
    if (!result || (*result)["outcome"] != "verified") {
      state.SkipWithError(result ? "the phone did not show the target"
                                 : result.error().message.c_str());
      return;
    }

    state.PauseTiming();
    sim.wait_until_idle();
    phone_cpu += sim.cpu_seconds() - sim0;
    remove_device_files();
    const double wall1 = wall_seconds(), cpu1 = thread_cpu_seconds();
    write_commit_files(*reading);
    files_cpu += thread_cpu_seconds() - cpu1;
    files_wall += wall_seconds() - wall1;
    remove_device_files();
    state.ResumeTiming();
  }
  const auto avg = benchmark::Counter::kAvgIterations;
  state.counters["phone_cpu"] = benchmark::Counter(phone_cpu, avg);
  state.counters["client_cpu"] = benchmark::Counter(client_cpu, avg);
  state.counters["protocol_cpu"] = benchmark::Counter(client_cpu - files_cpu, avg);
  state.counters["files_cpu"] = benchmark::Counter(files_cpu, avg);
  state.counters["files_wall"] = benchmark::Counter(files_wall, avg);
}

struct SendSplit {
  double phone_cpu = 0, client_cpu = 0;

  void report(benchmark::State& state) const {
    const auto avg = benchmark::Counter::kAvgIterations;
    state.counters["phone_cpu"] = benchmark::Counter(phone_cpu, avg);
    state.counters["client_cpu"] = benchmark::Counter(client_cpu, avg);
  }
};

void BM_SetIconState_Ours(benchmark::State& state) {
  Simulator& sim = simulator();
  // The send does not wait for the phone's answer, as libimobiledevice's does not.
  device::TimeLimits no_reply_wait;
  no_reply_wait.set_icon_state_reply = std::chrono::milliseconds(0);
  const device::ScopedTimeLimits limits(no_reply_wait);
  const layout::IconState target = *largest_layout().as_array();
  SendSplit split;
  for (auto _ : state) {
    const double cpu0 = thread_cpu_seconds(), sim0 = sim.cpu_seconds();
    const bool sent = std::holds_alternative<device::IconStateSent>(
        device::send_icon_state(kUdid, target, std::nullopt));
    split.client_cpu += thread_cpu_seconds() - cpu0;
    if (!sent) {
      state.SkipWithError("our setIconState send failed");
      break;
    }
    state.PauseTiming();
    sim.wait_until_idle();
    split.phone_cpu += sim.cpu_seconds() - sim0;
    state.ResumeTiming();
  }
  split.report(state);
}

void BM_SetIconState_Libimobiledevice(benchmark::State& state) {
  Simulator& sim = simulator();
  const std::string bytes = plist::write_binary(largest_layout());
  plist_t target = nullptr;
  plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &target);
  SendSplit split;
  for (auto _ : state) {
    const double cpu0 = thread_cpu_seconds(), sim0 = sim.cpu_seconds();
    idevice_t device = nullptr;
    if (idevice_new_with_options(&device, kUdid, IDEVICE_LOOKUP_USBMUX) != IDEVICE_E_SUCCESS) {
      state.SkipWithError("libimobiledevice: device not found");
      break;
    }
    lockdownd_client_t lockdown = nullptr;
    lockdownd_service_descriptor_t service = nullptr;
    sbservices_client_t springboard = nullptr;
    const bool sent =
        lockdownd_client_new_with_handshake(device, &lockdown, "vt-bench") == LOCKDOWN_E_SUCCESS &&
        lockdownd_start_service(lockdown, "com.apple.springboardservices", &service) ==
            LOCKDOWN_E_SUCCESS &&
        sbservices_client_new(device, service, &springboard) == SBSERVICES_E_SUCCESS &&
        sbservices_set_icon_state(springboard, target) == SBSERVICES_E_SUCCESS;
    split.client_cpu += thread_cpu_seconds() - cpu0;
    state.PauseTiming();
    if (springboard != nullptr) sbservices_client_free(springboard);
    if (service != nullptr) lockdownd_service_descriptor_free(service);
    if (lockdown != nullptr) lockdownd_client_free(lockdown);
    idevice_free(device);
    sim.wait_until_idle();
    split.phone_cpu += sim.cpu_seconds() - sim0;
    state.ResumeTiming();
    if (!sent) {
      state.SkipWithError("libimobiledevice: the setIconState send failed");
      break;
    }
  }
  plist_free(target);
  split.report(state);
}

BENCHMARK(BM_CommitApply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetIconState_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetIconState_Libimobiledevice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vt::bench

int main(int argc, char** argv) {
  // Each commit takes tens of milliseconds: three seconds of them give steady figures.
  if (!vt::bench::initialize_with_defaults(argc, argv, {"--benchmark_min_time=3"})) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
