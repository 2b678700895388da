// The firmware decoder: decoding the 0x85 sample (3524 lines, 55 pages) and a
// file of 128 KB of data (the flash image's size) against deciphering the same
// lines with OpenSSL's Blowfish, once with a key schedule per line as the
// component made it before it kept its thread's last key, and once with one
// key schedule for the whole file (the cipher's own limit: what is left is
// the hexadecimal digits, the blocks and the padding); then the peak memory of
// a decode that fails on a 100 MB junk file without a line end, measured in a
// child process. Prints, each with a goal of at most 1.0:
//   ratio decode/openssl                      (a schedule per line)
//   ratio decode/openssl one schedule         (the 0x85 sample)
//   ratio decode 128 KB/openssl one schedule  (the 128 KB file)
//   ratio junk peak memory/20 MB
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
#include <string_view>
#include <vector>

extern char** environ;

namespace {

const std::string kSample = std::string(PW_SAMPLES_DIR) + "/sample-85-v2.1.hex";
constexpr std::string_view kKey = "tarnlow";
constexpr size_t kJunkBytes = 100u * 1024 * 1024;
constexpr double kJunkGoalMb = 20.0;

// The 128 KB file, written by main before the benchmarks run.
std::string fullImagePath;

void DecodeFile(benchmark::State& state, const std::string& path) {
    pw::FlashImage image;
    pw::QuietBar bar;
    for (auto _ : state) {
        image.Clear();
        if (!pw::DecodeHexFile(path, -1, image, bar)) {
            state.SkipWithError("the file did not decode");
            break;
        }
        benchmark::DoNotOptimize(image.flashImage.data());
    }
}

void BM_DecodeSample(benchmark::State& state) { DecodeFile(state, kSample); }
void BM_DecodeFullImage(benchmark::State& state) { DecodeFile(state, fullImagePath); }

// The cipher lines of the file at PATH, CR dropped.
std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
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

// OpenSSL deciphering every line of PATH, which has EXPECTED_LINES lines.
// Each line gets a key schedule of its own, or (ONE_SCHEDULE) all share one
// made once per pass over the file.
void OpenSslLines(benchmark::State& state, const std::string& path, size_t expectedLines,
                  bool oneSchedule) {
    const std::vector<std::string> lines = FileLines(path);
    std::vector<unsigned char> bytes;
    std::string plain;
    for (auto _ : state) {
        if (oneSchedule) {
            const BF_KEY schedule = pw_bench::OpenSslSchedule(kKey);
            for (const std::string& line : lines) {
                pw_bench::OpenSslDecipherLine(schedule, std::string_view(line), bytes, plain);
                benchmark::DoNotOptimize(plain.data());
            }
        } else {
            for (const std::string& line : lines) {
                pw_bench::OpenSslDecipherLine(kKey, std::string_view(line), bytes, plain);
                benchmark::DoNotOptimize(plain.data());
            }
        }
    }
    if (lines.size() != expectedLines || plain != ":00000001FF") {
        state.SkipWithError("the file's lines did not decipher");
    }
}

constexpr size_t kSampleLines = 3524;
// 16 data bytes a record, as in the samples, and the end-of-file record.
constexpr size_t kFullImageRecordBytes = 16;
constexpr size_t kFullImageLines = pw::kFlashImageSize / kFullImageRecordBytes + 1;

void BM_OpenSslSampleLines(benchmark::State& state) {
    OpenSslLines(state, kSample, kSampleLines, false);
}
void BM_OpenSslSampleOneSchedule(benchmark::State& state) {
    OpenSslLines(state, kSample, kSampleLines, true);
}
void BM_OpenSslFullImageOneSchedule(benchmark::State& state) {
    OpenSslLines(state, fullImagePath, kFullImageLines, true);
}

// One plain Intel-HEX record: COUNT data bytes at ADDRESS (type 0), or the
// end-of-file record (type 1) with no bytes.
std::string PlainRecord(uint32_t address, const uint8_t* data, size_t count, uint8_t type) {
    static const char digits[] = "0123456789ABCDEF";
    std::vector<uint8_t> bytes{static_cast<uint8_t>(count), static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address), type};
    bytes.insert(bytes.end(), data, data + count);
    uint8_t sum = 0;
    for (uint8_t b : bytes) {
        sum = static_cast<uint8_t>(sum + b);
    }
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string record = ":";
    for (uint8_t b : bytes) {
        record += digits[b >> 4];
        record += digits[b & 0x0F];
    }
    return record;
}

// RECORD as a line of an encrypted firmware file: padded, enciphered block
// by block under SCHEDULE, in hexadecimal digits, ended by CR LF.
std::string CipherLine(const BF_KEY& schedule, const std::string& record) {
    static const char digits[] = "0123456789ABCDEF";
    std::vector<unsigned char> data(record.begin(), record.end());
    const size_t pad = 8 - data.size() % 8;
    data.insert(data.end(), pad, static_cast<unsigned char>(pad));
    std::string line;
    for (size_t i = 0; i < data.size(); i += 8) {
        BF_ecb_encrypt(&data[i], &data[i], &schedule, BF_ENCRYPT);
        for (size_t k = i; k < i + 8; ++k) {
            line += digits[data[k] >> 4];
            line += digits[data[k] & 0x0F];
        }
    }
    return line + "\r\n";
}

// Writes to PATH a firmware file carrying 128 KB of data, the flash image's
// size, in records of 16 bytes. One file places its records at 0x2400..0xFFFF
// (the application pages below the banked range and the bank window), so the
// records walk that range over and over, later ones rewriting earlier bytes.
bool WriteFullImageFile(const std::string& path) {
    constexpr uint32_t kFirst = pw::kApplicationStart;
    constexpr uint32_t kEnd = 0x10000;
    const BF_KEY schedule = pw_bench::OpenSslSchedule(kKey);
    std::string text;
    uint32_t address = kFirst;
    uint8_t data[kFullImageRecordBytes];
    for (size_t record = 0; record + 1 < kFullImageLines; ++record) {
        for (size_t i = 0; i < kFullImageRecordBytes; ++i) {
            data[i] = static_cast<uint8_t>((record * 31 + i * 7) ^ (address >> 4));
        }
        text += CipherLine(schedule, PlainRecord(address, data, kFullImageRecordBytes, 0));
        address += kFullImageRecordBytes;
        if (address >= kEnd) {
            address = kFirst;
        }
    }
    text += CipherLine(schedule, PlainRecord(0, nullptr, 0, 1));
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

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

// A new empty file /tmp/NAME-XXXXXX (the X made unique); empty when none
// could be made.
std::string TemporaryFile(const char* name) {
    std::string path = std::string("/tmp/") + name + "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        return {};
    }
    close(fd);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--decode-junk") == 0) {
        return DecodeJunk(argv[2]);
    }
    fullImagePath = TemporaryFile("pw-full-image");
    const bool written = !fullImagePath.empty() && WriteFullImageFile(fullImagePath);
    pw_bench::RegisterMilliseconds("BM_DecodeSample", BM_DecodeSample);
    pw_bench::RegisterMilliseconds("BM_OpenSslSampleLines", BM_OpenSslSampleLines);
    pw_bench::RegisterMilliseconds("BM_OpenSslSampleOneSchedule", BM_OpenSslSampleOneSchedule);
    pw_bench::RegisterMilliseconds("BM_DecodeFullImage", BM_DecodeFullImage);
    pw_bench::RegisterMilliseconds("BM_OpenSslFullImageOneSchedule",
                                   BM_OpenSslFullImageOneSchedule);
    pw_bench::RecordingReporter reporter;
    const bool ran = written && pw_bench::RunBenchmarks(argc, argv, reporter, 5);
    if (!fullImagePath.empty()) {
        unlink(fullImagePath.c_str());
    }
    if (!ran) {
        std::printf("decode_bench: the benchmarks did not run\n");
        return 1;
    }
    struct Ratio {
        const char* what;
        const char* ours;
        const char* reference;
    };
    const Ratio ratios[] = {
        {"decode/openssl", "BM_DecodeSample", "BM_OpenSslSampleLines"},
        {"decode/openssl one schedule", "BM_DecodeSample", "BM_OpenSslSampleOneSchedule"},
        {"decode 128 KB/openssl one schedule", "BM_DecodeFullImage",
         "BM_OpenSslFullImageOneSchedule"},
    };
    int status = 0;
    for (const Ratio& ratio : ratios) {
        if (!pw_bench::PrintRatio(reporter, ratio.what, ratio.ours, ratio.reference)) {
            status = 1;
        }
    }

    const std::string junk = TemporaryFile("pw-junk");
    if (junk.empty()) {
        std::printf("ratio junk peak memory/20 MB: n/a (no temporary file)\n");
        return 1;
    }
    const double empty = ChildPeakMb("/dev/null");
    const double peak = WriteJunk(junk) ? ChildPeakMb(junk) : -1.0;
    unlink(junk.c_str());
    if (peak < 0.0) {
        std::printf("ratio junk peak memory/20 MB: n/a (the decode did not fail as it should)\n");
        return 1;
    }
    std::printf("junk decode peak memory: %.1f MB (a decode of an empty file: %.1f MB)\n", peak,
                empty);
    std::printf("ratio junk peak memory/20 MB: %.2f\n", peak / kJunkGoalMb);
    return status;
}
