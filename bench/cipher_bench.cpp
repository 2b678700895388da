// One decrypt of a typical firmware line against the same work done with
// OpenSSL (hexadecimal decoding, the blocks and the padding), twice:
//   - with a key schedule in every call: our calls alternate two keys, so
//     none finds its key already in place, and OpenSSL sets the key each time;
//     prints "ratio ours/openssl";
//   - with the same key in every call: ours keeps the schedule of its last key,
//     and OpenSSL's schedule is made once; prints "ratio ours/openssl same key".
#include "Encryption.h"
#include "bench_ratio.h"
#include "openssl_reference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const char kKey[] = "tarnlow";
const char kOtherKey[] = "tarnlox";
const char kRecord[] = ":10240000000102030405060708090A0B0C0D0E0F64";

std::u16string wide(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// The record enciphered under KEY.
std::u16string cipherLine(const char* key) {
    velora::Encryption enc;
    std::u16string out;
    enc.encrypt(wide(key), wide(kRecord), out);
    return out;
}

// Our decrypt, every call under KEYS[i % 2] (the same key twice: one schedule
// for all calls; two keys: a schedule in every call).
void oursDecrypt(benchmark::State& state, const char* const (&keys)[2]) {
    const std::u16string key[] = {wide(keys[0]), wide(keys[1])};
    const std::u16string line[] = {cipherLine(keys[0]), cipherLine(keys[1])};
    velora::Encryption enc;
    std::u16string plain;
    std::size_t i = 0;
    for (auto _ : state) {
        enc.decrypt(key[i % 2], line[i % 2], plain);
        benchmark::DoNotOptimize(plain.data());
        ++i;
    }
    if (plain != wide(kRecord)) {
        state.SkipWithError("decrypt gave the wrong record");
    }
}

// OpenSSL's, with a key schedule per call or (ONE_SCHEDULE) one for all.
void openSslDecrypt(benchmark::State& state, bool oneSchedule) {
    const std::u16string line = cipherLine(kKey);
    const BF_KEY schedule = pw_bench::OpenSslSchedule(kKey);
    std::vector<unsigned char> bytes(line.size() / 2);
    std::string plain;
    for (auto _ : state) {
        if (oneSchedule) {
            pw_bench::OpenSslDecipherLine(schedule, std::u16string_view(line), bytes, plain);
        } else {
            pw_bench::OpenSslDecipherLine(kKey, std::u16string_view(line), bytes, plain);
        }
        benchmark::DoNotOptimize(plain.data());
    }
    if (plain != kRecord) {
        state.SkipWithError("OpenSSL gave the wrong record");
    }
}

constexpr const char* kTwoKeys[2] = {kKey, kOtherKey};
constexpr const char* kOneKey[2] = {kKey, kKey};

void BM_OursDecrypt(benchmark::State& state) { oursDecrypt(state, kTwoKeys); }
void BM_OpenSslDecrypt(benchmark::State& state) { openSslDecrypt(state, false); }
void BM_OursDecryptSameKey(benchmark::State& state) { oursDecrypt(state, kOneKey); }
void BM_OpenSslDecryptOneSchedule(benchmark::State& state) { openSslDecrypt(state, true); }

// The machine may be shared: the ratio compares the fastest repetitions.
BENCHMARK(BM_OursDecrypt)->ComputeStatistics("min", pw_bench::Fastest);
BENCHMARK(BM_OpenSslDecrypt)->ComputeStatistics("min", pw_bench::Fastest);
BENCHMARK(BM_OursDecryptSameKey)->ComputeStatistics("min", pw_bench::Fastest);
BENCHMARK(BM_OpenSslDecryptOneSchedule)->ComputeStatistics("min", pw_bench::Fastest);

} // namespace

int main(int argc, char** argv) {
    pw_bench::RecordingReporter reporter;
    if (!pw_bench::RunBenchmarks(argc, argv, reporter)) {
        return 1;
    }
    const bool eachCall =
        pw_bench::PrintRatio(reporter, "ours/openssl", "BM_OursDecrypt", "BM_OpenSslDecrypt");
    const bool sameKey = pw_bench::PrintRatio(
        reporter, "ours/openssl same key", "BM_OursDecryptSameKey", "BM_OpenSslDecryptOneSchedule");
    return sameKey && eachCall ? 0 : 1;
}
