// The console report of a benchmark run, keeping each run's CPU time for the ratios
// printed at its end: on a busy machine the CPU time of single-threaded steps is
// steadier than the wall time, and a ratio within one run holds however loaded the
// machine is.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vt::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints name's time over base's, and against the budget when one is given.
  void print_ratio(const std::string& name, const std::string& base, double budget = 0) const {
    const auto a = times_.find(name);
    const auto b = times_.find(base);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    const double ratio = a->second / b->second;
    std::printf("%s / %s = %.2f", name.c_str(), base.c_str(), ratio);
    if (budget > 0) std::printf(" (budget %.1f: %s)", budget, ratio <= budget ? "within" : "OVER");
    std::printf("\n");
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace vt::bench
