// libplist's readers timed on the same bytes as ours, the measure ours are held to.
#pragma once

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdint>
#include <string>

namespace vt::bench {

// `read` is plist_from_memory or plist_from_xml; `what` names the input in an error.
inline void time_libplist_read(benchmark::State& state,
                               void (*read)(const char*, std::uint32_t, plist_t*),
                               const std::string& bytes, const char* what) {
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
