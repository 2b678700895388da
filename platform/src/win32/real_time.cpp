// The real clock on Windows: the system's GetTickCount and Sleep (whose
// granularity is the timer resolution: see FineTimerResolution in kernel.h),
// the performance counter for deadlines, debug lines through
// OutputDebugStringA (a debugger or DebugView shows them).
#include "../real_time.h"
#include "platform/wide_text.h"

#include <windows.h>
// (after windows.h)
#include <timeapi.h>

#include <string>

namespace pw::real_time {

int64_t MonotonicNanos() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const int64_t ticks = now.QuadPart;
    return ticks / frequency * kNanosPerSecond + ticks % frequency * kNanosPerSecond / frequency;
}

uint32_t TickCount() { return ::GetTickCount(); }

void SleepUntil(int64_t deadline) {
    for (int64_t now = MonotonicNanos(); now < deadline; now = MonotonicNanos()) {
        const int64_t left = (deadline - now + kNanosPerMilli - 1) / kNanosPerMilli;
        ::Sleep(static_cast<DWORD>(left));
    }
}

void Sleep(uint32_t ms) { ::Sleep(ms); }

constexpr UINT kFinestPeriodMs = 1;

bool BeginFineTimer() { return timeBeginPeriod(kFinestPeriodMs) == TIMERR_NOERROR; }
void EndFineTimer() { timeEndPeriod(kFinestPeriodMs); }

std::string ExecutablePath() {
    wchar_t wide[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, wide, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return Utf8FromWide(std::wstring_view(wide, length));
}

void WriteDebugLine(std::string_view text) {
    const std::string line(text);
    ::OutputDebugStringA(line.c_str());
}

} // namespace pw::real_time
