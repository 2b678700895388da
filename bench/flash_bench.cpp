// pagewright-flash from process start to exit against pagewright-sim, and what
// it costs: prints, one per line,
//   - its wall time over (1.125 s of fixed pauses and reply waits + the time
//     OpenSSL's Blowfish takes to decipher the same lines, a key schedule per
//     line, measured in this run), goal <= 1.05;
//   - its wall time over the protocol's floor alone (the 1.125 s), goal <= 1.03;
//   - its CPU time over its wall time, goal <= 0.05;
//   - its peak memory while refusing a large junk file, goal < 20 MB.
// Each figure is the best of --runs runs (the machine is shared); the median
// of the runs is printed beside it.
//
//   flash_bench --flash BIN --sample FILE --address A --junk FILE [--runs N]
#include "openssl_reference.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr double kFixedSeconds = 1.125;
constexpr std::string_view kKey = "tarnlow";

struct ProcessCost {
    int status = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    long peakKilobytes = 0;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

ProcessCost runProcess(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& arg : command) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ProcessCost cost;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        return cost;
    }
    int raw = 0;
    rusage usage{};
    wait4(pid, &raw, 0, &usage);
    cost.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    cost.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    cost.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    cost.peakKilobytes = usage.ru_maxrss;
    return cost;
}

// OpenSSL deciphering every line of the file, a key schedule per line.
double opensslSeconds(const std::vector<std::string>& lines) {
    std::vector<unsigned char> bytes;
    std::string plain;
    size_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& line : lines) {
        pw_bench::OpenSslDecipherLine<char>(kKey, line, bytes, plain);
        total += plain.size();
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The work is used: a run that made no plain text is no measurement.
    return total > 0 ? elapsed : 0.0;
}

double fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::string flash, sample, address, junk;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--flash") {
            flash = value;
        } else if (flag == "--sample") {
            sample = value;
        } else if (flag == "--address") {
            address = value;
        } else if (flag == "--junk") {
            junk = value;
        } else if (flag == "--runs") {
            runs = std::max(1, std::stoi(value));
        }
    }
    if (flash.empty() || sample.empty() || address.empty() || junk.empty()) {
        std::fprintf(stderr, "usage: flash_bench --flash BIN --sample FILE --address A --junk FILE "
                             "[--runs N]\n");
        return 2;
    }
    std::vector<std::string> lines;
    std::ifstream in(sample);
    for (std::string line; std::getline(in, line);) {
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        lines.push_back(line);
    }

    std::vector<double> wallRatios, floorRatios, cpuRatios;
    for (int run = 0; run < runs; ++run) {
        const double reference = kFixedSeconds + opensslSeconds(lines);
        const ProcessCost cost =
            runProcess({flash, "--quiet", "--yes", "--address", address, sample});
        if (cost.status != 0) {
            std::fprintf(stderr, "flash_bench: pagewright-flash ended with %d\n", cost.status);
            return 1;
        }
        wallRatios.push_back(cost.wallSeconds / reference);
        floorRatios.push_back(cost.wallSeconds / kFixedSeconds);
        if (std::getenv("FLASH_BENCH_DETAIL") != nullptr) {
            std::printf("run %d: wall %.4f s, cpu %.4f s, reference %.4f s\n", run,
                        cost.wallSeconds, cost.cpuSeconds, reference);
        }
        cpuRatios.push_back(cost.cpuSeconds / cost.wallSeconds);
    }
    std::vector<double> peaks;
    for (int run = 0; run < runs; ++run) {
        const ProcessCost cost = runProcess({flash, "--quiet", "--address", address, junk});
        if (cost.status != 3) {
            std::fprintf(stderr, "flash_bench: the junk file ended with %d, not 3\n", cost.status);
            return 1;
        }
        peaks.push_back(static_cast<double>(cost.peakKilobytes) / 1024.0);
    }
    std::printf("ratio flash wall/(1.125 s + OpenSSL decipher): %.3f (goal <= 1.05; median %.3f)\n",
                fastest(wallRatios), median(wallRatios));
    std::printf("ratio flash wall/1.125 s floor: %.3f (goal <= 1.03; median %.3f)\n",
                fastest(floorRatios), median(floorRatios));
    std::printf("ratio flash cpu/wall: %.3f (goal <= 0.05; median %.3f)\n", fastest(cpuRatios),
                median(cpuRatios));
    std::printf("ratio flash peak MB refusing 100 MB of junk: %.1f (goal < 20)\n", fastest(peaks));
    return 0;
}
