// The layout model and the arrangement engine on the largest layout: parsing the phone's
// binary reply as an icon state (reading included), the summary for the front end, the
// layout fingerprint, and an arrangement that moves every page and makes one new folder.
#include <benchmark/benchmark.h>

#include "largest_arrangement.hpp"
#include "layout/arrangement.hpp"
#include "layout/fingerprint.hpp"
#include "layout/summary.hpp"

namespace vt::layout {
namespace {

using bench::largest_reply;

const IconState& largest() {
  return bench::largest_icon_state();
}

void BM_ParseIconState(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_icon_state(largest_reply()));
}
BENCHMARK(BM_ParseIconState)->Unit(benchmark::kMillisecond);

void BM_SummarizeLayout(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(summarize_layout(largest()));
}
BENCHMARK(BM_SummarizeLayout)->Unit(benchmark::kMillisecond);

void BM_LayoutDigestOfLists(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(layout_digest_of_lists(largest()));
}
BENCHMARK(BM_LayoutDigestOfLists)->Unit(benchmark::kMillisecond);

// What reading the phone costs the layout model: the reply parsed (which reads it),
// summarised and fingerprinted.
void BM_ReadParseSummarizeDigest(benchmark::State& state) {
  for (auto _ : state) {
    auto lists = parse_icon_state(largest_reply());
    benchmark::DoNotOptimize(summarize_layout(*lists));
    benchmark::DoNotOptimize(layout_digest_of_lists(*lists));
  }
}
BENCHMARK(BM_ReadParseSummarizeDigest)->Unit(benchmark::kMillisecond);

void BM_ArrangeLayout(benchmark::State& state) {
  const nlohmann::json arrangement = bench::every_page_moved_and_a_new_folder();
  const nlohmann::json metrics = nullptr;
  for (auto _ : state) {
    auto result = arrange_layout(largest(), arrangement, metrics);
    if (!result) state.SkipWithError(result.error().message.c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ArrangeLayout)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vt::layout
