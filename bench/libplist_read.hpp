// libplist's readers timed on the same bytes as ours, the measure ours are held to.
#pragma once

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdint>
#include <string>

namespace vt::bench {

// `read` is plist_from_bin or plist_from_xml, which every libplist release takes alike
// (newer ones return an error code as well, which the empty root already tells); `what`
// names the input in an error.
template <typename Read>
void time_libplist_read(benchmark::State& state, Read read, const std::string& bytes,
                        const char* what) {
  for (auto _ : state) {
    plist_t root = nullptr;
    read(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (root == nullptr)
      state.SkipWithError((std::string("libplist could not read ") + what).c_str());
    benchmark::DoNotOptimize(root);
    plist_free(root);
  }
}

}  // namespace vt::bench
