// The firmware decoder: decoding the 0x85 sample (3524 lines, 55 pages)
// against deciphering the same lines with OpenSSL's Blowfish, a key schedule
// per line as the component makes; then the peak memory of a decode that
// fails on a 100 MB junk file without a line end, measured in a child process.
// Prints "ratio decode/openssl" (goal at most 1.0) and "ratio junk peak
// memory/20 MB" (goal below 1).
#include "bench_ratio.h"
#include "firmware/decoder.h"
#include "openssl_reference.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kSample = std::string(PW_SAMPLES_DIR) + "/sample-85-v2.1.hex";
constexpr size_t kJunkBytes = 100u * 1024 * 1024;
constexpr double kJunkGoalMb = 20.0;

void BM_DecodeSample(benchmark::State& state) {
    pw::FlashImage image;
    pw::QuietBar bar;
    for (auto _ : state) {
        image.Clear();
        if (!pw::DecodeHexFile(kSample, -1, image, bar)) {
            state.SkipWithError("the sample did not decode");
            break;
        }
        benchmark::DoNotOptimize(image.flashImage.data());
    }
}

// The sample's cipher lines, CR dropped.
std::vector<std::string> SampleLines() {
    std::ifstream in(kSample, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::string line;
    for (char c : data) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line.push_back(c);
        }
    }
    return lines;
}

void BM_OpenSslSampleLines(benchmark::State& state) {
    const std::vector<std::string> lines = SampleLines();
    std::vector<unsigned char> bytes;
    std::string plain;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            pw_bench::OpenSslDecipherLine("tarnlow", std::string_view(line), bytes, plain);
            benchmark::DoNotOptimize(plain.data());
        }
    }
    if (lines.size() != 3524 || plain != ":00000001FF") {
        state.SkipWithError("the sample's lines did not decipher");
    }
}

BENCHMARK(BM_DecodeSample)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", pw_bench::Fastest);
BENCHMARK(BM_OpenSslSampleLines)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", pw_bench::Fastest);

// The child: decodes PATH, which must fail.
int DecodeJunk(const char* path) {
    pw::FlashImage image;
    pw::QuietBar bar;
    return pw::DecodeHexFile(path, -1, image, bar) ? 1 : 0;
}

// The peak resident memory, in MB, of this program run with --decode-junk PATH.
double ChildPeakMb(const std::string& path) {
    char self[] = "/proc/self/exe";
    char flag[] = "--decode-junk";
    std::string file = path;
    char* argv[] = {self, flag, file.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) {
        return -1.0;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1.0;
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

bool WriteJunk(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const std::vector<char> chunk(1024 * 1024, 'A');
    bool ok = true;
    for (size_t written = 0; ok && written < kJunkBytes; written += chunk.size()) {
        ok = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
    }
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--decode-junk") == 0) {
        return DecodeJunk(argv[2]);
    }
    pw_bench::RecordingReporter reporter;
    if (!pw_bench::RunBenchmarks(argc, argv, reporter, 5)) {
        return 1;
    }
    const double ours = reporter.TimeOf("BM_DecodeSample");
    const double reference = reporter.TimeOf("BM_OpenSslSampleLines");
    int status = 0;
    if (ours > 0.0 && reference > 0.0) {
        std::printf("ratio decode/openssl: %.2f\n", ours / reference);
    } else {
        std::printf("ratio decode/openssl: n/a (run both benchmarks)\n");
        status = 1;
    }

    char junk[] = "/tmp/pw-junk-XXXXXX";
    const int fd = mkstemp(junk);
    if (fd < 0) {
        std::printf("ratio junk peak memory/20 MB: n/a (no temporary file)\n");
        return 1;
    }
    close(fd);
    const double empty = ChildPeakMb("/dev/null");
    const double peak = WriteJunk(junk) ? ChildPeakMb(junk) : -1.0;
    unlink(junk);
    if (peak < 0.0) {
        std::printf("ratio junk peak memory/20 MB: n/a (the decode did not fail as it should)\n");
        return 1;
    }
    std::printf("junk decode peak memory: %.1f MB (a decode of an empty file: %.1f MB)\n", peak,
                empty);
    std::printf("ratio junk peak memory/20 MB: %.2f\n", peak / kJunkGoalMb);
    return status;
}
