// The layout model and the arrangement engine on the largest layout, beside libplist
// reading the same bytes: parsing the phone's binary reply as an icon state (reading
// included), the summary for the front end, the layout fingerprint, an arrangement that
// moves every page and makes one new folder, and the same layout read as XML. The run
// ends with the ratios to libplist's bare reads.
#include <benchmark/benchmark.h>

#include "largest_arrangement.hpp"
#include "layout/arrangement.hpp"
#include "layout/fingerprint.hpp"
#include "layout/summary.hpp"
#include "libplist_read.hpp"
#include "plist/read.hpp"
#include "ratio_reporter.hpp"

namespace vt::layout {
namespace {

using bench::largest_reply;

const IconState& largest() {
  return bench::largest_icon_state();
}

const std::string& largest_xml() {
  static const std::string text = *plist::write_xml(bench::largest_layout());
  return text;
}

void BM_LibplistFromBin(benchmark::State& state) {
  bench::time_libplist_read(state, plist_from_bin, largest_reply(), "the reply");
}
BENCHMARK(BM_LibplistFromBin)->Unit(benchmark::kMillisecond);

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

void BM_ReadXml_Ours(benchmark::State& state) {
  const std::string& text = largest_xml();
  for (auto _ : state) {
    auto value = plist::read_xml(text);
    if (!value) state.SkipWithError(value.error().message.c_str());
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadXml_Ours)->Unit(benchmark::kMillisecond);

void BM_ReadXml_Libplist(benchmark::State& state) {
  bench::time_libplist_read(state, plist_from_xml, largest_xml(), "the XML");
}
BENCHMARK(BM_ReadXml_Libplist)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vt::layout

int main(int argc, char** argv) {
  vt::bench::RatioReporter reporter;
  if (!vt::bench::run_interleaved(argc, argv, reporter)) return 1;
  const std::string bare = "BM_LibplistFromBin";
  reporter.print_ratio("BM_ReadParseSummarizeDigest", bare, 1.5);
  for (const char* step : {"BM_ParseIconState", "BM_SummarizeLayout", "BM_LayoutDigestOfLists"}) {
    reporter.print_ratio(step, bare);
  }
  reporter.print_ratio("BM_ArrangeLayout", bare, 0.7);
  reporter.print_ratio("BM_ReadXml_Ours", "BM_ReadXml_Libplist", 1.0);
  benchmark::Shutdown();
  return 0;
}
