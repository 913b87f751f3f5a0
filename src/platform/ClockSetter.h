#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

// Sets the computer's local clock. Each call reports whether the system accepted it and, if not, why.
class IClockSetter
{
public:
    struct TResult
    {
        bool Ok = false;
        QString Error; // a sentence for the user when Ok is false
    };

    virtual ~IClockSetter() = default;
    // Sets the local time of day to that of instant and keeps the date. When the date already is instant's, the
    // clock is set to instant itself, so a time in the hour that repeats when daylight saving ends is not mistaken.
    virtual TResult SetTimeOfDay(const QDateTime &instant) = 0;
    // Sets the local date to that of instant and keeps the time of day running since SetTimeOfDay(instant): the
    // clock moves by whole days, to within half a day of instant plus the time that passed.
    virtual TResult SetDate(const QDateTime &instant) = 0;
};

// Steps the system clock to an instant (microseconds since 1970-01-01 UTC) without asking any service. Needs the right
// to change the clock; the result says why it failed otherwise.
IClockSetter::TResult SetRealtimeClock(std::int64_t usecSinceEpoch);
