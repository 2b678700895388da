// The platform's Sleep on the real clock: 400 pauses of 5 ms, the overshoot of
// each measured with the monotonic clock. Prints the median and the 99th
// percentile overshoot, and their ratios to the 5 ms asked for (goal: just
// above 1.0).
#include "platform/kernel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main() {
    using Clock = std::chrono::steady_clock;
    constexpr int kPauses = 400;
    constexpr double kAskedUs = 5000.0;
    std::vector<double> slept;
    slept.reserve(kPauses);
    for (int i = 0; i < kPauses; ++i) {
        const auto start = Clock::now();
        pw::Sleep(5);
        slept.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(slept.begin(), slept.end());
    const double shortest = slept.front();
    const double median = slept[slept.size() / 2];
    const double p99 = slept[slept.size() * 99 / 100];
    std::printf("Sleep(5): shortest %.0f us, median overshoot %.0f us, p99 overshoot %.0f us\n",
                shortest, median - kAskedUs, p99 - kAskedUs);
    std::printf("ratio Sleep(5) median/asked: %.3f\n", median / kAskedUs);
    std::printf("ratio Sleep(5) p99/asked: %.3f\n", p99 / kAskedUs);
    return shortest >= kAskedUs ? 0 : 1;
}
