// How the web process's C heap gives back large blocks. glibc serves a request of 128 KiB or
// more with a mapping of its own, unmapped when the block is freed, but each such block freed
// raises that threshold to its size (up to 32 MiB), and the heap's trim threshold to twice
// that: later blocks of that size come from the heap, which then keeps them once freed. A
// frame the page paints on the CPU is such a block, up to the window's whole size at four bytes a
// pixel (some 5 MiB at its default size), so once the loading screen gives way to the next
// the web process would hold a frame it no longer uses for as long as it runs. Setting the
// threshold keeps it where glibc starts it; the fresh pages a frame then takes cost the
// editor's edits and drags no measurable time. A threshold the user set through either of
// glibc's variables stands.
#pragma once

#include <optional>
#include <string>

namespace vt::shell {

struct HeapFacts {
  std::optional<std::string> mmap_threshold;  // MALLOC_MMAP_THRESHOLD_
  std::optional<std::string> tunables;        // GLIBC_TUNABLES
};

// Whether the shell should set glibc's mmap threshold for the web processes it starts.
bool should_keep_mmap_threshold(const HeapFacts& facts);

// Reads the environment and, unless the user chose a threshold, sets glibc's mmap threshold
// for the processes started later. Runs before any other thread starts: it changes the
// process environment.
void keep_page_mmap_threshold();

}  // namespace vt::shell
