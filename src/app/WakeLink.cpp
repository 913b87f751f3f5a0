/*
 * Keeps wake timers, the two sleep holds and the autostart entry in step with the plan that m_plan
 * returns afresh on each call. Update and the sleep guard's PrepareForSleep callback both end in
 * ArmTimers, which compares each row's wanted wake moment with m_armedFor and arms or disarms only
 * what differs, unless told to set each wanted timer afresh. m_sleeping, set by the callback,
 * keeps Update from taking the sleep-delay hold while the computer goes to sleep.
 */
#include "app/WakeLink.h"

#include "platform/AutostartEntry.h"
#include "platform/Clock.h"
#include "platform/SleepGuard.h"
#include "platform/WakeTimers.h"

#include <algorithm>

TWakeLink::TWakeLink(IClock &clock, IWakeTimers *timers, ISleepGuard *sleep, TAutostartEntry *autostart,
                     std::function<TWakePlan()> plan)
    : m_clock(clock), m_timers(timers), m_sleep(sleep), m_autostart(autostart), m_plan(std::move(plan))
{
    // The callback captures this; the destructor clears it before anything else.
    if (m_sleep)
        m_sleep->OnPrepareForSleep = [this](bool sleeping) { PrepareForSleep(sleeping); };
}

TWakeLink::~TWakeLink()
{
    if (m_sleep) {
        m_sleep->OnPrepareForSleep = nullptr;
        m_sleep->HoldSleepDelay(false);
        m_sleep->HoldIdleBlock(false);
    }
    if (m_timers) {
        // Only rows that m_armedFor records as set are disarmed.
        for (int row = 0; row < int(m_armedFor.size()); ++row) {
            if (m_armedFor[row])
                m_timers->Disarm(row);
        }
    }
}

QString TWakeLink::WakeUnavailable() const
{
    return m_timers ? WakeUnavailableReason(m_timers->Ability()) : WakeUnavailableReason(TWakeAbility::NoHelper);
}

void TWakeLink::Update()
{
    const TWakePlan plan = m_plan();
    ArmTimers(false);
    const bool armed = std::any_of(plan.Rows.begin(), plan.Rows.end(), [](const auto &row) { return row.Armed; });
    // While sleeping the hold stays released; the resume path calls Update with m_sleeping already
    // false, and so takes it again.
    if (m_sleep && !m_sleeping)
        m_sleep->HoldSleepDelay(armed);
    const bool wanted = armed && plan.StartAtLogin;
    // m_autostartPlaced starts empty, so the first Update writes the entry whichever way it is
    // wanted.
    if (m_autostart && m_autostartPlaced != wanted) {
        // A failed write is tried again at the next change.
        if (m_autostart->Place(wanted))
            m_autostartPlaced = wanted;
    }
}

void TWakeLink::ArmTimers(bool afresh)
{
    if (!m_timers)
        return;
    const TWakePlan plan = m_plan();
    const bool able = m_timers->Ability() == TWakeAbility::Ready;
    for (int row = 0; row < int(plan.Rows.size()); ++row) {
        const TWakePlan::TRow &r = plan.Rows[row];
        if (able && r.Armed && r.Wake) {
            // Due counts days, so a LeadSec of 60 moves the wake 60/86400, about 0.000694 of a
            // day, earlier.
            const TDateTime at = r.Due - double(plan.LeadSec) / 86400.0;
            if (afresh || m_armedFor[row] != at) {
                // Real time, not local time: a daylight-saving change before the ring is counted.
                const std::int64_t ms = std::max<std::int64_t>(m_clock.MsecsUntil(at), 0);
                if (m_timers->Arm(row, ms))
                    m_armedFor[row] = at;
                else
                    m_armedFor[row].reset();
            }
        } else if (m_armedFor[row]) {
            m_timers->Disarm(row);
            m_armedFor[row].reset();
        }
    }
}

void TWakeLink::Ringing(bool ringing)
{
    if (m_sleep)
        m_sleep->HoldIdleBlock(ringing);
}

void TWakeLink::PrepareForSleep(bool sleeping)
{
    m_sleeping = sleeping;
    if (sleeping) {
        // The clock may have been set since the timers were: each is set again from it before the inhibitor goes.
        ArmTimers(true);
        if (m_sleep)
            m_sleep->HoldSleepDelay(false);
        return;
    }
    if (OnResumed)
        OnResumed();
    Update();
}
