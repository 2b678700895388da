// What the Google Benchmark programs share: runs with the defaults we compare
// by (repetitions in random order, aggregates only, the fastest repetition
// kept) and a reporter that remembers each benchmark's CPU time per
// iteration, so a program can print a ratio of two of them at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace pw_bench {

inline double Fastest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// Console output as usual; remembers the CPU time per iteration of each
// benchmark (its fastest repetition when there are several).
class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.error_occurred) {
                continue;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
                minima_[name] = run.GetAdjustedCPUTime();
            } else if (run.run_type == Run::RT_Iteration) {
                single_[name] = run.GetAdjustedCPUTime();
            }
        }
    }
    // 0 when the benchmark did not run (or failed).
    double TimeOf(const std::string& name) const {
        if (auto m = minima_.find(name); m != minima_.end()) {
            return m->second;
        }
        auto t = single_.find(name);
        return t == single_.end() ? 0.0 : t->second;
    }

  private:
    std::map<std::string, double> single_;
    std::map<std::string, double> minima_;
};

// Prints "ratio WHAT: X.XX", the time of benchmark OURS over that of
// REFERENCE, or why there is none. False when one of them did not run.
inline bool PrintRatio(const RecordingReporter& reporter, const char* what, const char* ours,
                       const char* reference) {
    const double a = reporter.TimeOf(ours);
    const double b = reporter.TimeOf(reference);
    if (a > 0.0 && b > 0.0) {
        std::printf("ratio %s: %.2f\n", what, a / b);
        return true;
    }
    std::printf("ratio %s: n/a (run %s and %s)\n", what, ours, reference);
    return false;
}

// Registers FN as benchmark NAME, timed in milliseconds, its fastest
// repetition kept beside the other aggregates.
inline void RegisterMilliseconds(const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
}

// Runs the registered benchmarks with our defaults (the command line may
// override them) into REPORTER. False on an unknown argument.
inline bool RunBenchmarks(int argc, char** argv, RecordingReporter& reporter, int repetitions = 9) {
    // Repetitions in random order, so a burst of load elsewhere does not fall
    // on one side only.
    std::vector<char*> args{argv[0]};
    std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_display_aggregates_only=true";
    args.insert(args.end(), {repeat.data(), interleave.data(), aggregates.data()});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return false;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

} // namespace pw_bench
