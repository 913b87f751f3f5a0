/*
 * Checks the main window's alarm engine and its window behaviour against a fake platform, whose
 * clock only moves when a test moves it and whose sound player records each path it is asked to
 * play. Each test gets a new MainEngine: a form that saves its settings in a temporary folder, two
 * sound paths and a 10 s pre-alarm. A test usually sets the form's fields, arms rows with Arm,
 * then drives ticks by calling MyTimerTimer directly or through RunUntil. It then checks the
 * remaining-time fields, which boxes are still ticked and the list of played sounds. Dialog tests
 * drive a modal dialog through OnNextModal.
 */
#include "support/TestSupport.h"

#include "app/Main.h"
#include "ui_Main.h"

#include "platform/FormatSettings.h"
#include "platform/Platform.h"
#include "support/FakePlatform.h"

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTemporaryDir>

#include <vector>

namespace {

// Every test runs on this one calendar day, and dayOffset in At counts whole days from it.
const TDateTime Today = EncodeDate(2026, 12, 11);

// Builds a moment as Today plus whole days plus a time of day, since a TDateTime counts days in
// its whole part. For example, At(0, 30, 0, 0, 1) is half past midnight on the following day.
TDateTime At(int h, int m, int s, int ms = 0, int dayOffset = 0)
{
    return Today + dayOffset + EncodeTime(h, m, s, ms);
}

// One main window on a fake clock whose sounds are recorded; the tests tick by hand unless they start MyTimer.
class MainEngine : public testing::Test, protected TFakePlatform
{
protected:
    // The clock starts ten seconds before 07:00:00, the target most tests arm, so the first tick
    // shows 00:00:10 remaining.
    MainEngine() : TFakePlatform(At(6, 59, 50))
    {
        // The expected texts such as "00:00:10" are written with a colon, so the separator is
        // fixed here rather than taken from the machine's locale.
        formatSettings().TimeSeparator = u':';
        // The ring lasts 3000 ms on the fake clock, which is why a row that has just rung shows a
        // day less 3 s. The pre-alarm lasts 200 ms.
        sound.LengthMs[alarm] = 3000;
        sound.LengthMs[preAlarm] = 200;
        form.AlarmSound = alarm;
        form.PreAlarmSound = preAlarm;
        form.PreAlarmTimeSec = 10;
        form.FirstShow = false; // as after start-up; the tests tick by hand instead of MyTimer
    }

    // Gives access to the generated widgets of the form: the pickers, boxes, remaining-time edits
    // and labels.
    Ui::TMainForm &ui() { return form.Form(); }

    // Ticks every 100 ms (plus whatever the sounds take) until the clock reaches `end`.
    void RunUntil(TDateTime end)
    {
        // The clock is checked before each tick, so no tick runs at `end` itself. From 06:59:50,
        // RunUntil(At(6, 59, 59, 900)) ticks last at 06:59:59.800.
        while (clock.Now() < end) {
            form.MyTimerTimer();
            clock.AdvanceMs(100);
        }
    }

    // The picker is set before the box is ticked, so the row is armed with the wanted time already
    // in place.
    void Arm(QTimeEdit *picker, QCheckBox *box, QTime time)
    {
        picker->setTime(time);
        box->setChecked(true);
    }

    // Counts how many times this path has been played since the fixture was built.
    int Count(const QString &path) const { return int(sound.Played.count(path)); }

    const QString alarm = u"/sounds/alarm.wav"_s;
    const QString preAlarm = u"/sounds/pre.wav"_s;
    // Declared before form: members are built in declaration order, and form's settings path comes
    // from this folder.
    QTemporaryDir folder;
    TMainForm form{platform, folder.filePath(u"tocsinet.ini"_s)};
};

// With pre-alarm at 5 s, the row sounds the pre-alarm at 5, 4, 3, 2 and 1 s left, rings at
// 07:00:00 and is then unticked for good.
TEST_F(MainEngine, TimeAlarmCountsDownPreAlarmsEachSecondThenRingsOnce)
{
    form.PreAlarm = true;
    form.PreAlarmTimeSec = 5;
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 0));

    form.MyTimerTimer();
    EXPECT_EQ(ui().RemEdit1->text(), u"00:00:10"_s);
    EXPECT_EQ(ui().TimePanel->text(), u"06:59:50"_s);

    // Each 200 ms pre-alarm moves the clock on as well, yet every remaining second still gets
    // exactly one pre-alarm.
    RunUntil(At(6, 59, 59, 900));
    EXPECT_EQ(sound.Played, QStringList(5, preAlarm)) << "one pre-alarm for each of 5, 4, 3, 2, 1";
    form.MyTimerTimer();
    EXPECT_EQ(ui().RemEdit1->text(), u"00:00:00"_s);
    EXPECT_EQ(sound.Played.size(), 5) << "no pre-alarm once less than a second is left";

    // This brings the clock to exactly 07:00:00.000, so this tick rings.
    clock.AdvanceMs(100);
    form.MyTimerTimer();
    EXPECT_EQ(sound.Played.last(), alarm);
    EXPECT_FALSE(ui().CBAlarm1->isChecked());
    EXPECT_TRUE(form.isVisible()) << "a ringing row shows the window";
    EXPECT_EQ(ui().RemEdit1->text(), u"23:59:57"_s) << "just under a day, less the 3 s sound";

    // Once the row has rung, its box is unticked and the next tick clears its field.
    form.MyTimerTimer();
    EXPECT_EQ(ui().RemEdit1->text(), QString());
    RunUntil(At(7, 0, 0, 0, 1) + EncodeTime(0, 0, 5));
    EXPECT_EQ(Count(alarm), 1) << "an unticked row never sounds again";
}

TEST_F(MainEngine, FieldsKeepCountingWhileASoundPlaysAndARowThatRangIsClearedForTheNextRing)
{
    // Row 1 rings at 07:00:00 with a 3 s sound; row 2 falls due during it and rings after it; row 3 counts on.
    form.PreAlarm = false;
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 0));
    Arm(ui().AlarmPicker2, ui().CBAlarm2, QTime(7, 0, 1));
    Arm(ui().AlarmPicker3, ui().CBAlarm3, QTime(7, 1, 0));
    RunUntil(At(7, 0, 0));
    // Each sound runs the hook below. The hook takes two one-second ticks, so two sounds yield
    // four snapshots.
    std::vector<QStringList> seen; // the three fields at each tick that comes during a sound
    sound.WhilePlaying = [&](const QString &) {
        for (int second = 0; second < 2; ++second) {
            clock.AdvanceMs(1000);
            form.MyTimerTimer();
            seen.push_back({ui().RemEdit1->text(), ui().RemEdit2->text(), ui().RemEdit3->text()});
        }
    };
    // This one tick rings row 1 at 07:00:00 and then row 2. By the expected numbers, row 2's sound
    // begins at 07:00:03, when row 1's 3 s sound is over. Its ticks at 07:00:04 and 07:00:05
    // therefore show row 3 at 56 and 55 seconds.
    form.MyTimerTimer();
    ASSERT_EQ(Count(alarm), 2);
    ASSERT_EQ(seen.size(), 4u);
    // During row 1's sound: row 1 as it will show after the sound, row 2 waiting for its turn (its second has
    // passed, so a day less what has gone), row 3 counting down.
    EXPECT_EQ(seen[0], (QStringList{u"23:59:59"_s, u"00:00:00"_s, u"00:00:59"_s}));
    EXPECT_EQ(seen[1], (QStringList{u"23:59:58"_s, u"23:59:59"_s, u"00:00:58"_s}));
    // During row 2's sound row 1 is unticked and done with: empty, not a day's wait.
    EXPECT_EQ(seen[2], (QStringList{QString(), u"23:59:57"_s, u"00:00:56"_s}));
    EXPECT_EQ(seen[3], (QStringList{QString(), u"23:59:56"_s, u"00:00:55"_s}));
    EXPECT_EQ(ui().RemEdit2->text(), u"23:59:55"_s) << "after its sound, as before";
}

// A time row ticked after its own second has passed waits a full day, while one ticked within that
// second rings.
TEST_F(MainEngine, TimeAlarmTickedAfterItsTimeWaitsForTomorrow)
{
    // At 07:00:01.050 a day's wait is 23:59:58.95, which the field shows without its fraction.
    clock.Set(At(7, 0, 0, 950));
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 0));
    clock.AdvanceMs(100); // the next tick falls in the following second
    form.MyTimerTimer();
    EXPECT_EQ(Count(alarm), 0);
    EXPECT_EQ(ui().RemEdit1->text(), u"23:59:58"_s);

    // Row 1 is unticked so that, after the clock is put back, only row 2 can account for a ring.
    ui().CBAlarm1->setChecked(false);
    clock.Set(At(7, 0, 0, 400));
    Arm(ui().AlarmPicker2, ui().CBAlarm2, QTime(7, 0, 0));
    clock.AdvanceMs(100); // still its own second
    form.MyTimerTimer();
    EXPECT_EQ(Count(alarm), 1);
    EXPECT_FALSE(ui().CBAlarm2->isChecked());
}

// In timer mode the picker gives a duration. Armed at 21:00:00.400 for 4 h, the target is
// 01:00:00.400 on the next day.
TEST_F(MainEngine, TimerCountsDownAcrossMidnightAndRingsInItsSecond)
{
    form.UserMode = 1;
    clock.Set(At(21, 0, 0, 400));
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(4, 0, 0));

    clock.Set(At(0, 30, 0, 0, 1));
    form.MyTimerTimer();
    EXPECT_EQ(ui().RemEdit1->text(), u"00:30:00"_s);
    EXPECT_EQ(Count(alarm), 0);

    clock.Set(At(0, 59, 59, 950, 1));
    form.MyTimerTimer();
    EXPECT_EQ(Count(alarm), 0);
    // At 01:00:00.050 the target's second has begun, though its 400 ms have not.
    clock.Set(At(1, 0, 0, 50, 1));
    form.MyTimerTimer();
    EXPECT_EQ(Count(alarm), 1) << "rings at the first tick of the target's second, before its milliseconds";
}

// Both rows fall due in the same second. The second row rings after the first sound rather than
// being lost.
TEST_F(MainEngine, SecondRowDueInTheSameSecondRingsAfterTheFirstSound)
{
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 0));
    Arm(ui().AlarmPicker2, ui().CBAlarm2, QTime(7, 0, 0));
    RunUntil(At(7, 0, 10));
    EXPECT_EQ(Count(alarm), 2);
    EXPECT_FALSE(ui().CBAlarm1->isChecked());
    EXPECT_FALSE(ui().CBAlarm2->isChecked());
}

// The rows are armed out of row order to show that the ringing order comes from the row and not
// from arming.
TEST_F(MainEngine, TicksDuringASoundStartNoOtherSoundRowsDueMeanwhileRingAfterItOnce)
{
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 0));
    Arm(ui().AlarmPicker3, ui().CBAlarm3, QTime(7, 0, 2));
    Arm(ui().AlarmPicker2, ui().CBAlarm2, QTime(7, 0, 1));
    // A row's box is already unticked when its own sound plays, so the first snapshot marks row 1
    // as rung.
    QStringList rang; // at each sound, which rows had rung ('x') so far
    sound.WhilePlaying = [&](const QString &) {
        QString rows;
        for (const QCheckBox *box : {ui().CBAlarm1, ui().CBAlarm2, ui().CBAlarm3})
            rows += box->isChecked() ? u'-' : u'x';
        rang.push_back(rows);
        const qsizetype played = sound.Played.size();
        // The hook takes 25 ticks of 100 ms, 2.5 s in all, inside the 3 s sound.
        for (int tick = 0; tick < 25; ++tick) {
            clock.AdvanceMs(100);
            form.MyTimerTimer();
        }
        EXPECT_EQ(sound.Played.size(), played) << "a tick during the sound starts no sound";
        EXPECT_EQ(ui().TimePanel->text(), TimeText(clock.Time())) << "the clock goes on";
    };
    RunUntil(At(7, 0, 30));
    EXPECT_EQ(Count(alarm), 3);
    EXPECT_EQ(rang, (QStringList{u"x--"_s, u"xx-"_s, u"xxx"_s})) << "one row per sound, in row order";
}

// Rows that fall due during another row's sound ring after it in row order, not in the order the pass reaches
// them: row 1, due during row 2's sound, rings before row 3.
TEST_F(MainEngine, RowsDueDuringALaterRowsSoundRingInRowOrder)
{
    Arm(ui().AlarmPicker2, ui().CBAlarm2, QTime(7, 0, 0));
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 1));
    Arm(ui().AlarmPicker3, ui().CBAlarm3, QTime(7, 0, 2));
    // A 2.5 s ring from 07:00:00 ends at 07:00:02.500, when rows 1 and 3 are both due. Row 1 then
    // rings first.
    sound.LengthMs[form.AlarmSound] = 2500;
    QStringList rang; // at each sound, which rows had rung ('x') so far
    sound.WhilePlaying = [&](const QString &) {
        QString rows;
        for (const QCheckBox *box : {ui().CBAlarm1, ui().CBAlarm2, ui().CBAlarm3})
            rows += box->isChecked() ? u'-' : u'x';
        rang.push_back(rows);
    };
    RunUntil(At(7, 0, 30));
    EXPECT_EQ(Count(alarm), 3);
    EXPECT_EQ(rang, (QStringList{u"-x-"_s, u"xx-"_s, u"xxx"_s}));
}

// A named way of stopping the ringing sound. The name labels the test instance and its printed
// parameter.
struct TStopCase
{
    const char *name;
    void (*stop)(TMainForm &form);
    // Lets googletest print the case by its name rather than by its raw bytes.
    friend void PrintTo(const TStopCase &c, std::ostream *os) { *os << c.name; }
};

class MainStop : public MainEngine, public testing::WithParamInterface<TStopCase>
{
};

// Row 1 rings at 07:00:00 and its sound is stopped 500 ms in. Row 2, due at 07:00:02, must then
// ring in its own second and not wait until the 3 s sound would have ended at 07:00:03.
TEST_P(MainStop, EndsTheRingingSoundAndTheNextRowStillRingsOnTime)
{
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 0));
    Arm(ui().AlarmPicker2, ui().CBAlarm2, QTime(7, 0, 2));
    std::vector<TDateTime> rings;
    sound.WhilePlaying = [&](const QString &) {
        rings.push_back(clock.Now());
        // Only the first sound is cut short. Later sounds are only timed.
        if (rings.size() > 1)
            return;
        clock.AdvanceMs(500);
        GetParam().stop(form);
        EXPECT_FALSE(sound.Playing());
    };
    RunUntil(At(7, 0, 5));
    EXPECT_EQ(sound.Stops, 1);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_LT(rings[1], At(7, 0, 3)) << "the second row rang in its own second, the first sound being cut short";
    EXPECT_FALSE(ui().CBAlarm1->isChecked()) << "a stopped row stays unticked";
    EXPECT_EQ(Count(alarm), 2);

    // Stopping again when nothing plays must not reach the sound player's stop.
    GetParam().stop(form);
    EXPECT_EQ(sound.Stops, 1) << "nothing to stop once the sounds have ended";
}

// The three cases stop the sound by Escape on the window, by Escape in a focused picker, and by a
// click on the clock panel.
INSTANTIATE_TEST_SUITE_P(
    Ways, MainStop,
    testing::Values(
        TStopCase{"escape_on_the_window", [](TMainForm &f) { QTest::keyClick(&f, Qt::Key_Escape); }},
        TStopCase{"escape_in_a_picker", [](TMainForm &f) { QTest::keyClick(f.Form().AlarmPicker3, Qt::Key_Escape); }},
        TStopCase{"click_on_the_clock", [](TMainForm &f) { QTest::mouseClick(f.Form().TimePanel, Qt::LeftButton); }}),
    [](const auto &row) { return std::string(row.param.name); });

// A forward clock jump past a target rings the row once, whether it is a time of day or the end of
// a count-down.
TEST_F(MainEngine, ClockSetForwardAcrossTargetRingsOnce)
{
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 0));
    // Mode 0 counts to a time of day.
    form.UserMode = 0;
    form.MyTimerTimer();
    clock.Set(At(9, 30, 0)); // the synchronisation moved the clock on by hours
    form.MyTimerTimer();
    EXPECT_EQ(Count(alarm), 1);
    RunUntil(At(9, 30, 5));
    EXPECT_EQ(Count(alarm), 1);

    form.UserMode = 1;
    clock.Set(At(12, 0, 0));
    // Armed at 12:00:00 for ten minutes, the target is 12:10:00, which the jump to 12:45 passes.
    Arm(ui().AlarmPicker2, ui().CBAlarm2, QTime(0, 10, 0));
    form.MyTimerTimer();
    clock.Set(At(12, 45, 0)); // the machine slept through the count-down's end
    form.MyTimerTimer();
    EXPECT_EQ(Count(alarm), 2);
}

// Putting the clock back two hours leaves the 07:00 target ahead, counting 02:00:00, and rings
// nothing early.
TEST_F(MainEngine, ClockSetBackNeverRingsEarlyOrTwice)
{
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 0));
    form.MyTimerTimer();
    clock.Set(At(5, 0, 0)); // back by two hours, past nothing
    form.MyTimerTimer();
    EXPECT_EQ(Count(alarm), 0);
    EXPECT_EQ(ui().RemEdit1->text(), u"02:00:00"_s);
    RunUntil(At(6, 59, 59, 900));
    EXPECT_EQ(Count(alarm), 0);

    // Rung, re-armed for tomorrow, then the clock is put back before today's ring: no second ring today.
    RunUntil(At(7, 0, 1));
    EXPECT_EQ(Count(alarm), 1);
    // Ticking the box again re-arms row 1 after it has rung.
    ui().CBAlarm1->setChecked(true);
    clock.Set(At(6, 59, 0));
    form.MyTimerTimer();
    clock.Set(At(7, 30, 0));
    form.MyTimerTimer();
    EXPECT_EQ(Count(alarm), 2) << "the clock went back, so 07:00 came round once more and was passed";
}

// A mode other than 0 or 1 keeps the alarm labels, and each row counts to the next midnight
// whatever its picker says. At 23:59:58 that is 00:00:02.
TEST_F(MainEngine, UnexpectedUserModeKeepsLabelsAndCountsToMidnight)
{
    form.UserMode = 2;
    form.SetLabelMode();
    EXPECT_EQ(ui().LabAlarm1->text(), u"Alarm #1"_s);
    clock.Set(At(23, 59, 58));
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 0));
    form.MyTimerTimer();
    EXPECT_EQ(ui().RemEdit1->text(), u"00:00:02"_s);
    RunUntil(At(0, 0, 1, 0, 1));
    EXPECT_EQ(Count(alarm), 1);
}

// With a 1 s pre-alarm, each arming still gets its pre-alarm before its ring. The second Arm
// re-arms row 1 after its first ring.
TEST_F(MainEngine, PreAlarmSoundsForEveryAlarmEvenAtOneSecond)
{
    form.PreAlarm = true;
    form.PreAlarmTimeSec = 1;
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 0));
    RunUntil(At(7, 0, 5));
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 10));
    RunUntil(At(7, 0, 15));
    EXPECT_EQ(sound.Played, (QStringList{preAlarm, alarm, preAlarm, alarm}));
}

// Two rows share the same three pre-alarm seconds, which sound three times, not six.
TEST_F(MainEngine, PreAlarmSecondsAreSharedByTheRows)
{
    form.PreAlarm = true;
    form.PreAlarmTimeSec = 3;
    // A zero-length pre-alarm leaves the clock to the 100 ms ticks alone.
    sound.LengthMs[preAlarm] = 0;
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 0));
    Arm(ui().AlarmPicker2, ui().CBAlarm2, QTime(7, 0, 0));
    RunUntil(At(6, 59, 59, 900));
    EXPECT_EQ(Count(preAlarm), 3) << "each remaining second sounds once, for the first row that reaches it";
}

TEST_F(MainEngine, LabelsFollowUserMode)
{
    form.UserMode = 1;
    form.SetLabelMode();
    EXPECT_EQ((QStringList{ui().LabAlarm1->text(), ui().LabAlarm2->text(), ui().LabAlarm3->text()}),
              (QStringList{u"Timer #1"_s, u"Timer #2"_s, u"Timer #3"_s}));
    form.UserMode = 0;
    ui().CBAlarm3->setChecked(true); // a box's handler refreshes the labels
    EXPECT_EQ((QStringList{ui().LabAlarm1->text(), ui().LabAlarm2->text(), ui().LabAlarm3->text()}),
              (QStringList{u"Alarm #1"_s, u"Alarm #2"_s, u"Alarm #3"_s}));
}

// A picker time alone, with the box unticked, neither rings nor fills the field.
TEST_F(MainEngine, UntickedRowIsSilentAndEmpty)
{
    ui().AlarmPicker1->setTime(QTime(7, 0, 0));
    RunUntil(At(7, 0, 5));
    EXPECT_TRUE(sound.Played.isEmpty());
    EXPECT_EQ(ui().RemEdit1->text(), QString());
}

// A zero-length timer targets the moment it is armed, so only a tick in that same second rings it.
TEST_F(MainEngine, TimerOfZeroRingsOnlyWithinTheSecondOfItsTick)
{
    form.UserMode = 1;
    clock.Set(At(12, 0, 0, 400));
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(0, 0, 0));
    clock.AdvanceMs(100);
    form.MyTimerTimer();
    EXPECT_EQ(Count(alarm), 1) << "the next tick still falls in the second of the tick";
    EXPECT_FALSE(ui().CBAlarm1->isChecked());

    // At 12:00:05.950 the tick comes at 12:00:06.050, after the second has gone. The row then
    // waits a day, shown as 23:59:59.
    clock.Set(At(12, 0, 5, 950));
    Arm(ui().AlarmPicker2, ui().CBAlarm2, QTime(0, 0, 0));
    clock.AdvanceMs(100);
    form.MyTimerTimer();
    EXPECT_EQ(Count(alarm), 1) << "that second had gone by the next tick";
    EXPECT_TRUE(ui().CBAlarm2->isChecked());
    EXPECT_EQ(ui().RemEdit2->text(), u"23:59:59"_s);
}

// Changing the picker of a ticked time row takes effect only at the next tick, and the old time no
// longer rings.
TEST_F(MainEngine, PickerChangedOnATickedTimeRowCountsFromTheNextTick)
{
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 0));
    form.MyTimerTimer();
    EXPECT_EQ(ui().RemEdit1->text(), u"00:00:10"_s);
    ui().AlarmPicker1->setTime(QTime(7, 0, 5));
    EXPECT_EQ(ui().RemEdit1->text(), u"00:00:10"_s) << "nothing moves before the next tick";
    form.MyTimerTimer();
    EXPECT_EQ(ui().RemEdit1->text(), u"00:00:15"_s);
    RunUntil(At(7, 0, 2));
    EXPECT_EQ(Count(alarm), 0) << "the old time no longer rings";
    RunUntil(At(7, 0, 8));
    EXPECT_EQ(Count(alarm), 1);
}

using MainWindow = MainEngine;

// Each control's expected geometry from the layout: x may shift right by up to 12 px, width may
// grow, and y and height must match.
TEST_F(MainWindow, ControlsSitWhereTheLayoutPutsThem)
{
    struct TPlace
    {
        QWidget *widget;
        QRect geometry;
        QString text;
    };
    // Each entry pairs a widget with its layout rectangle. Entries with a text also check the
    // widget's "text" property.
    const TPlace places[] = {
        {ui().AlarmPicker1, {76, 50, 69, 21}, {}},       {ui().AlarmPicker2, {76, 76, 69, 21}, {}},
        {ui().AlarmPicker3, {76, 102, 69, 21}, {}},      {ui().LabAlarm1, {24, 54, 42, 13}, u"Alarm #1"_s},
        {ui().CBAlarm1, {152, 52, 63, 17}, u"Enabled"_s}, {ui().CBAlarm3, {152, 104, 63, 17}, u"Enabled"_s},
        {ui().TimePanel, {24, 12, 245, 31}, {}},         {ui().OptButton, {76, 130, 83, 25}, u"Options..."_s},
        {ui().RemEdit2, {218, 76, 51, 21}, {}},          {ui().SyncButton, {164, 130, 105, 25}, u"Internet clock sync"_s},
    };
    for (const TPlace &p : places) {
        // Widths may grow where the user's font needs more room than the layout's; nothing else moves.
        const QRect g = p.widget->geometry();
        EXPECT_GE(g.x(), p.geometry.x()) << p.widget->objectName().toStdString();
        EXPECT_LE(g.x(), p.geometry.x() + 12) << p.widget->objectName().toStdString();
        EXPECT_EQ(g.y(), p.geometry.y()) << p.widget->objectName().toStdString();
        EXPECT_EQ(g.height(), p.geometry.height()) << p.widget->objectName().toStdString();
        EXPECT_GE(g.width(), p.geometry.width()) << p.widget->objectName().toStdString();
        if (!p.text.isEmpty()) {
            EXPECT_EQ(p.widget->property("text").toString(), p.text);
        }
    }
    EXPECT_EQ(form.windowTitle(), u"Tocsinet"_s);
    // A new picker starts at one second past midnight.
    EXPECT_EQ(ui().AlarmPicker1->time(), QTime(0, 0, 1));
    EXPECT_TRUE(ui().RemEdit1->isReadOnly());
    EXPECT_EQ(ui().RemEdit1->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(ui().TimePanel->font().bold());

    // Each menu is flattened to "Title: item, item", so the whole menu bar compares as one list.
    QStringList menus;
    for (QAction *menu : form.menuBar()->actions()) {
        QStringList items;
        for (QAction *item : menu->menu()->actions())
            items << item->text();
        menus << menu->text() + u": "_s + items.join(u", "_s);
    }
    EXPECT_EQ(menus, (QStringList{u"File: Internet clock sync, Tray icon, Exit"_s, u"Edit: Options"_s,
                                  u"Help: About Tocsinet"_s}));
}

// Walks the focus chain once round from the first picker, keeping only direct children of the
// client area that accept Tab focus. The read-only edits have NoFocus and so drop out.
TEST_F(MainWindow, TabOrderFollowsTheRowsThenTheButtons)
{
    QStringList order;
    QWidget *w = ui().AlarmPicker1;
    do {
        if (w->parentWidget() == ui().ClientArea && (w->focusPolicy() & Qt::TabFocus))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != ui().AlarmPicker1);
    EXPECT_EQ(order, (QStringList{u"AlarmPicker1"_s, u"AlarmPicker2"_s, u"AlarmPicker3"_s, u"CBAlarm1"_s,
                                  u"CBAlarm2"_s, u"CBAlarm3"_s, u"OptButton"_s, u"SyncButton"_s}));
}

// The window keeps its size when resized. Every label, box, picker, edit and button fits its
// longest text, with an 8 px margin for edits and buttons, and every control lies inside the
// client area.
TEST_F(MainWindow, KeepsItsSizeAndTextsFitTheirControls)
{
    form.show();
    const QSize fixed = form.size();
    form.resize(600, 500);
    EXPECT_EQ(form.size(), fixed);
    const QFontMetrics fm(form.font());
    for (QLabel *label : {ui().LabAlarm1, ui().LabAlarm2, ui().LabAlarm3})
        EXPECT_LE(fm.horizontalAdvance(u"Timer #3"_s), label->width());
    for (QCheckBox *box : {ui().CBAlarm1, ui().CBAlarm2, ui().CBAlarm3})
        EXPECT_LE(box->sizeHint().width(), box->width());
    for (QTimeEdit *picker : {ui().AlarmPicker1, ui().AlarmPicker2, ui().AlarmPicker3})
        EXPECT_LE(picker->minimumSizeHint().width(), picker->width());
    for (QLineEdit *edit : {ui().RemEdit1, ui().RemEdit2, ui().RemEdit3})
        EXPECT_LE(fm.horizontalAdvance(u"23:59:59"_s) + 8, edit->width());
    for (QPushButton *button : {ui().OptButton, ui().SyncButton})
        EXPECT_LE(fm.horizontalAdvance(button->text()) + 8, button->width());
    const QRect client = ui().ClientArea->rect();
    for (QWidget *w : ui().ClientArea->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(client.contains(w->geometry())) << w->objectName().toStdString();
    EXPECT_EQ(QFontInfo(form.font()).pixelSize(), 11);
}

// Closing a shown window is refused and only hides it. With no row armed, the tick timer then
// stops.
TEST_F(MainWindow, CloseWhileVisibleReducesExitCloses)
{
    form.FirstShow = true;
    form.show();
    EXPECT_FALSE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.MyTimer.isActive()) << "hidden with no row armed, nothing wakes the program";

    form.show();
    // The Exit command hides the window and leaves Cancel as the modal result.
    form.ExitCommandClick();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.ModalResult(), TMainForm::ModalResultCancel);
}

// Runs `act` on the dialog that the command opens, once its modal loop runs.
template <typename Act> void OnNextModal(Act act)
{
    // A zero-delay timer runs only once an event loop turns. Here that is the dialog's modal loop,
    // so the blocking command call can be driven from inside.
    QTimer::singleShot(0, [act] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

// OK applies the mode picked in Options and relabels the rows, while Escape discards the choice.
TEST_F(MainWindow, OptionsOkRelabelsTheRowsCancelChangesNothing)
{
    OnNextModal([](QWidget &dialog) {
        dialog.findChild<QRadioButton *>(u"RBTimerAlarm"_s)->click();
        dialog.findChild<QPushButton *>(u"OkButton"_s)->click();
    });
    form.OptButtonClick();
    EXPECT_EQ(form.UserMode, 1);
    EXPECT_EQ(ui().LabAlarm2->text(), u"Timer #2"_s);

    OnNextModal([](QWidget &dialog) {
        dialog.findChild<QRadioButton *>(u"RBTimeAlarm"_s)->click();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    form.OptButtonClick();
    EXPECT_EQ(form.UserMode, 1);
    EXPECT_EQ(ui().LabAlarm2->text(), u"Timer #2"_s);
}

TEST_F(MainWindow, SwitchingTheModeInOptionsKeepsTickedRowsAndTheirTargets)
{
    auto chooseMode = [this](const QString &button) {
        OnNextModal([button](QWidget &dialog) {
            dialog.findChild<QRadioButton *>(button)->click();
            dialog.findChild<QPushButton *>(u"OkButton"_s)->click();
        });
        form.OptButtonClick();
    };
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(7, 0, 0)); // at 06:59:50: a timer target of 13:59:50
    // The target fixed at arming, kept to show that switching modes does not recompute it.
    const TDateTime target = form.TimerTarget1;
    form.MyTimerTimer();
    EXPECT_EQ(ui().RemEdit1->text(), u"00:00:10"_s);

    chooseMode(u"RBTimerAlarm"_s);
    EXPECT_EQ(form.UserMode, 1);
    EXPECT_TRUE(ui().CBAlarm1->isChecked());
    EXPECT_EQ(form.TimerTarget1, target);
    form.MyTimerTimer();
    EXPECT_EQ(ui().RemEdit1->text(), u"07:00:00"_s) << "counts down to the target set by the tick";
    EXPECT_EQ(ui().LabAlarm1->text(), u"Timer #1"_s);

    chooseMode(u"RBTimeAlarm"_s);
    form.MyTimerTimer();
    EXPECT_EQ(ui().RemEdit1->text(), u"00:00:10"_s) << "back to the picker's time of day";
    RunUntil(At(7, 0, 1));
    EXPECT_EQ(Count(alarm), 1);
}

// The tick timer really runs here, so the sync dialog's own modal loop must deliver its timeouts.
// The test waits up to 2 s for the ring, then closes the dialog.
TEST_F(MainWindow, AlarmsRingWhileADialogIsOpen)
{
    Arm(ui().AlarmPicker1, ui().CBAlarm1, QTime(6, 59, 51));
    form.MyTimer.start();
    // The clock is set to the row's target, so the first real tick rings.
    clock.Set(At(6, 59, 51));
    OnNextModal([this](QWidget &dialog) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !sound.Played.isEmpty(); }, 2000));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    form.InternetSyncCommandClick();
    EXPECT_EQ(sound.Played, QStringList{alarm});
    EXPECT_FALSE(ui().CBAlarm1->isChecked());
}

// The first show loads settings and ticks, which fills the clock panel and clears FirstShow. A
// later show does neither.
TEST_F(MainWindow, FirstShowRunsOnce)
{
    form.FirstShow = true;
    form.show();
    EXPECT_FALSE(form.FirstShow);
    EXPECT_FALSE(ui().TimePanel->text().isEmpty());
    ui().TimePanel->clear();
    form.hide();
    form.show();
    EXPECT_TRUE(ui().TimePanel->text().isEmpty()) << "a later show neither reloads nor ticks";
}

} // namespace
