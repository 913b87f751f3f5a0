#include "support/TestSupport.h"

#include "app/Main.h"
#include "ui_Main.h"

#include "platform/FormatSettings.h"
#include "platform/Platform.h"
#include "support/FakePlatform.h"

#include <QTemporaryDir>

#include <cmath>
#include <functional>

namespace {

const TDateTime Today = EncodeDate(2026, 12, 11);

TDateTime At(int h, int m, int s, int ms = 0, int dayOffset = 0)
{
    return Today + dayOffset + EncodeTime(h, m, s, ms);
}

int MsecsBetween(TDateTime from, TDateTime to)
{
    return int(std::llround((to - from) * double(MsecsPerDay)));
}

// A main window after its first show, so that its ticks are scheduled. The tick timer never runs by itself here:
// FireTick moves the fake clock to the moment the timer was set for and runs the tick, as the event loop would.
class MainTicks : public testing::Test, protected TFakePlatform
{
protected:
    MainTicks() : TFakePlatform(At(6, 30, 0, 300))
    {
        formatSettings().TimeSeparator = u':';
        sound.LengthMs[alarm] = 3000;
        sound.LengthMs[preAlarm] = 200;
        form.show(); // reads the (missing) settings file, ticks once and starts the schedule
        form.AlarmSound = alarm;
        form.PreAlarmSound = preAlarm;
        form.PreAlarmTimeSec = 5;
    }

    Ui::TMainForm &ui() { return form.Form(); }

    bool FireTick()
    {
        if (!form.MyTimer.isActive())
            return false;
        clock.AdvanceMs(form.MyTimer.interval());
        form.MyTimer.stop();
        const TDateTime at = clock.Now();
        const qsizetype before = sound.Played.count(alarm);
        ticks << at;
        form.MyTimerTimer();
        if (sound.Played.count(alarm) > before)
            rings << at;
        return true;
    }

    void RunUntil(TDateTime end)
    {
        while (form.MyTimer.isActive() && clock.Now() + double(form.MyTimer.interval()) / MsecsPerDay <= end)
            FireTick();
    }

    void ArmAndHide(QTime time)
    {
        ui().AlarmPicker1->setTime(time);
        ui().CBAlarm1->setChecked(true);
        FireTick(); // the tick that arming brings at once
        form.hide();
        ticks.clear();
    }

    const QString alarm = u"/sounds/alarm.wav"_s;
    const QString preAlarm = u"/sounds/pre.wav"_s;
    QTemporaryDir folder;
    TMainForm form{platform, folder.filePath(u"tocsinet.ini"_s)};
    QList<TDateTime> ticks; // when each tick ran
    QList<TDateTime> rings; // when each tick that rang ran
};

TEST_F(MainTicks, ShownTicksJustAfterEachSecondStarts)
{
    EXPECT_TRUE(clock.Watching);
    EXPECT_TRUE(form.MyTimer.isSingleShot());
    EXPECT_EQ(form.MyTimer.interval(), 700 + 1);
    FireTick();
    EXPECT_EQ(ui().TimePanel->text(), u"06:30:01"_s);
    EXPECT_EQ(form.MyTimer.interval(), 1000);
    RunUntil(At(6, 30, 10));
    EXPECT_EQ(ticks.size(), 9);
    EXPECT_EQ(ticks.last(), At(6, 30, 9, 1));
}

TEST_F(MainTicks, HiddenSleepsUntilTheFirstPreAlarmSecondThenRingsOnce)
{
    form.hide();
    EXPECT_FALSE(form.MyTimer.isActive()) << "nothing armed: no tick at all";
    form.show();
    EXPECT_TRUE(form.MyTimer.isActive());

    form.PreAlarm = true;
    ArmAndHide(QTime(7, 0, 0));
    EXPECT_EQ(form.MyTimer.interval(), MsecsBetween(clock.Now(), At(6, 59, 54)) + 1);
    RunUntil(At(7, 0, 5));
    ASSERT_GE(ticks.size(), 7);
    EXPECT_EQ(ticks.first(), At(6, 59, 54, 1));
    EXPECT_EQ(ticks[6], At(7, 0, 0, 1)) << "one tick for each second from the first pre-alarm to the target";
    EXPECT_EQ(sound.Played.count(preAlarm), 5);
    EXPECT_EQ(rings, QList<TDateTime>{At(7, 0, 0, 1)});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.MyTimer.interval() % 1000, 0) << "shown again: back to whole seconds";
}

TEST_F(MainTicks, RowArmedInsideItsTargetSecondRingsAtOnce)
{
    clock.Set(At(7, 0, 0, 400));
    ui().AlarmPicker2->setTime(QTime(7, 0, 0));
    ui().CBAlarm2->setChecked(true);
    EXPECT_EQ(form.MyTimer.interval(), 0);
    FireTick();
    EXPECT_EQ(rings, QList<TDateTime>{At(7, 0, 0, 400)});
    EXPECT_FALSE(ui().CBAlarm2->isChecked());
}

struct TChangeCase
{
    const char *name;
    std::function<void(TFakeClock &)> change;
    TDateTime ringsAt;
    friend void PrintTo(const TChangeCase &c, std::ostream *os) { *os << c.name; }
};

class MainTicksClockChange : public MainTicks, public testing::WithParamInterface<TChangeCase>
{
};

// Hidden at 06:30 with a row armed for 07:00: whatever moves the clock brings a tick at once, and the row still
// rings exactly once, at its target second or at once if the move passed it, never before.
TEST_P(MainTicksClockChange, TicksAtOnceAndRingsOnceNeverEarly)
{
    const TChangeCase &c = GetParam();
    ArmAndHide(QTime(7, 0, 0));
    ASSERT_EQ(form.MyTimer.interval(), MsecsBetween(clock.Now(), At(7, 0, 0)) + 1);
    c.change(clock);
    EXPECT_EQ(form.MyTimer.interval(), 0);
    EXPECT_TRUE(form.MyTimer.isActive());
    RunUntil(c.ringsAt + EncodeTime(0, 0, 10));
    EXPECT_EQ(rings, QList<TDateTime>{c.ringsAt});
    EXPECT_EQ(sound.Played.count(alarm), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, MainTicksClockChange,
    testing::Values(
        TChangeCase{"set_forward_past_target", [](TFakeClock &c) { c.SetSystemClock(At(9, 30, 0)); }, At(9, 30, 0)},
        TChangeCase{"set_forward_short_of_target", [](TFakeClock &c) { c.SetSystemClock(At(6, 59, 0)); },
                    At(7, 0, 0, 1)},
        TChangeCase{"set_back", [](TFakeClock &c) { c.SetSystemClock(At(5, 0, 0)); }, At(7, 0, 0, 1)},
        TChangeCase{"zone_forward_past_target", [](TFakeClock &c) { c.ChangeZone(120); }, At(8, 30, 0, 300)},
        TChangeCase{"zone_back", [](TFakeClock &c) { c.ChangeZone(-60); }, At(7, 0, 0, 1)},
        TChangeCase{"resume_after_target", [](TFakeClock &c) { c.SuspendAndResume(45 * 60'000); }, At(7, 15, 0, 300)},
        TChangeCase{"resume_before_target", [](TFakeClock &c) { c.SuspendAndResume(10 * 60'000); }, At(7, 0, 0, 1)}),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
