// The console report of a benchmark run, keeping each benchmark's CPU time for the ratios
// printed at its end: on a busy machine the CPU time of single-threaded steps is
// steadier than the wall time. run_interleaved runs each benchmark five times, in random
// order among the others, and the ratios take each one's median: a figure measured once
// swings with whatever else the machine does at that moment, while medians of runs taken
// side by side keep their ratio however loaded the machine is.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_flags.hpp"

namespace vt::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[run.run_name.str()] = run.GetAdjustedCPUTime();
      } else {
        times_[run.run_name.str()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints name's time over base's, and against the budget when one is given.
  void print_ratio(const std::string& name, const std::string& base, double budget = 0) const {
    const auto a = time_of(name);
    const auto b = time_of(base);
    if (a <= 0 || b <= 0) return;
    const double ratio = a / b;
    std::printf("%s / %s = %.2f", name.c_str(), base.c_str(), ratio);
    if (budget > 0) std::printf(" (budget %.1f: %s)", budget, ratio <= budget ? "within" : "OVER");
    std::printf("\n");
  }

 private:
  // The median when the benchmark ran repeatedly, else its one run; 0 when it did not run.
  double time_of(const std::string& name) const {
    if (const auto median = medians_.find(name); median != medians_.end()) return median->second;
    const auto once = times_.find(name);
    return once != times_.end() ? once->second : 0;
  }

  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

// Runs the benchmarks through `reporter`: five interleaved repetitions each, reported as
// aggregates, unless the command line says otherwise. False for an argument the library
// does not know.
inline bool run_interleaved(int argc, char** argv, RatioReporter& reporter) {
  if (!initialize_with_defaults(
          argc, argv,
          {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
           "--benchmark_report_aggregates_only=true"})) {
    return false;
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return true;
}

}  // namespace vt::bench
