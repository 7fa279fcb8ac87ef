// The restore core on the restore case of the largest layout (largest_restore_case.hpp):
// the core (item choice, target builder, pure-rearrangement check: what the commit
// repeats under the busy lock) and the restore preview's self-check are timed apart,
// beside the arrangement engine on the same layout. Beside them, the apply preview's plan_apply on
// a snapshot of the largest layout with the engine's arrangement, and its steps apart from the
// engine: reading and hashing the snapshot's files, parsing the icon state, and the two layout
// fingerprints. Last, the restore preview's plan_restore on snapshots of the restore case's two
// layouts, the phone's with an inventory of its every app, and its steps: reading and hashing the
// snapshots' layouts, parsing them and the inventory, the restore core with the self-check, the
// two fingerprints, the two layout summaries and the differences. The run ends with every
// figure's ratio to libplist's bare parse of the largest layout's binary reply, the measure the
// layout model is held to, each a ratio of medians over interleaved runs (ratio_reporter.hpp).
// The goals (plan_apply 1.1, the restore core 0.6, plan_restore 3.5 of libplist's parse) are
// held both by the warm loops and by the one-off calls at the end of the file, which time
// each of those steps and libplist's parse with the others run between any two calls.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <utility>

#include "../tests/support/temp_dir.hpp"
#include "largest_arrangement.hpp"
#include "largest_restore_case.hpp"
#include "layout/arrangement.hpp"
#include "layout/fingerprint.hpp"
#include "layout/summary.hpp"
#include "libplist_read.hpp"
#include "planning/apply_preview.hpp"
#include "planning/layout_diff.hpp"
#include "planning/restore_item_choice.hpp"
#include "planning/restore_preview.hpp"
#include "planning/restore_target.hpp"
#include "planning/target_checks.hpp"
#include "ratio_reporter.hpp"
#include "snapshot/readers.hpp"
#include "snapshot/testing/snapshot_fixture.hpp"

namespace vt::planning {
namespace {

base::Status restore_core(const bench::RestoreCase& c) {
  RestoreWalk walk(c.saved, c.phone);
  auto choices = choose_restore_items(walk, c.installed, c.grid);
  if (!choices) return base::fail(std::move(choices.error()));
  auto target = build_restore_target(walk, *choices, c.grid);
  if (!target) return base::fail(std::move(target.error()));
  return validate_pure_rearrangement(walk, *target, choices->to_library, choices->returned);
}

void BM_LibplistFromBin(benchmark::State& state) {
  bench::time_libplist_read(state, plist_from_bin, bench::largest_reply(), "the reply");
}
BENCHMARK(BM_LibplistFromBin)->Unit(benchmark::kMillisecond);

void BM_ArrangeLayout(benchmark::State& state) {
  const nlohmann::json arrangement = bench::every_page_moved_and_a_new_folder();
  for (auto _ : state) {
    auto result = layout::arrange_layout(bench::largest_icon_state(), arrangement, nullptr);
    if (!result) state.SkipWithError(result.error().message.c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ArrangeLayout)->Unit(benchmark::kMillisecond);

void BM_RestoreCore(benchmark::State& state) {
  const bench::RestoreCase& c = bench::largest_restore_case();
  for (auto _ : state) {
    const base::Status status = restore_core(c);
    if (!status) state.SkipWithError(status.error().message.c_str());
  }
}
BENCHMARK(BM_RestoreCore)->Unit(benchmark::kMillisecond);

void BM_RestoreSelfCheck(benchmark::State& state) {
  const bench::RestoreCase& c = bench::largest_restore_case();
  const auto choices = choose_restore_items(c.saved, c.phone, c.installed, c.grid);
  const auto target = build_restore_target(c.saved, c.phone, *choices, c.grid);
  for (auto _ : state) {
    const base::Status status = check_target_reproduces_saved(c.saved, c.phone, *target, *choices);
    if (!status) state.SkipWithError(status.error().message.c_str());
  }
}
BENCHMARK(BM_RestoreSelfCheck)->Unit(benchmark::kMillisecond);

// The data folder of every snapshot written here: readers refuse folders outside it.
void use_bench_data_dir() {
  static const vt::testing::ScopedDataDir data;
}

// The largest layout saved as a layout read saves it.
struct ApplyCase {
  std::string snapshot_dir;
  nlohmann::json arrangement = bench::every_page_moved_and_a_new_folder();
};

const ApplyCase& apply_case() {
  static const ApplyCase* const c = [] {
    use_bench_data_dir();
    auto* made = new ApplyCase;
    made->snapshot_dir =
        snapshot::testing::write_fixture(snapshot::testing::reading_of(bench::largest_icon_state()))
            .string();
    return made;
  }();
  return *c;
}

// The program moves the arrangement it decoded from the page's call into the plan: the
// copy handed over each time is made untimed.
void BM_PlanApply(benchmark::State& state) {
  const ApplyCase& c = apply_case();
  for (auto _ : state) {
    state.PauseTiming();
    nlohmann::json arrangement = c.arrangement;
    state.ResumeTiming();
    auto plan = plan_apply(c.snapshot_dir, std::move(arrangement));
    if (!plan) state.SkipWithError(plan.error().message.c_str());
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_PlanApply)->Unit(benchmark::kMillisecond);

void BM_PlanApplyReadAndHashFiles(benchmark::State& state) {
  const ApplyCase& c = apply_case();
  for (auto _ : state) {
    auto raw = snapshot::read_snapshot_raw(c.snapshot_dir);
    if (!raw) state.SkipWithError(raw.error().message.c_str());
    benchmark::DoNotOptimize(raw);
  }
}
BENCHMARK(BM_PlanApplyReadAndHashFiles)->Unit(benchmark::kMillisecond);

void BM_PlanApplyParse(benchmark::State& state) {
  const std::string raw = snapshot::read_snapshot_raw(apply_case().snapshot_dir)->bytes;
  for (auto _ : state) {
    auto lists = layout::parse_icon_state(raw);
    benchmark::DoNotOptimize(lists);
  }
}
BENCHMARK(BM_PlanApplyParse)->Unit(benchmark::kMillisecond);

void BM_PlanApplyFingerprints(benchmark::State& state) {
  const layout::IconState& baseline = bench::largest_icon_state();
  const layout::IconState target =
      layout::arrange_layout(baseline, apply_case().arrangement, nullptr)->target;
  for (auto _ : state) {
    std::string before = layout::layout_digest_of_lists(baseline);
    std::string after = layout::layout_digest_of_lists(target);
    benchmark::DoNotOptimize(before);
    benchmark::DoNotOptimize(after);
  }
}
BENCHMARK(BM_PlanApplyFingerprints)->Unit(benchmark::kMillisecond);

// The restore case saved: the saved layout as a read, the phone's as the fresh
// "prerestore" snapshot with an inventory of every installed app.
struct RestoreSnapshots {
  std::string saved_dir;
  std::string fresh_dir;
  layout::IconState target;
};

const RestoreSnapshots& restore_snapshots() {
  static const RestoreSnapshots* const made = [] {
    use_bench_data_dir();
    const bench::RestoreCase& c = bench::largest_restore_case();
    nlohmann::json apps = nlohmann::json::array();
    for (const std::string& id : c.installed) {
      apps.push_back({{"ApplicationType", "User"}, {"CFBundleIdentifier", id}});
    }
    auto* s = new RestoreSnapshots;
    s->saved_dir =
        snapshot::testing::write_fixture(snapshot::testing::reading_of(c.saved)).string();
    s->fresh_dir =
        snapshot::testing::write_fixture(
            snapshot::testing::reading_of(c.phone, nlohmann::json{{"apps", apps}}), "prerestore")
            .string();
    const auto choices = choose_restore_items(c.saved, c.phone, c.installed, c.grid);
    s->target = *build_restore_target(c.saved, c.phone, *choices, c.grid);
    return s;
  }();
  return *made;
}

void BM_PlanRestore(benchmark::State& state) {
  const RestoreSnapshots& s = restore_snapshots();
  for (auto _ : state) {
    auto plan = plan_restore(s.saved_dir, s.fresh_dir);
    if (!plan) state.SkipWithError(plan.error().message.c_str());
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_PlanRestore)->Unit(benchmark::kMillisecond);

void BM_PlanRestoreReadAndHashFiles(benchmark::State& state) {
  const RestoreSnapshots& s = restore_snapshots();
  for (auto _ : state) {
    auto saved = snapshot::read_snapshot_raw(s.saved_dir);
    auto fresh = snapshot::read_snapshot_raw(s.fresh_dir);
    if (!saved || !fresh) state.SkipWithError("unreadable snapshot");
    benchmark::DoNotOptimize(saved);
    benchmark::DoNotOptimize(fresh);
  }
}
BENCHMARK(BM_PlanRestoreReadAndHashFiles)->Unit(benchmark::kMillisecond);

// Both icon states, and the installed set as plan_restore takes it from the inventory:
// its file read, hashed and parsed.
void BM_PlanRestoreParse(benchmark::State& state) {
  const RestoreSnapshots& s = restore_snapshots();
  const std::string saved = snapshot::read_snapshot_raw(s.saved_dir)->bytes;
  const std::string fresh = snapshot::read_snapshot_raw(s.fresh_dir)->bytes;
  for (auto _ : state) {
    auto saved_lists = layout::parse_icon_state(saved);
    auto fresh_lists = layout::parse_icon_state(fresh);
    auto installed = read_installed_app_ids(s.fresh_dir);
    benchmark::DoNotOptimize(saved_lists);
    benchmark::DoNotOptimize(fresh_lists);
    benchmark::DoNotOptimize(installed);
  }
}
BENCHMARK(BM_PlanRestoreParse)->Unit(benchmark::kMillisecond);

// The item choice, the target builder, the self-check and the pure-rearrangement check.
void BM_PlanRestoreCore(benchmark::State& state) {
  const bench::RestoreCase& c = bench::largest_restore_case();
  for (auto _ : state) {
    RestoreWalk walk(c.saved, c.phone);
    auto choices = choose_restore_items(walk, c.installed, c.grid);
    auto target = build_restore_target(walk, *choices, c.grid);
    base::Status checked = check_target_reproduces_saved(c.saved, c.phone, *target, *choices);
    if (checked) {
      checked = validate_pure_rearrangement(walk, *target, choices->to_library, choices->returned);
    }
    if (!checked) state.SkipWithError(checked.error().message.c_str());
    benchmark::DoNotOptimize(target);
  }
}
BENCHMARK(BM_PlanRestoreCore)->Unit(benchmark::kMillisecond);

void BM_PlanRestoreFingerprints(benchmark::State& state) {
  const layout::IconState& phone = bench::largest_restore_case().phone;
  const layout::IconState& target = restore_snapshots().target;
  for (auto _ : state) {
    std::string before = layout::layout_digest_of_lists(phone);
    std::string after = layout::layout_digest_of_lists(target);
    benchmark::DoNotOptimize(before);
    benchmark::DoNotOptimize(after);
  }
}
BENCHMARK(BM_PlanRestoreFingerprints)->Unit(benchmark::kMillisecond);

void BM_PlanRestoreSummaries(benchmark::State& state) {
  const layout::IconState& phone = bench::largest_restore_case().phone;
  const layout::IconState& target = restore_snapshots().target;
  for (auto _ : state) {
    base::JsonText current = layout::dock_and_pages(phone);
    base::JsonText summary = layout::dock_and_pages(target);
    benchmark::DoNotOptimize(current);
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(BM_PlanRestoreSummaries)->Unit(benchmark::kMillisecond);

void BM_PlanRestoreDifferences(benchmark::State& state) {
  const layout::IconState& phone = bench::largest_restore_case().phone;
  const layout::IconState& target = restore_snapshots().target;
  for (auto _ : state) {
    nlohmann::json preview = diff_layouts(phone, target);
    benchmark::DoNotOptimize(preview);
  }
}
BENCHMARK(BM_PlanRestoreDifferences)->Unit(benchmark::kMillisecond);

// The one-off calls: the program calls each of these steps once now and then, between
// other work that takes its data out of the caches. Each timed call here follows one call
// of each of the other steps, so that it meets the caches as a one-off call does, beside
// the warm loops above that repeat one step with its data in the caches.
struct RotatedStep {
  const char* name;
  bool (*run)();
  void (*prepare)() = nullptr;  // before each call, untimed
};

bool libplist_parse_once() {
  return bench::libplist_read_once(plist_from_bin, bench::largest_reply());
}

std::optional<nlohmann::json> handed_arrangement;

void hand_over_arrangement() {
  handed_arrangement = apply_case().arrangement;
}

bool plan_apply_once() {
  auto plan = plan_apply(apply_case().snapshot_dir, *std::exchange(handed_arrangement, {}));
  benchmark::DoNotOptimize(plan);
  return plan.has_value();
}

bool restore_core_once() {
  return restore_core(bench::largest_restore_case()).has_value();
}

bool plan_restore_once() {
  const RestoreSnapshots& s = restore_snapshots();
  auto plan = plan_restore(s.saved_dir, s.fresh_dir);
  benchmark::DoNotOptimize(plan);
  return plan.has_value();
}

constexpr RotatedStep kRotatedSteps[] = {
    {"libplist's parse", libplist_parse_once},
    {"plan_apply", plan_apply_once, hand_over_arrangement},
    {"the restore core", restore_core_once},
    {"plan_restore", plan_restore_once},
};

void BM_OneOff(benchmark::State& state, std::size_t step) {
  const RotatedStep& timed = kRotatedSteps[step];
  for (auto _ : state) {
    state.PauseTiming();
    for (const RotatedStep& other : kRotatedSteps) {
      if (&other == &timed) continue;
      if (other.prepare != nullptr) other.prepare();
      other.run();
    }
    if (timed.prepare != nullptr) timed.prepare();
    state.ResumeTiming();
    if (!timed.run()) state.SkipWithError((std::string(timed.name) + " failed").c_str());
  }
}
BENCHMARK_CAPTURE(BM_OneOff, LibplistFromBin, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneOff, PlanApply, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneOff, RestoreCore, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneOff, PlanRestore, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vt::planning

int main(int argc, char** argv) {
  vt::bench::RatioReporter reporter;
  if (!vt::bench::run_interleaved(argc, argv, reporter)) return 1;
  const std::string bare = "BM_LibplistFromBin";
  reporter.print_ratio("BM_ArrangeLayout", bare);
  reporter.print_ratio("BM_RestoreCore", bare, 0.6);
  reporter.print_ratio("BM_RestoreSelfCheck", bare);
  reporter.print_ratio("BM_PlanApply", bare, 1.1);
  for (const char* step :
       {"BM_PlanApplyReadAndHashFiles", "BM_PlanApplyParse", "BM_PlanApplyFingerprints"}) {
    reporter.print_ratio(step, bare);
  }
  reporter.print_ratio("BM_PlanRestore", bare, 3.5);
  for (const char* step :
       {"BM_PlanRestoreReadAndHashFiles", "BM_PlanRestoreParse", "BM_PlanRestoreCore",
        "BM_PlanRestoreFingerprints", "BM_PlanRestoreSummaries", "BM_PlanRestoreDifferences"}) {
    reporter.print_ratio(step, bare);
  }
  // The goals hold for the one-off calls too, against libplist's parse met the same way.
  const std::string bare_once = "BM_OneOff/LibplistFromBin";
  reporter.print_ratio("BM_OneOff/PlanApply", bare_once, 1.1);
  reporter.print_ratio("BM_OneOff/RestoreCore", bare_once, 0.6);
  reporter.print_ratio("BM_OneOff/PlanRestore", bare_once, 3.5);
  benchmark::Shutdown();
  return 0;
}
