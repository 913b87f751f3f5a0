#pragma once

#include "platform/DateTime.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// What moved the local clock under a program that sleeps until a moment of local time.
enum class TClockChange : std::uint8_t {
    Set = 0,    // the system clock was set (forwards or backwards)
    Zone = 1,   // the local time zone changed
    Resume = 2, // the machine woke from suspend
};

// The local wall clock. Every reading is a fresh one.
class IClock
{
public:
    virtual ~IClock() = default;
    virtual TDateTime Now() const = 0; // local date and time, to the millisecond

    // The local time of day only (date part 0), as the alarm engine compares it.
    TDateTime Time() const;

    // Milliseconds of real time from now until the local date-time `moment` (negative when it has passed). Differs
    // from the local-time difference where a daylight-saving change lies between the two.
    virtual std::int64_t MsecsUntil(TDateTime moment) const;

    // Starts reporting changes through OnChange, from the event loop of the calling thread. False when this clock
    // cannot watch, in which case a sleeper wakes late after a change.
    virtual bool WatchChanges() { return false; }

    // Raised after the clock was set, the zone changed or the machine resumed; not raised before WatchChanges.
    std::function<void(TClockChange change)> OnChange;
};

// The system's local clock.
class TSystemClock final : public IClock
{
public:
    // zoneFolder: where the local zone's files (localtime, timezone) are watched for a change of zone.
    explicit TSystemClock(const QString &zoneFolder = QStringLiteral("/etc"));
    ~TSystemClock() override;
    TSystemClock(const TSystemClock &) = delete;
    TSystemClock &operator=(const TSystemClock &) = delete;

    TDateTime Now() const override;
    std::int64_t MsecsUntil(TDateTime moment) const override;
    bool WatchChanges() override;

private:
    class TWatch;
    QString m_zoneFolder;
    std::unique_ptr<TWatch> m_watch;
};

// The clock that code without a TPlatform reads (the date filters' century). The system clock unless a test set one.
IClock &processClock();
void setProcessClock(IClock *clock); // nullptr restores the system clock
