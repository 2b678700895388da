// One decrypt of a typical firmware line (key schedule included) against the
// same work done with OpenSSL: key schedule, hexadecimal decoding, the blocks
// and the padding. Prints the time ratio ours/OpenSSL at the end.
#include "Encryption.h"
#include "bench_ratio.h"
#include "openssl_reference.h"

#include <benchmark/benchmark.h>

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
        pw_bench::OpenSslDecipherLine(kKey, std::u16string_view(line), bytes, plain);
        benchmark::DoNotOptimize(plain.data());
    }
    if (plain != kRecord) {
        state.SkipWithError("OpenSSL gave the wrong record");
    }
}

// The machine may be shared: the ratio compares the fastest repetitions.
BENCHMARK(BM_OursDecrypt)->ComputeStatistics("min", pw_bench::Fastest);
BENCHMARK(BM_OpenSslDecrypt)->ComputeStatistics("min", pw_bench::Fastest);

} // namespace

int main(int argc, char** argv) {
    pw_bench::RecordingReporter reporter;
    if (!pw_bench::RunBenchmarks(argc, argv, reporter)) {
        return 1;
    }
    const double ours = reporter.TimeOf("BM_OursDecrypt");
    const double reference = reporter.TimeOf("BM_OpenSslDecrypt");
    if (ours <= 0.0 || reference <= 0.0) {
        std::printf("ratio ours/openssl: n/a (run both benchmarks)\n");
        return 1;
    }
    std::printf("ratio ours/openssl: %.2f\n", ours / reference);
    return 0;
}
