/*
 * Tests when TTickSchedule lets the timer fire next, and how the timer interval follows from a
 * clock. Table cases cover a shown window, which ticks at every second start, and a hidden one,
 * which wakes only for a pre-alarm second or the ring. A simulation checks that the hidden
 * wake-ups find exactly the work that per-second shown ticks would find. A clock around a
 * time-zone offset change checks that the interval is the shorter of real and local waiting.
 */
#include "support/TestSupport.h"

#include "app/TickSchedule.h"

#include "platform/Clock.h"

#include <QTimer>
#include <QWidget>

#include <cmath>
#include <optional>

namespace {

// TDateTime counts days: the whole part is the date and the fraction is the time of day. This is
// why At can add dayOffset as whole days.
const TDateTime Today = EncodeDate(2026, 12, 11);

TDateTime At(int h, int m, int s, int ms = 0, int dayOffset = 0)
{
    return Today + dayOffset + EncodeTime(h, m, s, ms);
}

// Compares moments as whole milliseconds rounded from the day fraction, so floating-point noise
// cannot break equality. For example, half a day gives 43,200,000, and an empty value stays empty.
std::optional<std::int64_t> Msecs(std::optional<TDateTime> value)
{
    if (!value)
        return std::nullopt;
    return std::llround(*value * double(MsecsPerDay));
}

// An armed row with a time of day to ring at and no timer target.
TTickState::TRow TimeRow(int h, int m, int s)
{
    return {true, EncodeTime(h, m, s), 0};
}

// An armed row with a one-second time and an absolute target moment. The cases use it with mode 1.
TTickState::TRow TimerRow(TDateTime target)
{
    return {true, EncodeTime(0, 0, 1), target};
}

struct TNextCase
{
    const char *name;
    TTickState state;
    TDateTime now;
    std::optional<TDateTime> next;
    friend void PrintTo(const TNextCase &c, std::ostream *os) { *os << c.name; }
};

// The pre-alarm is on whenever the seconds are not zero, so -3 turns it on with a negative length.
// The hidden_negative_pre_alarm_is_none case expects that to act as no pre-alarm.
TTickState Hidden(std::array<TTickState::TRow, 3> rows, int preAlarmSec = 0, int mode = 0)
{
    TTickState state;
    state.UserMode = mode;
    state.PreAlarm = preAlarmSec != 0;
    state.PreAlarmTimeSec = preAlarmSec;
    state.Rows = rows;
    return state;
}

// Ticks every second whatever its row says. The armed 07:00 row with a five-second pre-alarm shows
// that a shown state does not wait for work.
TTickState Shown()
{
    TTickState state = Hidden({TimeRow(7, 0, 0)}, 5);
    state.Shown = true;
    return state;
}

class TickScheduleNext : public testing::TestWithParam<TNextCase>
{
};

TEST_P(TickScheduleNext, IsTheFirstSecondThatNeedsWork)
{
    const TNextCase &c = GetParam();
    EXPECT_EQ(Msecs(TTickSchedule::NextTick(c.state, c.now)), Msecs(c.next));
}

// A pre-alarm of n seconds wakes n+1 seconds before the ring, because the tick there, late by
// MarginMs, still finds n whole seconds left. So 5 gives 06:59:54, and 300 is capped at 59 and
// gives 06:59:00. A ring at 06:10:00.400 wakes at 06:10:00, the start of its second.
INSTANTIATE_TEST_SUITE_P(
    Cases, TickScheduleNext,
    testing::Values(
        TNextCase{"shown_next_second_start", Shown(), At(6, 0, 0, 300), At(6, 0, 1)},
        TNextCase{"shown_on_a_second_start_is_the_following_one", Shown(), At(6, 0, 0), At(6, 0, 1)},
        TNextCase{"shown_across_midnight", Shown(), At(23, 59, 59, 999), At(0, 0, 0, 0, 1)},
        TNextCase{"hidden_nothing_armed_sleeps", Hidden({TTickState::TRow{false, EncodeTime(7, 0, 0), 0}}, 5),
                  At(6, 0, 0), std::nullopt},
        TNextCase{"hidden_target_second", Hidden({TimeRow(7, 0, 0)}), At(6, 0, 0, 300), At(7, 0, 0)},
        TNextCase{"hidden_first_pre_alarm_second", Hidden({TimeRow(7, 0, 0)}, 5), At(6, 0, 0), At(6, 59, 54)},
        TNextCase{"hidden_pre_alarm_above_59_acts_as_59", Hidden({TimeRow(7, 0, 0)}, 300), At(6, 0, 0), At(6, 59, 0)},
        TNextCase{"hidden_negative_pre_alarm_is_none", Hidden({TimeRow(7, 0, 0)}, -3), At(6, 0, 0), At(7, 0, 0)},
        TNextCase{"hidden_inside_pre_alarm_every_second", Hidden({TimeRow(7, 0, 0)}, 5), At(6, 59, 57, 300),
                  At(6, 59, 58)},
        TNextCase{"hidden_target_passed_waits_for_tomorrow", Hidden({TimeRow(7, 0, 0)}), At(7, 0, 0, 1),
                  At(7, 0, 0, 0, 1)},
        TNextCase{"hidden_earliest_of_the_rows", Hidden({TimeRow(7, 0, 0), {}, TimeRow(6, 30, 0)}), At(6, 0, 0),
                  At(6, 30, 0)},
        TNextCase{"hidden_timer_rings_at_its_second_start", Hidden({TimerRow(EncodeTime(6, 10, 0, 400))}, 0, 1),
                  At(6, 0, 0), At(6, 10, 0)},
        // 3.4 s left at 06:09:57: the tick there plays pre-alarm 3.
        TNextCase{"hidden_timer_first_pre_alarm", Hidden({TimerRow(EncodeTime(6, 10, 0, 400))}, 3, 1), At(6, 0, 0),
                  At(6, 9, 57)},
        TNextCase{"hidden_timer_beyond_midnight", Hidden({TimerRow(1 + EncodeTime(0, 30, 0))}, 0, 1), At(23, 0, 0),
                  At(0, 30, 0, 0, 1)},
        TNextCase{"hidden_unknown_mode_counts_to_midnight", Hidden({TimeRow(7, 0, 0)}, 0, 2), At(6, 0, 0),
                  At(0, 0, 0, 0, 1)}),
    [](const auto &row) { return std::string(row.param.name); });

// A hidden schedule must wake for every tick that has work while shown (each pre-alarm second and the ring) and
// must not wake before the first of them. The targets with milliseconds are a timer's.
TEST(TickScheduleHidden, WakesForEveryPreAlarmSecondAndTheRingAsShownTicksWould)
{
    constexpr int PreAlarmSec = 4;
    // 0 ms puts the ring on a second start, while 1, 400 and 999 put it just after one, in the
    // middle, and just before the next.
    for (const int targetMs : {0, 1, 400, 999}) {
        const TTickState state = Hidden({TimerRow(EncodeTime(7, 0, 0, targetMs))}, PreAlarmSec, 1);
        const std::int64_t target = *Msecs(At(7, 0, 0, targetMs));
        // What a tick at `moment` does: the pre-alarm second it plays (1..PreAlarmSec), or -1 for the ring.
        auto work = [&](TDateTime moment) -> std::optional<int> {
            // Work is judged at the moment the timer really fires, MarginMs after the scheduled
            // second.
            const std::int64_t tick = *Msecs(moment) + TTickSchedule::MarginMs;
            // The tick that falls inside the target's own second is the ring.
            if (tick / 1000 == target / 1000)
                return -1;
            // Whole seconds left, rounded down. For a target at 07:00:00.400, a tick at 06:59:56
            // plus the margin finds 4.
            const std::int64_t left = (target - tick) / 1000;
            return left >= 1 && left <= PreAlarmSec ? std::optional<int>(int(left)) : std::nullopt;
        };

        QList<int> shown;
        // One shown tick at each second start from 06:59:00 to 07:00:00 inclusive.
        for (TDateTime second = At(6, 59, 0); second <= At(7, 0, 0); second += EncodeTime(0, 0, 1)) {
            if (const std::optional<int> w = work(second))
                shown << *w;
        }
        QList<int> hidden;
        TDateTime now = At(6, 0, 0, 500);
        bool first = true;
        // Stops at the ring, or after 20 wake-ups, so a schedule that never rings cannot loop
        // forever.
        while (!hidden.contains(-1) && hidden.size() < 20) {
            now = *TTickSchedule::NextTick(state, now);
            const std::optional<int> w = work(now);
            // The first wake-up must already have work, which shows that the hidden schedule never
            // wakes early.
            EXPECT_TRUE(!first || w) << "an idle first wake-up, " << targetMs << " ms";
            first = false;
            if (w)
                hidden << *w;
        }
        EXPECT_EQ(hidden, shown) << targetMs << " ms";
        // For every target millisecond, the work is pre-alarm 4, 3, 2 and 1 and then the ring.
        EXPECT_EQ(shown, (QList<int>{4, 3, 2, 1, -1})) << targetMs << " ms";
    }
}

// A clock on a day when the zone's offset changes: the real time to any local moment ahead differs from the local
// difference by `shiftMs`.
class TOffsetChangeClock final : public IClock
{
public:
    // MsecsUntil adds the fixed shift to the base class's local difference, which makes real time
    // and local time differ by shiftMs.
    TOffsetChangeClock(TDateTime now, std::int64_t shiftMs) : m_now(now), m_shiftMs(shiftMs) {}
    TDateTime Now() const override { return m_now; }
    std::int64_t MsecsUntil(TDateTime moment) const override { return IClock::MsecsUntil(moment) + m_shiftMs; }

private:
    TDateTime m_now;
    std::int64_t m_shiftMs;
};

TEST(TickScheduleTimer, WaitsTheShorterOfRealAndLocalTime)
{
    QWidget window;
    QTimer timer;
    TTickState state;
    state.Shown = true;
    {
        // The clock goes back an hour: the next second is still one real second away, not an hour and a second.
        TOffsetChangeClock clock(At(2, 59, 59, 500), 3'600'000);
        // A new schedule for each clock, sharing the timer and window. Start sets the timer's
        // interval from the state the lambda returns.
        TTickSchedule schedule(
            timer, clock, [&] { return state; }, window);
        schedule.Start();
        // The local difference is 500 ms and the real one an hour longer. The shorter one plus the
        // margin is used.
        EXPECT_EQ(timer.interval(), 500 + TTickSchedule::MarginMs);
    }
    {
        // The clock goes forward an hour: 04:00 comes two real hours after 01:00.
        TOffsetChangeClock clock(At(1, 0, 0), -3'600'000);
        state = Hidden({TimeRow(4, 0, 0)});
        TTickSchedule schedule(
            timer, clock, [&] { return state; }, window);
        schedule.Start();
        // The local difference from 01:00 to 04:00 is three hours and the real one is two. The
        // shorter, real time is used.
        EXPECT_EQ(timer.interval(), 2 * 3'600'000 + TTickSchedule::MarginMs);
    }
}

} // namespace
