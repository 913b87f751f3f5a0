#include "app/TickSchedule.h"

#include "platform/Clock.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr std::int64_t SecondMs = 1000;
constexpr int MaxPreAlarmSec = 59; // the pre-alarm needs the remaining hours and minutes at 0

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

std::int64_t Msecs(TDateTime value)
{
    return std::llround(value * double(MsecsPerDay));
}

// The target a row's check compares with: the picker in time mode, the count-down's end in timer mode, and
// midnight for a mode the program does not know.
TDateTime WorkingTarget(const TTickState &state, const TTickState::TRow &row)
{
    return state.UserMode == 0 ? row.Picker : state.UserMode == 1 ? row.TimerTarget : 0;
}

} // namespace

TTickSchedule::TTickSchedule(QTimer &timer, IClock &clock, std::function<TTickState()> state, QWidget &window)
    : m_timer(timer), m_clock(clock), m_state(std::move(state))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(0);
    window.installEventFilter(this);
}

TTickSchedule::~TTickSchedule()
{
    if (m_started)
        m_clock.OnChange = nullptr;
}

void TTickSchedule::Start()
{
    if (!m_started) {
        m_started = true;
        m_clock.OnChange = [this](TClockChange) { TickSoon(); };
        m_clock.WatchChanges();
    }
    Reschedule();
}

void TTickSchedule::Reschedule()
{
    if (!m_started)
        return;
    const TDateTime now = m_clock.Now();
    m_next = NextTick(m_state(), now);
    if (!m_next) {
        m_timer.stop();
        return;
    }
    // Never longer than the local-time difference: where the clock goes back for daylight saving, a local time that
    // comes twice is due at its first coming, and the next second of a shown clock is one real second away. Within
    // a second the two agree, so a shown clock does not consult the zone's rules at every tick.
    const std::int64_t local = Msecs(*m_next) - Msecs(now);
    const std::int64_t real = local <= SecondMs ? local : std::min(m_clock.MsecsUntil(*m_next), local);
    m_timer.start(int(std::clamp<std::int64_t>(real + MarginMs, 0, INT_MAX)));
}

void TTickSchedule::TickSoon()
{
    if (!m_started)
        return;
    m_next = m_clock.Now();
    m_timer.start(0);
}

bool TTickSchedule::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        Reschedule();
    return QObject::eventFilter(watched, event);
}

std::optional<TDateTime> TTickSchedule::NextTick(const TTickState &state, TDateTime now)
{
    const std::int64_t next = (FloorDiv(Msecs(now), SecondMs) + 1) * SecondMs;
    if (state.Shown)
        return double(next) / double(MsecsPerDay);

    const int preAlarmSec = state.PreAlarm ? std::clamp(state.PreAlarmTimeSec, 0, MaxPreAlarmSec) : 0;
    std::optional<std::int64_t> best;
    for (const TTickState::TRow &row : state.Rows) {
        if (!row.Armed)
            continue;
        // The row rings at the first tick inside its target's second, on whichever day that second comes next.
        const std::int64_t target = Msecs(WorkingTarget(state, row));
        const std::int64_t ofDay = target - FloorDiv(target, MsecsPerDay) * MsecsPerDay;
        const std::int64_t ringOfDay = FloorDiv(ofDay, SecondMs) * SecondMs;
        std::int64_t ring = FloorDiv(next, MsecsPerDay) * MsecsPerDay + ringOfDay;
        if (ring < next)
            ring += MsecsPerDay;
        std::int64_t wake = ring;
        if (preAlarmSec > 0) {
            // A tick plays pre-alarm n while less than n + 1 whole seconds are left.
            const std::int64_t exact = ring - ringOfDay + ofDay;
            const std::int64_t firstPreAlarm = -FloorDiv(-(exact - (preAlarmSec + 1) * SecondMs), SecondMs) * SecondMs;
            wake = std::max(next, std::min(firstPreAlarm, ring));
        }
        best = best ? std::min(*best, wake) : wake;
    }
    if (!best)
        return std::nullopt;
    return double(*best) / double(MsecsPerDay);
}
