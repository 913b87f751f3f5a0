/*
 * Tests the options dialog through its widgets, which it finds by object name. The fixture owns
 * fake platform services, the settings record the dialog edits and the dialog itself, and it swaps
 * the sound file chooser for a scripted list of answers. Open stores a record and shows the
 * dialog, which loads its controls from it. OK writes every field back only when the pre-alarm
 * seconds parse as an int; Cancel, Esc and the close box leave the record as it was. Parameterised
 * suites cover leaving, seconds text, user-mode clamping, up-down stepping and Enter on each
 * focus; the last tests check tab order, layout and the real file dialog's setup.
 */
#include "support/TestSupport.h"

#include "controls/MyEdit.h"
#include "dialogs/AlarmSettings.h"
#include "dialogs/Options.h"
#include "dialogs/UpDown.h"
#include "platform/Platform.h"
#include "platform/SoundFiles.h"
#include "support/FakeClock.h"
#include "support/FakeClockSetter.h"
#include "support/FakeNotice.h"
#include "support/FakeSntp.h"
#include "support/RecordingSound.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>
#include <optional>

// Found by argument-dependent lookup, so beside the record's own namespace; internal, so no other file's printer
// can take its place.
static void PrintTo(const TAlarmSettings &s, std::ostream *os)
{
    *os << "{UserMode " << s.UserMode << ", AlarmSound \"" << s.AlarmSound.toStdString() << "\", PreAlarm "
        << s.PreAlarm << ", PreAlarmTimeSec " << s.PreAlarmTimeSec << ", PreAlarmSound \""
        << s.PreAlarmSound.toStdString() << "\", HostTimeServer \"" << s.HostTimeServer.toStdString() << "\", Wake "
        << s.Wake[0] << s.Wake[1] << s.Wake[2] << ", WakeLeadSec " << s.WakeLeadSec << ", StartAtLogin "
        << s.StartAtLogin << "}";
}

namespace {

// The record each test starts from unless it passes its own: date mode, pre-alarm off at 5
// seconds, two sound paths and a time server. The wake rows, the lead and autostart keep the
// record's defaults, which leave every wake row unticked.
const TAlarmSettings Stored{0, u"/snd/ring.wav"_s, false, 5, u"/snd/beep.wav"_s, u"pool.example"_s};

class OptionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The file dialog answers from a script: each "Select..." takes the next answer, empty meaning Cancel.
        dialog.OpenSoundDialog = [this](QWidget *, const QString &startName) {
            startNames.push_back(startName);
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
    }

    // The record is set before show, since the dialog loads its controls from it when it appears.
    void Open(const TAlarmSettings &values = Stored)
    {
        settings = values;
        dialog.show();
    }

    template <typename T = QWidget> T *Find(const QString &name)
    {
        T *found = dialog.findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    void Click(const QString &name) { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }
    TMyEdit *Seconds() { return Find<TMyEdit>(u"SecPreAlarmEdit"_s); }
    // Select-all followed by Backspace empties the edit through key events, so the new text then
    // passes the edit's key filter as typing would.
    void TypeSeconds(const QString &text)
    {
        Seconds()->selectAll();
        QTest::keyClick(Seconds(), Qt::Key_Backspace);
        QTest::keyClicks(Seconds(), text);
    }

    // Changes every control as a user would, without closing.
    void ChangeEverything()
    {
        Click(u"RBTimerAlarm"_s);
        Click(u"CBPreAlarm"_s);
        // Two answers, used in order by the two Select clicks that follow.
        answers = {u"/new/alarm.wav"_s, u"/new/pre.mp3"_s};
        Click(u"SfogliaAlarmButton"_s);
        Click(u"SfogliaPreAlarmButton"_s);
        TypeSeconds(u"12"_s);
        Click(u"CBWake2"_s);
        Click(u"CBStartAtLogin"_s);
    }
    // What OK must write after ChangeEverything: timer mode, pre-alarm on at 12 seconds, both
    // picked sounds, only the second wake row, autostart on. The server and the lead, which
    // ChangeEverything never touches, keep their values.
    static TAlarmSettings Changed()
    {
        return {1, u"/new/alarm.wav"_s, true, 12, u"/new/pre.mp3"_s, u"pool.example"_s, {false, true, false}, 60, true};
    }

    TFakeClock clock;
    TRecordingSound sound;
    TFakeNotice notice;
    TFakeClockSetter setter;
    TFakeSntp sntp;
    // Members are built in declaration order, so the fakes exist before the platform that is made
    // from them.
    TPlatform platform{clock, sound, notice, setter, sntp};
    TAlarmSettings settings;
    // Built last, from the settings and platform above; OK writes into this same settings object,
    // which the tests then read directly.
    TOptionsForm dialog{nullptr, settings, platform};
    QStringList answers;
    QStringList startNames;
};

TEST_F(OptionsTest, LoadsTheSettingsWhenShown)
{
    // Mode 1 must check the timer radio button.
    Open({1, u"/snd/ring.wav"_s, true, 17, u"/snd/beep.wav"_s, u"pool.example"_s});
    EXPECT_TRUE(Find<QRadioButton>(u"RBTimerAlarm"_s)->isChecked());
    EXPECT_EQ(Find<QLineEdit>(u"AlarmSoundEdit"_s)->text(), u"/snd/ring.wav"_s);
    EXPECT_TRUE(Find<QCheckBox>(u"CBPreAlarm"_s)->isChecked());
    EXPECT_EQ(Seconds()->text(), u"17"_s);
    EXPECT_EQ(Find<QLineEdit>(u"PreAlarmSoundEdit"_s)->text(), u"/snd/beep.wav"_s);
}

TEST_F(OptionsTest, OkWritesEveryFieldAndAccepts)
{
    Open();
    ChangeEverything();
    Click(u"OkButton"_s);
    // Compares with the record's ==; on a failure the static PrintTo above prints both records.
    EXPECT_EQ(settings, Changed());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Errors gathers what the dialog reported through the notice service; empty means OK passed
    // its check.
    EXPECT_TRUE(notice.Errors.isEmpty());
}

TEST_F(OptionsTest, OkWithoutChangesKeepsEmptySoundPathsEmpty)
{
    // Empty sound paths must come back empty after OK, with nothing filled in.
    const TAlarmSettings noSounds{0, {}, false, 5, {}, u"pool.example"_s};
    Open(noSounds);
    Click(u"OkButton"_s);
    EXPECT_EQ(settings, noSounds);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(OptionsTest, WakeBoxesAreDisabledWithTheReasonWhereNothingCanWakeAndKeepTheirState)
{
    TAlarmSettings values = Stored;
    values.Wake = {false, true, false};
    values.StartAtLogin = true;
    // A non-empty reason marks the wake rows as unavailable; it is set before Open.
    dialog.WakeUnavailable = u"This computer has no wake-up clock"_s;
    Open(values);
    for (int row = 0; row < 3; ++row) {
        const QCheckBox *box = Find<QCheckBox>(u"CBWake%1"_s.arg(row + 1));
        // Disabled rows still show the stored state.
        EXPECT_EQ(box->isChecked(), values.Wake[row]) << row;
        EXPECT_FALSE(box->isEnabled()) << row;
        EXPECT_EQ(box->toolTip(), u"This computer has no wake-up clock"_s) << row;
    }
    EXPECT_TRUE(Find<QCheckBox>(u"CBStartAtLogin"_s)->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(u"CBStartAtLogin"_s)->isEnabled()) << "autostart needs no wake-up clock";
    Click(u"CBStartAtLogin"_s);
    Click(u"OkButton"_s);
    // Only autostart changes; the disabled wake rows pass through OK unchanged.
    TAlarmSettings expected = values;
    expected.StartAtLogin = false;
    EXPECT_EQ(settings, expected) << "a setting made on another computer survives this one";
}

TEST_F(OptionsTest, WakeBoxesAreChosenPerRowWhereTheComputerCanWake)
{
    Open();
    // With no reason set, every row is enabled and has no tooltip.
    for (const char *name : {"CBWake1", "CBWake2", "CBWake3"}) {
        EXPECT_TRUE(Find<QCheckBox>(QString::fromLatin1(name))->isEnabled()) << name;
        EXPECT_EQ(Find<QCheckBox>(QString::fromLatin1(name))->toolTip(), QString()) << name;
    }
    Click(u"CBWake1"_s);
    Click(u"CBWake3"_s);
    Click(u"OkButton"_s);
    TAlarmSettings expected = Stored;
    expected.Wake = {true, false, true};
    EXPECT_EQ(settings, expected);
}

// One way of leaving without OK. The lambda gets the dialog and the seconds edit, so a case can
// act on either.
struct TLeaveCase
{
    const char *name;
    std::function<void(TOptionsForm &, TMyEdit &)> leave;
    // Lets gtest print the case by its name.
    friend void PrintTo(const TLeaveCase &c, std::ostream *os) { *os << c.name; }
};

class OptionsLeave : public OptionsTest, public testing::WithParamInterface<TLeaveCase>
{
};

TEST_P(OptionsLeave, ChangesNothing)
{
    Open();
    ChangeEverything();
    // Runs after every control has changed, so any field reaching the record before OK would show.
    GetParam().leave(dialog, *Seconds());
    EXPECT_EQ(settings, Stored);
    EXPECT_FALSE(dialog.isVisible());
    // Only "not accepted" is required; the exact rejected value is left open.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, OptionsLeave,
    testing::Values(TLeaveCase{"cancel_button",
                               [](TOptionsForm &d, TMyEdit &) {
                                   QTest::mouseClick(d.findChild<QPushButton *>(u"CancelButton"_s), Qt::LeftButton);
                               }},
                    // From the seconds edit: the filtered edit must let Esc reach the dialog.
                    TLeaveCase{"escape_in_seconds_edit",
                               [](TOptionsForm &, TMyEdit &edit) { QTest::keyClick(&edit, Qt::Key_Escape); }},
                    TLeaveCase{"close_box", [](TOptionsForm &d, TMyEdit &) { d.close(); }}),
    [](const auto &row) { return std::string(row.param.name); });

// A seconds text, with the value OK must store or nullopt where OK must refuse it.
struct TSecondsCase
{
    const char *name;
    QString text;
    bool typed;                // otherwise pasted: set without the key filter
    std::optional<int> stored; // nullopt: refused
    friend void PrintTo(const TSecondsCase &c, std::ostream *os) { *os << c.name; }
};

class OptionsSeconds : public OptionsTest, public testing::WithParamInterface<TSecondsCase>
{
};

// No range check on OK: the 1..30 range binds only the up-down.
TEST_P(OptionsSeconds, StoresAnyWholeNumberAndRefusesTheRestWritingNothing)
{
    const TSecondsCase &c = GetParam();
    Open();
    Click(u"RBTimerAlarm"_s);
    Click(u"CBPreAlarm"_s);
    // Typed text goes through the edit's key filter. setText skips it, as a paste would, so text
    // the filter would block still reaches OK's parser.
    if (c.typed)
        TypeSeconds(c.text);
    else
        Seconds()->setText(c.text);
    Click(u"OkButton"_s);

    if (c.stored) {
        EXPECT_EQ(settings.PreAlarmTimeSec, *c.stored);
        EXPECT_EQ(settings.UserMode, 1);
        EXPECT_TRUE(notice.Errors.isEmpty());
        EXPECT_FALSE(dialog.isVisible());
    } else {
        // The message quotes the text as it stood; empty text gives two quotes side by side.
        EXPECT_EQ(notice.Errors, QStringList{u"'"_s + c.text + u"' is not a valid integer value"_s});
        // A refused OK writes no field at all, not even the mode and the pre-alarm box clicked
        // above.
        EXPECT_EQ(settings, Stored);
        EXPECT_TRUE(dialog.isVisible());
    }
}

// Worked cases. Typed "4x5" loses the x to the filter and stores 45. Pasted 2147483647 is INT_MAX
// and is stored, while 2147483648 overflows and is refused. Pasted "-3" is stored, so OK's parser
// accepts a sign. "0x1A" is refused, so no base prefix is read.
INSTANTIATE_TEST_SUITE_P(Texts, OptionsSeconds,
                         testing::Values(TSecondsCase{"typed_45", u"45"_s, true, 45},
                                         TSecondsCase{"typed_0", u"0"_s, true, 0},
                                         TSecondsCase{"typed_leading_zeros", u"007"_s, true, 7},
                                         TSecondsCase{"typed_letters_are_dropped", u"4x5"_s, true, 45},
                                         TSecondsCase{"pasted_int_max", u"2147483647"_s, false, 2147483647},
                                         TSecondsCase{"pasted_negative", u"-3"_s, false, -3},
                                         TSecondsCase{"empty", u""_s, true, std::nullopt},
                                         TSecondsCase{"pasted_past_int_max", u"2147483648"_s, false, std::nullopt},
                                         TSecondsCase{"pasted_letters", u"12a"_s, false, std::nullopt},
                                         TSecondsCase{"pasted_hex", u"0x1A"_s, false, std::nullopt}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(OptionsTest, RefusedSecondsThenCancelKeepsEveryField)
{
    Open();
    ChangeEverything();
    TypeSeconds(u""_s);
    Click(u"OkButton"_s);
    // Stops here if there was no refusal, because the Cancel check below would then prove nothing.
    ASSERT_EQ(notice.Errors, QStringList{u"'' is not a valid integer value"_s});
    Click(u"CancelButton"_s);
    EXPECT_EQ(settings, Stored);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(OptionsTest, RefusedSecondsThenCorrectedOkWritesEveryField)
{
    Open();
    ChangeEverything();
    TypeSeconds(u""_s);
    Click(u"OkButton"_s);
    ASSERT_TRUE(dialog.isVisible());
    TypeSeconds(u"12"_s);
    Click(u"OkButton"_s);
    EXPECT_EQ(settings, Changed());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The first refusal is the only error; the corrected OK adds none.
    EXPECT_EQ(notice.Errors.size(), 1);
}

struct TModeCase
{
    const char *name;
    int stored;
    // Which radio button must be checked after Open.
    bool timeShown, timerShown;
    const char *choose; // radio button clicked before OK, or null
    int written;
    friend void PrintTo(const TModeCase &c, std::ostream *os) { *os << c.name; }
};

class OptionsUserMode : public OptionsTest, public testing::WithParamInterface<TModeCase>
{
};

TEST_P(OptionsUserMode, ShowsTheStoredModeClampedAndWritesTheSelection)
{
    const TModeCase &c = GetParam();
    TAlarmSettings values = Stored;
    values.UserMode = c.stored;
    Open(values);
    EXPECT_EQ(Find<QRadioButton>(u"RBTimeAlarm"_s)->isChecked(), c.timeShown);
    EXPECT_EQ(Find<QRadioButton>(u"RBTimerAlarm"_s)->isChecked(), c.timerShown);
    if (c.choose)
        Click(QString::fromLatin1(c.choose));
    Click(u"OkButton"_s);
    EXPECT_EQ(settings.UserMode, c.written);
}

// Mode 7 shows the timer button and OK writes 1. Mode -3 checks neither button and, with nothing
// chosen, OK writes -1 back; choosing the time button then writes 0.
INSTANTIATE_TEST_SUITE_P(Modes, OptionsUserMode,
                         testing::Values(TModeCase{"time", 0, true, false, nullptr, 0},
                                         TModeCase{"timer", 1, false, true, nullptr, 1},
                                         TModeCase{"above_range_shows_timer", 7, false, true, nullptr, 1},
                                         TModeCase{"below_range_shows_none", -3, false, false, nullptr, -1},
                                         TModeCase{"below_range_then_chosen", -3, false, false, "RBTimeAlarm", 0}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(OptionsTest, PreAlarmBoxEnablesItsFiveControls)
{
    // The five controls that follow the pre-alarm box's state.
    const QStringList five = {u"SecPreAlarmEdit"_s, u"UpDownSecPreAlarm"_s, u"PreAlarmSoundEdit"_s,
                              u"TestPreAlarmButton"_s, u"SfogliaPreAlarmButton"_s};
    // Controls that stay enabled whatever the box holds, the box itself among them.
    const QStringList always = {u"Label1"_s, u"GRPreAlarm"_s, u"GRSound"_s, u"CBPreAlarm"_s};
    auto expectState = [&](bool on, const char *when) {
        for (const QString &name : five)
            EXPECT_EQ(Find(name)->isEnabled(), on) << name.toStdString() << " " << when;
        for (const QString &name : always)
            EXPECT_TRUE(Find(name)->isEnabled()) << name.toStdString() << " " << when;
    };
    Open(); // PreAlarm off
    expectState(false, "at opening");
    Click(u"CBPreAlarm"_s);
    expectState(true, "after ticking");
    Click(u"CBPreAlarm"_s);
    expectState(false, "after clearing");
}

TEST_F(OptionsTest, PreAlarmOnAtOpeningEnablesTheFive)
{
    TAlarmSettings values = Stored;
    values.PreAlarm = true;
    Open(values);
    for (const char *name :
         {"SecPreAlarmEdit", "UpDownSecPreAlarm", "PreAlarmSoundEdit", "TestPreAlarmButton", "SfogliaPreAlarmButton"})
        EXPECT_TRUE(Find(QString::fromLatin1(name))->isEnabled()) << name;
}

// Stepping stays within 1..30 even when the starting text lies outside that range or is empty.
struct TStepCase
{
    const char *name;
    QStringList texts; // set in turn; the up-down starts from the last
    bool arrow;        // otherwise the Up and Down keys in the edit
    int steps;         // positive up, negative down
    QString shown;
    friend void PrintTo(const TStepCase &c, std::ostream *os) { *os << c.name; }
};

class OptionsUpDown : public OptionsTest, public testing::WithParamInterface<TStepCase>
{
};

TEST_P(OptionsUpDown, StepsByOneWithinOneToThirty)
{
    const TStepCase &c = GetParam();
    TAlarmSettings values = Stored;
    values.PreAlarm = true;
    Open(values);
    // setText goes round the key filter, as with pasted text.
    for (const QString &text : c.texts)
        Seconds()->setText(text);
    auto *upDown = Find<TUpDown>(u"UpDownSecPreAlarm"_s);
    for (int i = 0; i < std::abs(c.steps); ++i) {
        if (c.arrow)
            QTest::mouseClick(upDown->findChild<QToolButton *>(c.steps > 0 ? u"UpButton"_s : u"DownButton"_s),
                              Qt::LeftButton);
        else
            QTest::keyClick(Seconds(), c.steps > 0 ? Qt::Key_Up : Qt::Key_Down);
    }
    EXPECT_EQ(Seconds()->text(), c.shown);
}

// Worked cases. 45 is above the range, so one step either way gives 30, and 0 steps up to 1. After
// "9" and then an empty edit, one step up gives 10, so an empty edit steps from the last number it
// held. 99999999999 does not fit an int, yet a step still lands on 30.
INSTANTIATE_TEST_SUITE_P(Steps, OptionsUpDown,
                         testing::Values(TStepCase{"arrow_up", {u"5"_s}, true, 3, u"8"_s},
                                         TStepCase{"arrow_up_stops_at_30", {u"28"_s}, true, 5, u"30"_s},
                                         TStepCase{"arrow_down_stops_at_1", {u"3"_s}, true, -5, u"1"_s},
                                         TStepCase{"key_up_stops_at_30", {u"29"_s}, false, 3, u"30"_s},
                                         TStepCase{"key_down_stops_at_1", {u"2"_s}, false, -3, u"1"_s},
                                         TStepCase{"typed_above_range_steps_down_to_30", {u"45"_s}, true, -1, u"30"_s},
                                         TStepCase{"typed_above_range_up_lands_on_30", {u"45"_s}, false, 1, u"30"_s},
                                         TStepCase{"typed_zero_steps_up_to_1", {u"0"_s}, false, 1, u"1"_s},
                                         TStepCase{"emptied_steps_from_last_number", {u"9"_s, u""_s}, true, 1, u"10"_s},
                                         TStepCase{
                                             "huge_pasted_number_lands_on_30", {u"99999999999"_s}, false, 1, u"30"_s}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(OptionsTest, ChosenFileIsTheStartOfEitherButtonAndCancelKeepsTheEdit)
{
    Open();
    Click(u"CBPreAlarm"_s);
    // Three answers: one file, then two cancels.
    answers = {u"/picked/first.wav"_s, u""_s, u""_s};
    Click(u"SfogliaAlarmButton"_s);
    Click(u"SfogliaAlarmButton"_s);
    Click(u"SfogliaPreAlarmButton"_s);

    // A chooser starts from the last file chosen in this dialog by either button, not from the
    // edit's text. The first call starts empty even though the edit holds the stored path.
    EXPECT_EQ(startNames, (QStringList{u""_s, u"/picked/first.wav"_s, u"/picked/first.wav"_s}));
    EXPECT_EQ(Find<QLineEdit>(u"AlarmSoundEdit"_s)->text(), u"/picked/first.wav"_s);
    // A cancelled choice leaves the edit unchanged.
    EXPECT_EQ(Find<QLineEdit>(u"PreAlarmSoundEdit"_s)->text(), u"/snd/beep.wav"_s);
    EXPECT_EQ(settings, Stored); // nothing reaches the settings before OK
}

TEST_F(OptionsTest, TestButtonsPlayWhatTheEditsShowNow)
{
    Open();
    Click(u"CBPreAlarm"_s);
    // The test buttons play the text the edits hold now, not the stored record.
    answers = {u"/picked/missing.wav"_s};
    Click(u"SfogliaAlarmButton"_s);
    Click(u"TestAlarmButton"_s);
    Click(u"TestPreAlarmButton"_s);
    EXPECT_EQ(sound.Played, (QStringList{u"/picked/missing.wav"_s, u"/snd/beep.wav"_s}));
}

TEST_F(OptionsTest, TestSoundStopsOnASecondClickOnItsButtonOrWhenTheDialogCloses)
{
    Open();
    Click(u"CBPreAlarm"_s);
    int clicks = 0;
    // WhilePlaying runs during each playback, so these clicks happen mid-sound. Call 1 clicks the
    // same button, which stops it. Call 2 comes from the second alarm click below and switches to
    // the pre-alarm sound. Call 3, during that sound, cancels the dialog.
    sound.WhilePlaying = [&](const QString &) {
        if (++clicks == 1) {
            Click(u"TestAlarmButton"_s); // the same button again: stops, plays nothing
            EXPECT_FALSE(sound.Playing());
        } else if (clicks == 2) {
            Click(u"TestPreAlarmButton"_s); // the other button: its own sound instead
        } else if (clicks == 3) {
            Click(u"CancelButton"_s);
        }
    };
    Click(u"TestAlarmButton"_s);
    EXPECT_EQ(sound.Played, QStringList{Stored.AlarmSound});
    // The single stop came from the second click on the same button.
    EXPECT_EQ(sound.Stops, 1);

    // Starts the second alarm playback, from which the callback switches sounds and closes the
    // dialog.
    Click(u"TestAlarmButton"_s);
    EXPECT_EQ(sound.Played, (QStringList{Stored.AlarmSound, Stored.AlarmSound, Stored.PreAlarmSound}));
    EXPECT_EQ(sound.Stops, 3) << "the pre-alarm test ended the alarm test, and closing the dialog ended its own";
    EXPECT_FALSE(dialog.isVisible());
}

struct TEnterCase
{
    const char *name;
    // Object name of the widget given focus before Return.
    const char *focus;
    bool stillOpen;
    int result;
    friend void PrintTo(const TEnterCase &c, std::ostream *os) { *os << c.name; }
};

class OptionsEnter : public OptionsTest, public testing::WithParamInterface<TEnterCase>
{
};

TEST_P(OptionsEnter, PressesOnlyTheFocusedButton)
{
    const TEnterCase &c = GetParam();
    TAlarmSettings values = Stored;
    values.PreAlarm = true;
    Open(values);
    // Focus and key events need the dialog to be the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QWidget *focus = Find(QString::fromLatin1(c.focus));
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(dialog.isVisible(), c.stillOpen);
    if (!c.stillOpen) {
        EXPECT_EQ(dialog.result(), c.result);
    }
    EXPECT_TRUE(startNames.isEmpty()); // no "Select..." pressed behind the user's back
    EXPECT_TRUE(sound.Played.isEmpty());
}

// Return in the seconds edit or on the check box must not fire a default button, so the dialog
// stays open. Only OK and Cancel close it, each with its own result.
INSTANTIATE_TEST_SUITE_P(Focus, OptionsEnter,
                         testing::Values(TEnterCase{"seconds_edit", "SecPreAlarmEdit", true, 0},
                                         TEnterCase{"check_box", "CBPreAlarm", true, 0},
                                         TEnterCase{"ok_button", "OkButton", false, QDialog::Accepted},
                                         TEnterCase{"cancel_button", "CancelButton", false, QDialog::Rejected}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(OptionsTest, TabVisitsTheControlsInOrderSkippingTheReadOnlyEdits)
{
    TAlarmSettings values = Stored;
    values.PreAlarm = true;
    Open(values);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // At opening the alarm Select button holds the focus.
    EXPECT_EQ(dialog.focusWidget(), Find(u"SfogliaAlarmButton"_s));
    QStringList visited;
    // Thirteen tabs come back to the start. The read-only sound edits and the up-down are never
    // visited, and the radio pair takes a single stop on the checked time button.
    for (int i = 0; i < 13; ++i) {
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        visited.push_back(dialog.focusWidget()->objectName());
    }
    EXPECT_EQ(visited, (QStringList{u"TestAlarmButton"_s, u"SfogliaPreAlarmButton"_s, u"TestPreAlarmButton"_s,
                                    u"CBPreAlarm"_s, u"SecPreAlarmEdit"_s, u"RBTimeAlarm"_s, u"CBWake1"_s,
                                    u"CBWake2"_s, u"CBWake3"_s, u"CBStartAtLogin"_s, u"OkButton"_s,
                                    u"CancelButton"_s, u"SfogliaAlarmButton"_s}));
}

// The layout was drawn for a narrower font than most desktops use.
TEST_F(OptionsTest, TextsFitAndTheUpDownSitsRightOfItsEdit)
{
    Open();
    EXPECT_EQ(dialog.windowTitle(), u"Options"_s);
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    for (const char *name : {"CBPreAlarm", "Label1", "RBTimeAlarm", "RBTimerAlarm"}) {
        QWidget *w = Find(QString::fromLatin1(name));
        // sizeHint gives the width the text needs in the current font.
        EXPECT_GE(w->width(), w->sizeHint().width()) << name;
    }
    // The style's minimum button width is no matter here; the text and a margin on each side are.
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 12)
            << button->objectName().toStdString();
    const QRect test = Find(u"TestAlarmButton"_s)->geometry();
    EXPECT_LT(test.right(), Find(u"SfogliaAlarmButton"_s)->geometry().left());
    const QRect box = Find(u"CBPreAlarm"_s)->geometry();
    const QRect label = Find(u"Label1"_s)->geometry();
    const QRect edit = Seconds()->geometry();
    const QRect upDown = Find(u"UpDownSecPreAlarm"_s)->geometry();
    EXPECT_LT(box.right(), label.left());
    EXPECT_LT(label.right(), edit.left());
    // QRect::right is the last column inside the rectangle, so +1 puts the up-down directly
    // against the edit, with the same top and height.
    EXPECT_EQ(upDown.topLeft(), QPoint(edit.right() + 1, edit.top()));
    EXPECT_EQ(upDown.height(), edit.height());
    EXPECT_LE(upDown.right(), Find(u"GRPreAlarm"_s)->width() - 16);
    EXPECT_LE(Find(u"GRPreAlarm"_s)->geometry().right(), Find(u"CancelButton"_s)->geometry().right());
    // The group box ends no later than the Cancel column, which itself keeps 18 pixels clear of
    // the dialog's right edge.
    EXPECT_LE(Find(u"CancelButton"_s)->geometry().right(), dialog.width() - 18);
}

// A real QFileDialog that is never shown; only its setup is examined.
class SoundFileDialog : public testing::Test
{
protected:
    QFileDialog fileDialog;
};

TEST_F(SoundFileDialog, OpensOnTheShippedSoundsForWavFiles)
{
    // With no last file, the dialog opens on the shipped sounds folder with the wav filter.
    TOptionsForm::SetUpSoundFileDialog(fileDialog, {});
    EXPECT_EQ(fileDialog.windowTitle(), u"Open alarm file"_s);
    EXPECT_EQ(fileDialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(fileDialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(fileDialog.nameFilters(), (QStringList{u"wav file (*.wav)"_s, u"mp3 file (*.mp3)"_s}));
    EXPECT_EQ(fileDialog.selectedNameFilter(), u"wav file"_s); // shown without its pattern
    EXPECT_EQ(fileDialog.directory().absolutePath(), SoundsFolder());
    EXPECT_EQ(fileDialog.defaultSuffix(), u"wav"_s);
}

TEST_F(SoundFileDialog, StartsOnTheLastChosenFileWithItsKind)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The upper-case extension shows that the kind is chosen whatever the letter case.
    const QString chosen = folder.filePath(u"tune.MP3"_s);
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    TOptionsForm::SetUpSoundFileDialog(fileDialog, chosen);
    EXPECT_EQ(fileDialog.directory().absolutePath(), folder.path());
    EXPECT_EQ(fileDialog.selectedNameFilter(), u"mp3 file"_s);
    // The last file is preselected, and its folder is the one opened.
    EXPECT_EQ(fileDialog.selectedFiles(), QStringList{chosen});
}

} // namespace
