// Reading the phone's binary icon-state reply for the largest layout, with our reader
// and, side by side on the same bytes, with libplist's plist_from_bin; and writing
// it. The argument is the number of folders on each page: 1 (about 2,400 dictionaries),
// 5 (about 10,500) and 24, every page slot a folder (about 49,000). The run ends with
// our reading's and our writing's ratios to libplist's reading of the same bytes.
//
// On a virtual machine where first touching a page is slow, the larger runs mostly
// measure the kernel: glibc returns each freed tree to the system and the next
// iteration faults it in again. To measure the codecs rather than that, run with
//   GLIBC_TUNABLES=glibc.malloc.trim_threshold=1073741824:glibc.malloc.mmap_threshold=1073741824
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "largest_layout.hpp"
#include "libplist_read.hpp"
#include "plist/read.hpp"
#include "ratio_reporter.hpp"

namespace vt::bench {
namespace {

const std::string& reply(int folders_per_page) {
  static std::map<int, std::string> replies;
  auto [it, inserted] = replies.try_emplace(folders_per_page);
  if (inserted) it->second = largest_layout_reply(folders_per_page);
  return it->second;
}

void BM_ReadBinaryReply_Ours(benchmark::State& state) {
  const std::string& bytes = reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto value = plist::read_binary(bytes);
    if (!value) state.SkipWithError(value.error().message.c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ReadBinaryReply_Libplist(benchmark::State& state) {
  const std::string& bytes = reply(static_cast<int>(state.range(0)));
  bench::time_libplist_read(state, plist_from_bin, bytes, "the reply");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Writing the same layout, as every fingerprint of it does.
void BM_WriteBinary_Ours(benchmark::State& state) {
  const plist::Value layout = largest_layout(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(plist::write_binary(layout));
}

BENCHMARK(BM_ReadBinaryReply_Ours)->Arg(1)->Arg(5)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBinaryReply_Libplist)->Arg(1)->Arg(5)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteBinary_Ours)->Arg(1)->Arg(5)->Arg(24)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vt::bench

int main(int argc, char** argv) {
  vt::bench::RatioReporter reporter;
  if (!vt::bench::run_interleaved(argc, argv, reporter)) return 1;
  for (const char* folders : {"1", "5", "24"}) {
    const std::string bare = std::string("BM_ReadBinaryReply_Libplist/") + folders;
    reporter.print_ratio(std::string("BM_ReadBinaryReply_Ours/") + folders, bare);
    reporter.print_ratio(std::string("BM_WriteBinary_Ours/") + folders, bare);
  }
  benchmark::Shutdown();
  return 0;
}
