// Ratio lines: after a run, the median real time of one benchmark over that of
// its baseline, "ratio <label> <x>", one line per pair.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

struct Pair {
  std::string label;    // "text/freetype"
  std::string subject;  // benchmark names as reported ("fill/fillRect_solid")
  std::string baseline;
};

// The console output, and each iteration run's time kept by name.
class Collector : public benchmark::ConsoleReporter {
 public:
  Collector() : ConsoleReporter(OO_Tabular) {}  // no colours: the output goes to logs
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times_[r.benchmark_name()].push_back(r.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }
  // The median time of name; negative when it did not run.
  double median(const std::string& name) const {
    const auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return -1;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

// Prints the ratio lines of pairs; a pair whose benchmarks did not both run
// (left out by a filter) prints none.
inline void printRatios(const Collector& c, const std::vector<Pair>& pairs) {
  for (const Pair& p : pairs) {
    const double s = c.median(p.subject), b = c.median(p.baseline);
    if (s < 0 || b <= 0) continue;
    std::printf("ratio %s %.2f\n", p.label.c_str(), s / b);
  }
  std::fflush(stdout);
}

// Pairs of benchmarks defined in other files of the program than its main,
// added by a static initialiser there (`const bool x = benchratio::addPairs(...)`).
inline std::vector<Pair>& addedPairs() {
  static std::vector<Pair> p;
  return p;
}
inline bool addPairs(const std::vector<Pair>& pairs) {
  addedPairs().insert(addedPairs().end(), pairs.begin(), pairs.end());
  return true;
}

// Initialises the library with the arguments, runs the selected benchmarks and
// prints the ratio lines (pairs, then the added ones); the exit status of main.
inline int runWithRatios(int argc, char** argv, const std::vector<Pair>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector c;
  benchmark::RunSpecifiedBenchmarks(&c);
  printRatios(c, pairs);
  printRatios(c, addedPairs());
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchratio
