#pragma once

#include "platform/DateTime.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

class IClock;
class ISleepGuard;
class IWakeTimers;
class TAutostartEntry;

// What the alarm rows ask of the computer beyond the running program.
struct TWakePlan
{
    struct TRow
    {
        bool Armed = false; // the row's box is ticked
        bool Wake = false;  // the row may wake the computer from suspend
        TDateTime Due = 0;  // the local date-time the row next rings, when armed
        bool operator==(const TRow &) const = default;
    };
    std::array<TRow, 3> Rows{};
    int LeadSec = 60;          // how long before the ring the computer wakes, so the desktop and sound are up
    bool StartAtLogin = false; // the program is started at login while a row is armed
};

// Keeps the computer's side of the armed alarms in step with the rows:
//  - a row that is armed and may wake the computer has a wake timer LeadSec before it rings; other rows have none;
//  - while any row is armed, a delay inhibitor on sleep is held. When the computer is about to sleep, every wake
//    timer is set afresh from the clock and the inhibitor is let go; when it wakes, OnResumed runs at once (the
//    alarms that fell due in the sleep ring, once) and the inhibitor is taken again;
//  - while an alarm sounds, idle sleep is blocked;
//  - while any row is armed and StartAtLogin is on, the autostart entry exists; otherwise it does not. The entry
//    outlives the program, so that armed alarms come back after a log-out or a reboot.
// Any of the services may be null: that part is then left out.
class TWakeLink
{
public:
    TWakeLink(IClock &clock, IWakeTimers *timers, ISleepGuard *sleep, TAutostartEntry *autostart,
              std::function<TWakePlan()> plan);
    ~TWakeLink();
    TWakeLink(const TWakeLink &) = delete;
    TWakeLink &operator=(const TWakeLink &) = delete;

    // The rows or settings may have changed: brings timers, inhibitor and autostart entry in step.
    void Update();
    // An alarm sound starts (true) or ends (false).
    void Ringing(bool ringing);
    // Why a row cannot wake the computer here, in one line; empty when it can.
    QString WakeUnavailable() const;

    std::function<void()> OnResumed;

private:
    void PrepareForSleep(bool sleeping);
    void ArmTimers(bool afresh);

    IClock &m_clock;
    IWakeTimers *m_timers;
    ISleepGuard *m_sleep;
    TAutostartEntry *m_autostart;
    std::function<TWakePlan()> m_plan;
    std::array<std::optional<TDateTime>, 3> m_armedFor{}; // the wake moment each row's timer is set for
    std::optional<bool> m_autostartPlaced;
    bool m_sleeping = false;
};
