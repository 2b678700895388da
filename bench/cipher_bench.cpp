// One decrypt of a typical firmware line (key schedule included) against the
// same work done with OpenSSL: key schedule, hexadecimal decoding, the blocks
// and the padding. Prints the time ratio ours/OpenSSL at the end.
#include "Encryption.h"

#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const char kKey[] = "tarnlow";
const char kRecord[] = ":10240000000102030405060708090A0B0C0D0E0F64";

const std::u16string& cipherLine() {
    static const std::u16string line = [] {
        velora::Encryption enc;
        std::u16string out;
        const std::string record = kRecord;
        enc.encrypt(u"tarnlow", std::u16string(record.begin(), record.end()), out);
        return out;
    }();
    return line;
}

int hexValue(char16_t c) {
    return c <= u'9' ? c - u'0' : (c <= u'F' ? c - u'A' + 10 : c - u'a' + 10);
}

void BM_OursDecrypt(benchmark::State& state) {
    const std::u16string key = u"tarnlow";
    const std::u16string& line = cipherLine();
    velora::Encryption enc;
    std::u16string plain;
    for (auto _ : state) {
        enc.decrypt(key, line, plain);
        benchmark::DoNotOptimize(plain.data());
    }
    if (plain != std::u16string(std::begin(kRecord), std::end(kRecord) - 1)) {
        state.SkipWithError("decrypt gave the wrong record");
    }
}

void BM_OpenSslDecrypt(benchmark::State& state) {
    const std::u16string& line = cipherLine();
    std::vector<unsigned char> bytes(line.size() / 2);
    std::string plain;
    for (auto _ : state) {
        BF_KEY schedule;
        BF_set_key(&schedule, sizeof(kKey) - 1, reinterpret_cast<const unsigned char*>(kKey));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] =
                static_cast<unsigned char>(hexValue(line[2 * i]) * 16 + hexValue(line[2 * i + 1]));
        }
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            BF_ecb_encrypt(&bytes[i], &bytes[i], &schedule, BF_DECRYPT);
        }
        std::size_t pad = bytes.back();
        if (pad > 8) {
            pad = 0;
        }
        plain.assign(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(pad));
        benchmark::DoNotOptimize(plain.data());
    }
    if (plain != kRecord) {
        state.SkipWithError("OpenSSL gave the wrong record");
    }
}

double fastest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// The machine may be shared: the ratio compares the fastest repetitions.
BENCHMARK(BM_OursDecrypt)->ComputeStatistics("min", fastest);
BENCHMARK(BM_OpenSslDecrypt)->ComputeStatistics("min", fastest);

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
                minima[name] = run.GetAdjustedCPUTime();
            } else if (run.run_type == Run::RT_Iteration) {
                single[name] = run.GetAdjustedCPUTime();
            }
        }
    }
    double timeOf(const std::string& name) const {
        if (auto m = minima.find(name); m != minima.end()) {
            return m->second;
        }
        auto t = single.find(name);
        return t == single.end() ? 0.0 : t->second;
    }

  private:
    std::map<std::string, double> single;
    std::map<std::string, double> minima;
};

} // namespace

int main(int argc, char** argv) {
    // Defaults: repetitions in random order, so a burst of load elsewhere does
    // not fall on one side only. Options on the command line override them.
    std::vector<char*> args{argv[0]};
    std::string repetitions = "--benchmark_repetitions=9";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_display_aggregates_only=true";
    args.insert(args.end(), {repetitions.data(), interleave.data(), aggregates.data()});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = reporter.timeOf("BM_OursDecrypt");
    const double reference = reporter.timeOf("BM_OpenSslDecrypt");
    if (ours <= 0.0 || reference <= 0.0) {
        std::printf("ratio ours/openssl: n/a (run both benchmarks)\n");
        return 1;
    }
    std::printf("ratio ours/openssl: %.2f\n", ours / reference);
    return 0;
}
