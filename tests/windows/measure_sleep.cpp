// Measures what Sleep(5), the download's pause between requests, lasts with
// the system timer's default resolution and with FineTimerResolution held (as
// a download holds it). Prints the mean and the longest pause of each; it is a
// measurement, not a test of time.
#include "platform/kernel.h"

#include <cstdio>

namespace {

constexpr int kPauses = 100;
constexpr uint32_t kPauseMs = 5;

double Millis(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER frequency) {
    return static_cast<double>(b.QuadPart - a.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

void Measure(const char* what) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    double total = 0;
    double longest = 0;
    for (int i = 0; i < kPauses; ++i) {
        QueryPerformanceCounter(&start);
        pw::Sleep(kPauseMs);
        QueryPerformanceCounter(&end);
        const double ms = Millis(start, end, frequency);
        total += ms;
        longest = ms > longest ? ms : longest;
    }
    std::printf("Sleep(%u) %s: mean %.2f ms, longest %.2f ms (%d pauses)\n", kPauseMs, what,
                total / kPauses, longest, kPauses);
}

} // namespace

int main() {
    Measure("at the default timer resolution");
    {
        pw::FineTimerResolution fine;
        Measure("with the timer resolution raised to 1 ms");
    }
    return 0;
}
