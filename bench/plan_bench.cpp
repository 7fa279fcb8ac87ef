// plan_apply on a snapshot of the largest layout, whole and split into its steps:
// reading and hashing the snapshot's files, parsing the icon state, the arrangement
// engine, and the two layout fingerprints. The whole should stay under twice the
// engine's share.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "../tests/support/temp_dir.hpp"
#include "largest_layout.hpp"
#include "layout/arrangement.hpp"
#include "layout/fingerprint.hpp"
#include "layout/testing/layout_builder.hpp"
#include "planning/apply_preview.hpp"
#include "snapshot/readers.hpp"
#include "snapshot/testing/snapshot_fixture.hpp"

namespace vt::planning {
namespace {

struct Fixture {
  vt::testing::ScopedDataDir data;
  std::string snapshot_dir;
  layout::IconState lists;
  nlohmann::json arrangement;
  nlohmann::json metrics;
};

// The snapshot as a layout read leaves it, and an arrangement that swaps the first two
// apps of page 1.
const Fixture& fixture() {
  static const Fixture* const made = [] {
    auto* f = new Fixture;
    f->lists = *layout::parse_icon_state(bench::largest_layout_reply());
    auto reading = snapshot::testing::reading_of(f->lists);
    f->metrics = reading.metrics;
    f->snapshot_dir = snapshot::testing::write_fixture(std::move(reading)).string();
    f->arrangement = layout::testing::arrangement_of(f->lists);
    std::swap(f->arrangement["pages"][0][0], f->arrangement["pages"][0][1]);
    return f;
  }();
  return *made;
}

void BM_PlanApply(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto plan = plan_apply(f.snapshot_dir, f.arrangement);
    if (!plan) state.SkipWithError(plan.error().message.c_str());
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_PlanApply)->Unit(benchmark::kMillisecond);

void BM_PlanApplyReadAndHashFiles(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(snapshot::read_snapshot_raw(f.snapshot_dir));
}
BENCHMARK(BM_PlanApplyReadAndHashFiles)->Unit(benchmark::kMillisecond);

void BM_PlanApplyParse(benchmark::State& state) {
  const std::string raw = snapshot::read_snapshot_raw(fixture().snapshot_dir)->bytes;
  for (auto _ : state) benchmark::DoNotOptimize(layout::parse_icon_state(raw));
}
BENCHMARK(BM_PlanApplyParse)->Unit(benchmark::kMillisecond);

void BM_PlanApplyArrange(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(layout::arrange_layout(f.lists, f.arrangement, f.metrics));
  }
}
BENCHMARK(BM_PlanApplyArrange)->Unit(benchmark::kMillisecond);

void BM_PlanApplyFingerprints(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto target = layout::arrange_layout(f.lists, f.arrangement, f.metrics)->target;
  for (auto _ : state) {
    benchmark::DoNotOptimize(layout::layout_digest_of_lists(f.lists));
    benchmark::DoNotOptimize(layout::layout_digest_of_lists(target));
  }
}
BENCHMARK(BM_PlanApplyFingerprints)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vt::planning
