// The platform layer on Windows is the system's own: the system tick, debug lines through
// OutputDebugStringA. (What the timer resolution does to a pause is measured by measure_sleep, not
// tested.)
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowsKernel, TickCountIsTheSystemsTick) {
    const DWORD before = ::GetTickCount();
    const uint32_t ours = pw::GetTickCount();
    const DWORD after = ::GetTickCount();
    EXPECT_LE(before, ours);
    EXPECT_LE(ours, after);
}

// What OutputDebugStringA hands to a debugger, caught in the process itself:
// the debug-print exception carries the text's length and address.
std::string caughtDebugText;
LONG CALLBACK CatchDebugString(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
        const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        caughtDebugText.append(text, record->ExceptionInformation[0] - 1);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST(WindowsKernel, DebugLinesGoThroughOutputDebugString) {
    caughtDebugText.clear();
    void* handler = AddVectoredExceptionHandler(1, CatchDebugString);
    ASSERT_NE(handler, nullptr);
    pw::DebugOutput("udplane: a line for the debugger\n");
    {
        // An installed sink takes the lines instead.
        std::string sunk;
        pw::ScopedDebugSink sink([&](std::string_view text) { sunk.append(text); });
        pw::DebugOutput("to the sink\n");
        EXPECT_EQ(sunk, "to the sink\n");
    }
    RemoveVectoredExceptionHandler(handler);
    EXPECT_EQ(caughtDebugText, "udplane: a line for the debugger\n");
}

} // namespace
