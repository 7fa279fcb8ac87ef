/*
 * Fixes glibc's mmap threshold through the environment, which child processes inherit, unless
 * either glibc variable already sets it.
 */
#include "shell/page_heap.hpp"

#include <cstdlib>

#include "platform/env.hpp"

namespace vt::shell {

namespace {

constexpr const char* kMmapThreshold = "MALLOC_MMAP_THRESHOLD_";
constexpr const char* kTunables = "GLIBC_TUNABLES";
// glibc's own starting threshold.
constexpr const char* kStartingThreshold = "131072";

}  // namespace

bool should_keep_mmap_threshold(const HeapFacts& facts) {
  // Being set is what counts, so an empty value also stands.
  if (facts.mmap_threshold) return false;
  // Tunables that leave this one out do not prevent the setting.
  return !facts.tunables ||
         facts.tunables->find("glibc.malloc.mmap_threshold") == std::string::npos;
}

void keep_page_mmap_threshold() {
  const HeapFacts facts{platform::env_text(kMmapThreshold), platform::env_text(kTunables)};
  if (!should_keep_mmap_threshold(facts)) return;
  ::setenv(kMmapThreshold, kStartingThreshold, 0);
}

}  // namespace vt::shell
