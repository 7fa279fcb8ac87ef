// libplist's readers timed on the same bytes as ours, the measure ours are held to.
#pragma once

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdint>
#include <string>

namespace vt::bench {

// `read` is plist_from_bin or plist_from_xml, which every libplist release takes alike
// (newer ones return an error code as well, which the empty root already tells).

// One parse of `bytes` by `read`, its tree freed: whether libplist read it.
template <typename Read>
bool libplist_read_once(Read read, const std::string& bytes) {
  plist_t root = nullptr;
  read(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  benchmark::DoNotOptimize(root);
  const bool read_it = root != nullptr;
  plist_free(root);
  return read_it;
}

// `read` timed on `bytes`; `what` names the input in an error.
template <typename Read>
void time_libplist_read(benchmark::State& state, Read read, const std::string& bytes,
                        const char* what) {
  for (auto _ : state) {
    if (!libplist_read_once(read, bytes)) {
      state.SkipWithError((std::string("libplist could not read ") + what).c_str());
    }
  }
}

}  // namespace vt::bench
