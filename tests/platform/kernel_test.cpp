// Kernel services: the replaceable clock, the debug sink and message boxes
// (the critical section: critical_section_test.cpp).
#include "platform/kernel.h"
#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Clock, VirtualTimeReplacesTheRealClockForItsScope) {
    // The virtual clock starts at 1000 ms, and while the ScopedClock lives every GetTickCount and
    // Sleep goes to it instead of the real clock.
    pw::VirtualClock clock(1000);
    {
        pw::ScopedClock scoped(clock);
        EXPECT_EQ(pw::GetTickCount(), 1000u);
        pw::Sleep(5);
        // Sleep returns at once and moves the virtual time on: 1000 + 5 + 1000 = 2005, and Slept
        // adds up both pauses to 1005.
        pw::Sleep(1000);
        EXPECT_EQ(pw::GetTickCount(), 2005u);
        EXPECT_EQ(clock.Slept(), 1005u);
        // Advance moves the time without counting as sleep, so Slept stays 1005 while the tick
        // reads 2005 + 10 = 2015.
        clock.Advance(10);
        EXPECT_EQ(pw::GetTickCount(), 2015u);
    }
    // The real clock is back: a 5000 ms sleep would now take real time, so
    // only check that the tick no longer follows the virtual one.
    clock.Advance(1u << 30);
    // Now is 2015 + 2^30 = 1073743839 here, which the real tick count would have to hit by chance
    // to fail this check.
    EXPECT_NE(pw::GetTickCount(), clock.Now());
}

TEST(Clock, TickCountWrapsAndUnsignedDifferencesSurviveIt) {
    // The second argument makes each read step the clock by 4 ms, starting 16 ms before
    // 0xFFFFFFFF, so the eight reads carry the count past zero.
    pw::VirtualClock clock(0xFFFFFFF0u, 4);
    pw::ScopedClock scoped(clock);
    uint32_t start = pw::GetTickCount();
    uint32_t later = start;
    for (int i = 0; i < 8; ++i) {
        later = pw::GetTickCount();
    }
    EXPECT_LT(later, start) << "the counter wrapped";
    // Taken modulo 2^32, the difference is still eight reads of 4 ms each, 32, although later is
    // now the smaller number.
    EXPECT_EQ(later - start, 32u);
}

TEST(DebugSink, CapturesLinesAndRestoresTheDefault) {
    std::vector<std::string> outer;
    std::vector<std::string> inner;
    {
        pw::ScopedDebugSink first([&](std::string_view s) { outer.emplace_back(s); });
        pw::DebugOutput("one\n");
        {
            // The inner sink takes over only for its own scope; its end gives the lines back to
            // the outer sink, which is why "three" lands in outer.
            pw::ScopedDebugSink second([&](std::string_view s) { inner.emplace_back(s); });
            pw::DebugOutput("two\n");
        }
        pw::DebugOutput("three\n");
    }
    EXPECT_EQ(outer, (std::vector<std::string>{"one\n", "three\n"}));
    EXPECT_EQ(inner, (std::vector<std::string>{"two\n"}));
    // With both scopes gone, output falls back to the default sink, which writes each line to
    // stderr unchanged.
    testing::internal::CaptureStderr();
    pw::DebugOutput("to stderr\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
}

TEST(MessageBox, DefaultAnswersAtOnceAndScopedPresentersNest) {
    testing::internal::CaptureStderr();
    // With no presenter set, each box prints "[caption] text" to stderr and answers at once: IDOK
    // for MB_OK, IDNO for MB_YESNO.
    EXPECT_EQ(MessageBox(nullptr, "Timeout setting page", "Error", MB_OK), IDOK);
    EXPECT_EQ(MessageBox(nullptr, "Proceed?", "pagewright", MB_YESNO), IDNO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Error] Timeout setting page\n[pagewright] Proceed?\n");

    struct Seen {
        std::string text, caption;
        uint32_t type = 0;
        int answer = IDYES;
    };
    // A captureless lambda converts to the plain function pointer the presenter type takes; the
    // state lives behind the context pointer, and the unnamed pointer argument is ignored.
    const MessageBoxPresenter record = [](void* context, void*, const char* text,
                                          const char* caption, uint32_t type) {
        auto* s = static_cast<Seen*>(context);
        s->text = text;
        s->caption = caption;
        s->type = type;
        return s->answer;
    };
    Seen outer, inner;
    // outer keeps the default answer IDYES, inner answers IDCANCEL, so each return value shows
    // which presenter handled the call.
    inner.answer = IDCANCEL;
    {
        pw::ScopedMessageBoxPresenter outerScope(record, &outer);
        EXPECT_EQ(MessageBox(nullptr, "Sure?", "pagewright", MB_YESNO), IDYES);
        {
            pw::ScopedMessageBoxPresenter innerScope(record, &inner);
            EXPECT_EQ(MessageBox(nullptr, "Go on?", "inner", MB_OKCANCEL), IDCANCEL);
        }
        // The inner scope's end puts the outer presenter back, not the default.
        EXPECT_EQ(MessageBox(nullptr, "Again?", "pagewright", MB_YESNO), IDYES);
    }
    // outer last saw "Again?", so the call after the inner scope's end reached outer.
    EXPECT_EQ(outer.text, "Again?");
    EXPECT_EQ(outer.caption, "pagewright");
    EXPECT_EQ(outer.type, static_cast<uint32_t>(MB_YESNO));
    EXPECT_EQ(inner.text, "Go on?");
    EXPECT_EQ(inner.type, static_cast<uint32_t>(MB_OKCANCEL));

    // And the end of the outer scope the default one.
    MessageBoxPresenter presenter = nullptr;
    // Starting from a non-null context makes the check below prove that the getter wrote the
    // default's null context.
    void* context = &outer;
    GetMessageBoxPresenter(&presenter, &context);
    EXPECT_EQ(context, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(nullptr, "Proceed?", "pagewright", MB_YESNO), IDNO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[pagewright] Proceed?\n");
}

// The idle hook keeps a window alive while a handler busy-waits on the tick
// count or pauses in Sleep.
class IdleHook : public testing::Test {
  protected:
    using Steady = std::chrono::steady_clock;
    // Measures real time on the steady clock, which neither the virtual clock nor the idle hook
    // affects.
    static int64_t MsSince(Steady::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
    }
    int calls = 0;
    int depth = 0;
    // depth counts how many calls of the hook are running at once; deepest above 1 would mean the
    // hook ran inside itself.
    int deepest = 0;
};

TEST_F(IdleHook, BusyWaitCallsItAtItsPaceAndNeverInsideItself) {
    pw::ScopedIdleHook hook([&] {
        ++calls;
        deepest = std::max(deepest, ++depth);
        // Both calls below would reach the hook again if they were not plain inside it; deepest
        // staying 1 proves they are.
        pw::GetTickCount(); // plain inside the hook
        pw::Sleep(1);
        --depth;
    });
    auto start = Steady::now();
    uint32_t begin = pw::GetTickCount();
    // Unsigned subtraction keeps this loop right even if the real tick count wraps during the 120
    // ms.
    while (pw::GetTickCount() - begin < 120) {
    }
    int64_t elapsed = MsSince(start);
    EXPECT_GE(calls, 2);
    // At most one call per kIdleHookIntervalMs of real time, plus one for the start of the wait.
    EXPECT_LE(calls, elapsed / static_cast<int64_t>(pw::kIdleHookIntervalMs) + 1)
        << "at most one call per interval";
    EXPECT_EQ(deepest, 1);
}

TEST_F(IdleHook, SleepKeepsCallingItAndStillPausesInFull) {
    pw::ScopedIdleHook hook([&] { ++calls; });
    auto start = Steady::now();
    pw::Sleep(100);
    // The hook runs during the pause, yet the pause is not cut short: at least 100 real ms pass.
    EXPECT_GE(MsSince(start), 100);
    EXPECT_GE(calls, 2);
}

TEST_F(IdleHook, NotUnderVirtualTimeNorOnOtherThreadsNorOnceRemoved) {
    pw::ScopedIdleHook hook([&] { ++calls; });
    {
        // Under this clock each read steps 1 ms, so the loop's reads and the 1000 ms sleep use
        // virtual time only and must not reach the hook.
        pw::VirtualClock clock(0, 1);
        pw::ScopedClock scoped(clock);
        auto start = Steady::now();
        while (MsSince(start) < 40) {
            pw::GetTickCount();
        }
        pw::Sleep(1000);
    }
    EXPECT_EQ(calls, 0) << "virtual time";
    // Real time, but on a thread other than the one that installed the hook, so the count must
    // stay 0.
    std::thread([] {
        auto start = Steady::now();
        while (MsSince(start) < 40) {
            pw::GetTickCount();
        }
        pw::Sleep(40);
    }).join();
    EXPECT_EQ(calls, 0) << "another thread";
    pw::Sleep(20);
    EXPECT_GE(calls, 1) << "the hook's own thread";

    int before = calls;
    // SetIdleHook with an empty hook removes it and hands back the previous one, which goes back
    // in below before the scoped hook ends.
    pw::IdleHook previous = pw::SetIdleHook({});
    pw::Sleep(40);
    EXPECT_EQ(calls, before) << "removed";
    pw::SetIdleHook(std::move(previous));
}

} // namespace
