#pragma once

#include "platform/ClockSetter.h"

#include <QList>
#include <QStringList>

#include <functional>

// Records each setting as "time HH:mm:ss.zzz" or "date yyyy-MM-dd" in local time, in call order, with the instant
// handed over (in UTC), and refuses on request.
class TFakeClockSetter final : public IClockSetter
{
public:
    TResult SetTimeOfDay(const QDateTime &instant) override
    {
        if (DuringCall)
            DuringCall();
        Calls.push_back(QStringLiteral("time ") +
                        instant.toLocalTime().time().toString(QStringLiteral("HH:mm:ss.zzz")));
        Instants.push_back(instant.toUTC());
        return TimeRefusal.isEmpty() ? TResult{true, {}} : TResult{false, TimeRefusal};
    }
    TResult SetDate(const QDateTime &instant) override
    {
        if (DuringCall)
            DuringCall();
        Calls.push_back(QStringLiteral("date ") + instant.toLocalTime().date().toString(Qt::ISODate));
        Instants.push_back(instant.toUTC());
        return DateRefusal.isEmpty() ? TResult{true, {}} : TResult{false, DateRefusal};
    }

    QStringList Calls;
    QList<QDateTime> Instants;
    QString TimeRefusal; // non-empty: SetTimeOfDay fails with this reason
    QString DateRefusal;
    // Runs inside every call, as the event loop does while the real setter waits for the time service.
    std::function<void()> DuringCall;
};
