#pragma once

#include "platform/Clock.h"

#include <cmath>
#include <cstdint>

// A clock that stands still until the test moves it. Set and AdvanceMs move it quietly, as time passing does; the
// other moves report themselves as the system clock would once WatchChanges was called.
class TFakeClock final : public IClock
{
public:
    explicit TFakeClock(TDateTime now = 0) { Set(now); }
    TDateTime Now() const override { return double(m_msecs) / double(MsecsPerDay); }
    bool WatchChanges() override
    {
        Watching = true;
        return true;
    }
    void Set(TDateTime now) { m_msecs = std::llround(now * double(MsecsPerDay)); }
    void AdvanceMs(double ms) { m_msecs += std::llround(ms); }

    // Someone sets the system clock to `now`.
    void SetSystemClock(TDateTime now)
    {
        Set(now);
        Report(TClockChange::Set);
    }
    // The zone changes so that local time moves by `minutes`.
    void ChangeZone(int minutes)
    {
        m_msecs += std::int64_t(minutes) * 60'000;
        Report(TClockChange::Zone);
    }
    // The machine sleeps for `ms` and wakes.
    void SuspendAndResume(double ms)
    {
        AdvanceMs(ms);
        Report(TClockChange::Resume);
    }

    bool Watching = false;

private:
    void Report(TClockChange change)
    {
        if (Watching && OnChange)
            OnChange(change);
    }

    std::int64_t m_msecs = 0; // whole milliseconds, so that long walks do not drift
};

// Installs a clock as the process-wide one for the life of a test.
class TScopedClock
{
public:
    explicit TScopedClock(IClock &clock) { setProcessClock(&clock); }
    ~TScopedClock() { setProcessClock(nullptr); }
    TScopedClock(const TScopedClock &) = delete;
    TScopedClock &operator=(const TScopedClock &) = delete;
};
