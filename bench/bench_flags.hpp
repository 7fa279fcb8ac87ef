// A benchmark program's command line: its own defaults first, then the caller's flags,
// which win where they name the same one. The test suite's smoke runs pass
// --benchmark_min_time=0 --benchmark_repetitions=1 to run every benchmark once.
#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace vt::bench {

// Initializes the library with `defaults` before the command line's flags. False for an
// argument the library does not know.
inline bool initialize_with_defaults(int argc, char** argv,
                                     std::initializer_list<const char*> defaults) {
  static std::vector<std::string> texts;
  texts.assign(defaults.begin(), defaults.end());
  std::vector<char*> args{argv[0]};
  for (std::string& text : texts) args.push_back(text.data());
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace vt::bench
