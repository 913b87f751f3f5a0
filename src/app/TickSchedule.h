#pragma once

#include "platform/DateTime.h"

#include <QObject>

#include <array>
#include <functional>
#include <optional>

class IClock;
class QTimer;
class QWidget;

// What decides when the alarm clock next needs a tick.
struct TTickState
{
    struct TRow
    {
        bool Armed = false;        // the row's box is ticked
        TDateTime Picker = 0;      // the picker's time of day: the target in time mode
        TDateTime TimerTarget = 0; // the count-down's end as a time of day (may exceed 1): the target in timer mode
        bool operator==(const TRow &) const = default;
    };

    bool Shown = false; // the window is visible, so its clock needs every second
    int UserMode = 0;
    bool PreAlarm = false;
    int PreAlarmTimeSec = 0;
    std::array<TRow, 3> Rows{};
    bool operator==(const TTickState &) const = default;
};

// Drives the window's tick from the clock: one tick just after each second starts while the window is shown; while
// it is hidden, one at the first second that needs work (a pre-alarm or a ring) and none when no row is armed. A
// change of the clock, of the zone or a resume from suspend brings a tick at once, since it moves those moments.
class TTickSchedule final : public QObject
{
public:
    // How long after a second's start its tick is due, so that the tick never still reads the second before.
    static constexpr int MarginMs = 1;

    // timer: the window's single-shot tick timer. state: reads the window's rows and settings. The window's shows
    // and hides reschedule.
    TTickSchedule(QTimer &timer, IClock &clock, std::function<TTickState()> state, QWidget &window);
    ~TTickSchedule() override;
    TTickSchedule(const TTickSchedule &) = delete;
    TTickSchedule &operator=(const TTickSchedule &) = delete;

    // From now on ticks are scheduled and the clock is watched; nothing is scheduled before.
    void Start();
    bool Started() const { return m_started; }
    // Sets the timer for the next tick that the current state needs, or stops it when none is needed.
    void Reschedule();
    // A tick as soon as the event loop runs: the state changed in a way that may need one in the current second.
    void TickSoon();
    // The local date-time the timer is set for; nullopt while asleep or not started.
    std::optional<TDateTime> Next() const { return m_next; }

    // The first second start after `now` at which a tick has work to do: when shown, the next second; when hidden,
    // the first second in which a tick sees an armed row's first pre-alarm second or its target second, and
    // nullopt when no row is armed.
    static std::optional<TDateTime> NextTick(const TTickState &state, TDateTime now);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTimer &m_timer;
    IClock &m_clock;
    std::function<TTickState()> m_state;
    bool m_started = false;
    std::optional<TDateTime> m_next;
};
