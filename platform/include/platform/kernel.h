// Kernel services: the small set of operating-system facilities the programmer,
// the link libraries and the cipher component rely on. One instance of every
// process-wide thing (clock, debug sink) lives in libpwplatform.so.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
// Linked statically into every Windows binary.
#define PW_PLATFORM_API
#else
#define PW_PLATFORM_API __attribute__((visibility("default")))
#endif

namespace pw {

// Re-entrant mutual exclusion: the thread that holds it may enter again.
// On Windows the system's critical section, elsewhere a recursive mutex.
class PW_PLATFORM_API CriticalSection {
  public:
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
#ifdef _WIN32
    CriticalSection() { InitializeCriticalSection(&cs_); }
    ~CriticalSection() { DeleteCriticalSection(&cs_); }
    void Enter() { EnterCriticalSection(&cs_); }
    bool TryEnter() { return TryEnterCriticalSection(&cs_) != 0; }
    void Leave() { LeaveCriticalSection(&cs_); }

  private:
    CRITICAL_SECTION cs_;
#else
    CriticalSection() = default;
    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }

  private:
    std::recursive_mutex mutex_;
#endif
};

class CriticalSectionLock {
  public:
    explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~CriticalSectionLock() { cs_.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  private:
    CriticalSection& cs_;
};

// The source of time for GetTickCount and Sleep. The real clock is used unless
// a test installs another one.
class PW_PLATFORM_API Clock {
  public:
    virtual uint32_t TickCount() = 0;
    virtual void Sleep(uint32_t ms) = 0;

  protected:
    ~Clock() = default;
};

// Virtual time for tests: Sleep advances the clock at once, and every read of
// the tick count may advance it by a fixed step so that busy-wait loops end.
class PW_PLATFORM_API VirtualClock : public Clock {
  public:
    explicit VirtualClock(uint32_t start = 0, uint32_t stepPerRead = 0)
        : now_(start), step_(stepPerRead) {}
    uint32_t TickCount() override;
    void Sleep(uint32_t ms) override;
    void Advance(uint32_t ms);
    uint32_t Now() const;
    // Total milliseconds slept through Sleep (not through Advance).
    uint64_t Slept() const;

  private:
    mutable std::mutex mutex_;
    uint32_t now_;
    uint32_t step_;
    uint64_t slept_ = 0;
};

// Milliseconds since an arbitrary start; wraps after about 49.7 days.
PW_PLATFORM_API uint32_t GetTickCount();
PW_PLATFORM_API void Sleep(uint32_t ms);

// The system timer at its finest resolution (1 ms) while this object lives.
// Windows ticks every 15.6 ms by default, so a Sleep(5) would last a whole
// tick; a download holds one of these for its pauses between pages. Linux
// pauses are precise without it (nothing to do there).
class PW_PLATFORM_API FineTimerResolution {
  public:
    FineTimerResolution();
    ~FineTimerResolution();
    FineTimerResolution(const FineTimerResolution&) = delete;
    FineTimerResolution& operator=(const FineTimerResolution&) = delete;

  private:
    bool raised_;
};

// The idle hook: what the user-interface thread does while a handler waits.
// Handlers run to their end on that thread, busy-waiting on GetTickCount or
// pausing in Sleep; a window program installs a hook that keeps its windows
// painted meanwhile. GetTickCount and Sleep call the hook
// - only on the thread that installed it,
// - at most once every kIdleHookIntervalMs of real time,
// - never inside the hook itself (GetTickCount and Sleep within it are plain),
// - never while another clock than the real one is installed (virtual time
//   costs no real time, so there is nothing to keep alive).
// Sleep waits in slices of at most kIdleHookIntervalMs so the hook keeps
// running during a long pause; the total pause is unchanged.
using IdleHook = std::function<void()>;
constexpr uint32_t kIdleHookIntervalMs = 15;
// Installs a hook for the calling thread (an empty function removes it).
// Returns the previous one.
PW_PLATFORM_API IdleHook SetIdleHook(IdleHook hook);

// Installs a clock (nullptr restores the real one). Returns the previous one.
PW_PLATFORM_API Clock* SetClock(Clock* clock);

// One line of diagnostic text. The default sink writes it to standard error.
PW_PLATFORM_API void DebugOutput(std::string_view text);

using DebugSink = std::function<void(std::string_view)>;
// Installs a sink (an empty function restores standard error). Returns the previous one.
PW_PLATFORM_API DebugSink SetDebugSink(DebugSink sink);

// The name of the running program's executable file, without folder and
// extension ("pagewright" for /usr/bin/pagewright or C:\...\pagewright.exe).
PW_PLATFORM_API std::string ExecutableName();

// Installs a virtual clock or a debug sink for the lifetime of a scope.
class ScopedClock {
  public:
    explicit ScopedClock(Clock& clock) : previous_(SetClock(&clock)) {}
    ~ScopedClock() { SetClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    Clock* previous_;
};

class ScopedIdleHook {
  public:
    explicit ScopedIdleHook(IdleHook hook) : previous_(SetIdleHook(std::move(hook))) {}
    ~ScopedIdleHook() { SetIdleHook(std::move(previous_)); }
    ScopedIdleHook(const ScopedIdleHook&) = delete;
    ScopedIdleHook& operator=(const ScopedIdleHook&) = delete;

  private:
    IdleHook previous_;
};

class ScopedDebugSink {
  public:
    explicit ScopedDebugSink(DebugSink sink) : previous_(SetDebugSink(std::move(sink))) {}
    ~ScopedDebugSink() { SetDebugSink(std::move(previous_)); }
    ScopedDebugSink(const ScopedDebugSink&) = delete;
    ScopedDebugSink& operator=(const ScopedDebugSink&) = delete;

  private:
    DebugSink previous_;
};

} // namespace pw
