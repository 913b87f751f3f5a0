/*
 * Tests loading and saving the stored settings record through an ini file. A fixture gives each
 * test a temporary folder and a fixed long time format, and puts the user's formats back
 * afterwards. The load cases form a table: each row may write a file, turns the defaults into the
 * record it expects, and names the boxes to tick at start-up. The save tests check that a record
 * survives a round trip and compare the exact bytes written. One of them uses a hand-edited file
 * whose comments, other sections and unknown keys must survive the save.
 */
#include "support/TestSupport.h"

#include "app/StoredSettings.h"
#include "platform/FormatSettings.h"
#include "platform/IniFile.h"
#include "platform/SoundFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

// The record a load is expected to give when no key is stored: a default record with both sound
// paths set from the platform's default sounds.
TStoredSettings Defaults()
{
    TStoredSettings s;
    s.Alarm.AlarmSound = DefaultAlarmSound();
    s.Alarm.PreAlarmSound = DefaultPreAlarmSound();
    return s;
}

// An unreadable file gives a marker text that matches no expected content, so a missing file fails
// the byte comparisons instead of matching an empty expectation.
QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Each test fixes the time format it writes and reads with, and gets a folder for its file.
class StoredSettingsFile : public testing::Test
{
protected:
    // Runs after the members are built, so m_savedFormats already holds the user's formats before
    // LongTimeFormat is changed here.
    void SetUp() override
    {
        // A fatal failure here stops the test before it touches a file in a folder that was never
        // made.
        ASSERT_TRUE(m_dir.isValid());
        // A fixed 24-hour format makes the written times predictable, as in the Time1=00:00:01
        // lines the byte tests expect.
        formatSettings().LongTimeFormat = u"HH:mm:ss"_s;
    }
    // Restores the global format settings, so a format set by one test cannot change how the next
    // one parses or writes times.
    void TearDown() override { formatSettings() = m_savedFormats; }
    QString Path() const { return m_dir.filePath(u"tocsinet.ini"_s); }
    // The ASSERT inside this void helper returns only from the helper. A failed open is recorded,
    // but the calling test goes on.
    void WriteFile(const QByteArray &bytes) const
    {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
    // Initialised when the fixture is built, before SetUp runs, so it captures the formats as they
    // were before any test changed them.
    const FormatSettings m_savedFormats = formatSettings();
};

// One row of the load table. Rows that leave restore and timeFormat out expect no box ticked and
// load with the fixture's 24-hour format.
struct TLoadCase
{
    const char *name;
    std::optional<QByteArray> file;            // none: no file at all
    void (*expect)(TStoredSettings &defaults); // turns the defaults into the expected record
    std::array<bool, 3> restore{};             // boxes the window ticks at start-up
    const char *timeFormat = "HH:mm:ss";       // the user's long time format while loading
    // Makes gtest print a failing case by its name instead of dumping the struct's bytes.
    friend void PrintTo(const TLoadCase &c, std::ostream *os) { *os << c.name; }
};

class StoredSettingsLoad : public StoredSettingsFile, public testing::WithParamInterface<TLoadCase>
{
};

TEST_P(StoredSettingsLoad, GivesStoredValuesOrDefaults)
{
    const TLoadCase &c = GetParam();
    if (c.file)
        WriteFile(*c.file);
    // Set after the file is written and before the load, because loading parses the stored times
    // with this format.
    formatSettings().LongTimeFormat = QString::fromLatin1(c.timeFormat);
    TStoredSettings expected = Defaults();
    // A settings file from before the autostart entry keeps the program out of the login; a new one starts it.
    expected.Alarm.StartAtLogin = !c.file || !c.file->contains("[Alarm]");
    // Applied after StartAtLogin has been set, so a row can still override it, as
    // wake_and_autostart_keys does.
    c.expect(expected);

    // Loads through a fresh TIniFile, so nothing from an earlier object can affect the result.
    const TStoredSettings loaded = LoadStoredSettings(TIniFile(Path()));
    EXPECT_EQ(loaded, expected);
    // In the table, a timer-mode file (UserMode=1) restores no box even with Check1=1, while a
    // time-mode file restores exactly the stored checks.
    EXPECT_EQ(loaded.ChecksToRestore(), c.restore);
}

// Each row stores only the keys it tests, so every other field must keep its default. Values that
// cannot be read (abc, an empty number, yes, 25:00:00) also leave the default in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredSettingsLoad,
    testing::Values(
        TLoadCase{"no_file", std::nullopt, [](TStoredSettings &) {}},
        TLoadCase{"other_section_only", "[Other]\nUserMode=1\nMainTop=5\n", [](TStoredSettings &) {}},
        TLoadCase{"timer_mode_restores_no_box", "[Alarm]\nUserMode=1\nCheck1=1\n",
                  [](TStoredSettings &s) {
                      s.Alarm.UserMode = 1;
                      s.Check[0] = true;
                  }},
        TLoadCase{"time_mode_restores_boxes",
                  "[Alarm]\nCheck1=1\nCheck3=7\n",
                  [](TStoredSettings &s) {
                      // A stored 7 loads as ticked, just as 1 does.
                      s.Check = {true, false, true};
                  },
                  {true, false, true}},
        TLoadCase{"main_width_as_stored", "[Alarm]\nMainWidth=500\nMainLeft=-20\n",
                  [](TStoredSettings &s) {
                      // The width and a negative left edge come back exactly as stored, with no
                      // limit applied.
                      s.MainWidth = 500;
                      s.MainLeft = -20;
                  }},
        TLoadCase{"pre_alarm_time_in_hex", "[Alarm]\nPreAlarmTimeSec=0x1E\n",
                  [](TStoredSettings &s) { s.Alarm.PreAlarmTimeSec = 30; }},
        TLoadCase{"pre_alarm_two_is_on", "[Alarm]\nPreAlarm=2\n", [](TStoredSettings &s) { s.Alarm.PreAlarm = true; }},
        TLoadCase{"unreadable_numbers_give_defaults", "[Alarm]\nMainTop=abc\nUserMode=\nPreAlarm=yes\n",
                  [](TStoredSettings &) {}},
        TLoadCase{"time_that_is_no_time", "[Alarm]\nTime1=abc\nTime2=25:00:00\nTime3=\n", [](TStoredSettings &) {}},
        TLoadCase{"time_in_user_format",
                  "[Alarm]\nTime1=7.05.09 PM\n",
                  [](TStoredSettings &s) { s.Time[0] = QTime(19, 5, 9); },
                  {},
                  "h.mm.ss AP"},
        TLoadCase{"times_of_other_locales",
                  "[Alarm]\nTime1=19:05:09\nTime2=7:05:09 PM\nTime3=07.30.00\n",
                  [](TStoredSettings &s) {
                      // Under an unrelated user format, times written as 19:05:09, as 7:05:09 PM
                      // and with dots as 07.30.00 are all still accepted.
                      s.Time = {QTime(19, 5, 9), QTime(19, 5, 9), QTime(7, 30)};
                  },
                  {},
                  "h 'h' mm 'min' ss 's'"},
        TLoadCase{"wake_and_autostart_keys", "[Alarm]\nWake2=1\nWakeLeadSec=120\nStartAtLogin=1\n",
                  [](TStoredSettings &s) {
                      s.Alarm.Wake = {false, true, false};
                      s.Alarm.WakeLeadSec = 120;
                      s.Alarm.StartAtLogin = true;
                  }},
        TLoadCase{"quoted_and_empty_texts",
                  "[Alarm]\nAlarmSound=\"/home/me/my ring.wav\"\nPreAlarmSound=\nHostTimeServer='ntp.example'\n",
                  [](TStoredSettings &s) {
                      // The double quotes are removed and the space inside the path is kept. An
                      // empty PreAlarmSound loads as empty, not as the default sound.
                      s.Alarm.AlarmSound = u"/home/me/my ring.wav"_s;
                      s.Alarm.PreAlarmSound = u""_s;
                      // Single quotes are removed as well.
                      s.Alarm.HostTimeServer = u"ntp.example"_s;
                  }}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(StoredSettingsFile, RoundTripsEveryKey)
{
    // The values are picked to be hard to store: negative numbers, a sound path holding newlines
    // and a fake [Alarm] header, quotes with a leading space, and a non-ASCII host name.
    TStoredSettings saved;
    saved.MainLeft = -40;
    saved.MainTop = 2000;
    saved.MainWidth = 302;
    saved.MainHeight = 227;
    saved.Alarm = {.UserMode = 1,
                   .AlarmSound = u"/home/me/odd\n[Alarm]\nUserMode=0\n.wav"_s,
                   .PreAlarm = true,
                   .PreAlarmTimeSec = -3,
                   .PreAlarmSound = u" \"beep\".wav"_s,
                   .HostTimeServer = u"ntp.città.example"_s,
                   .Wake = {true, false, true},
                   .WakeLeadSec = 300,
                   .StartAtLogin = false};
    saved.Time = {QTime(0, 0), QTime(12, 34, 56), QTime(23, 59, 59)};
    saved.Check = {true, false, true};

    TIniFile out(Path());
    ASSERT_TRUE(SaveStoredSettings(out, saved));
    // Equality after reloading shows that the newlines in AlarmSound did not split off a
    // UserMode=0 line that the load would read.
    EXPECT_EQ(LoadStoredSettings(TIniFile(Path())), saved);
    // 22 lines are the [Alarm] header plus the 21 keys listed in the next test. The newlines
    // inside AlarmSound therefore never reach the file as raw line breaks.
    EXPECT_EQ(ReadBytes(Path()).count('\n'), 22); // the header and one line per key
}

TEST_F(StoredSettingsFile, NewFileHoldsTheKeysInWriteOrder)
{
    TIniFile ini(Path());
    // A load with no file gives the defaults, and saving them shows both the default values and
    // the fixed key order. StartAtLogin=1 comes from the file having been absent.
    ASSERT_TRUE(SaveStoredSettings(ini, LoadStoredSettings(ini)));
    EXPECT_EQ(ReadBytes(Path()), "[Alarm]\n"
                                 "UserMode=0\n"
                                 "AlarmSound=" +
                                     DefaultAlarmSound().toUtf8() +
                                     "\n"
                                     "Time1=00:00:01\n"
                                     "Time2=00:00:01\n"
                                     "Time3=00:00:01\n"
                                     "Check1=0\n"
                                     "Check2=0\n"
                                     "Check3=0\n"
                                     "PreAlarm=0\n"
                                     "PreAlarmTimeSec=10\n"
                                     "PreAlarmSound=" +
                                     DefaultPreAlarmSound().toUtf8() +
                                     "\n"
                                     "HostTimeServer=pool.ntp.org\n"
                                     "MainTop=100\n"
                                     "MainLeft=100\n"
                                     "MainWidth=302\n"
                                     "MainHeight=227\n"
                                     "Wake1=0\n"
                                     "Wake2=0\n"
                                     "Wake3=0\n"
                                     "WakeLeadSec=60\n"
                                     "StartAtLogin=1\n");
}

TEST_F(StoredSettingsFile, TimesAreWrittenInTheUserFormat)
{
    // 19:05:09 must be written as 7:05:09 PM, and the default 00:00:01 as 12:00:01 AM.
    formatSettings().LongTimeFormat = u"h:mm:ss AP"_s;
    TStoredSettings s = Defaults();
    s.Time[0] = QTime(19, 5, 9);
    TIniFile ini(Path());
    // The values are checked by reading them back from the same TIniFile object, not from the
    // bytes on disk.
    WriteStoredSettings(ini, s);
    EXPECT_EQ(ini.ReadString(u"Alarm"_s, u"Time1"_s, {}), u"7:05:09 PM"_s);
    EXPECT_EQ(ini.ReadString(u"Alarm"_s, u"Time2"_s, {}), u"12:00:01 AM"_s);
}

TEST_F(StoredSettingsFile, HandEditedFileKeepsEverythingElse)
{
    // [ALARM] is in upper case, and the AlarmSound line has spaces around the equals sign and a
    // quoted value. The load still finds both.
    WriteFile("; Tocsinet settings, edited by hand\n"
              "[Window]\n"
              "Theme=dark\n"
              "\n"
              "[ALARM]\n"
              "; the loud one\n"
              "AlarmSound = \"/home/me/loud.wav\"\n"
              "PreAlarm=2\n"
              "Snooze=5\n"
              "\n"
              "[Extra]\n"
              "Note=keep me\n");
    TIniFile ini(Path());
    TStoredSettings s = LoadStoredSettings(ini);
    // One change, so that the save has a value that differs from the file.
    s.Alarm.UserMode = 1;
    ASSERT_TRUE(SaveStoredSettings(ini, s));
    // Lines whose value did not change stay as they were, and the changed PreAlarm=2 is rewritten
    // in place as 1. Comments, Snooze and the other sections stay as they were. The keys the file
    // lacked are added at the end of [ALARM], before its blank line. StartAtLogin=0 because the
    // file already had an alarm section.
    EXPECT_EQ(ReadBytes(Path()), "; Tocsinet settings, edited by hand\n"
                                 "[Window]\n"
                                 "Theme=dark\n"
                                 "\n"
                                 "[ALARM]\n"
                                 "; the loud one\n"
                                 "AlarmSound = \"/home/me/loud.wav\"\n"
                                 "PreAlarm=1\n"
                                 "Snooze=5\n"
                                 "UserMode=1\n"
                                 "Time1=00:00:01\n"
                                 "Time2=00:00:01\n"
                                 "Time3=00:00:01\n"
                                 "Check1=0\n"
                                 "Check2=0\n"
                                 "Check3=0\n"
                                 "PreAlarmTimeSec=10\n"
                                 "PreAlarmSound=" +
                                     DefaultPreAlarmSound().toUtf8() +
                                     "\n"
                                     "HostTimeServer=pool.ntp.org\n"
                                     "MainTop=100\n"
                                     "MainLeft=100\n"
                                     "MainWidth=302\n"
                                     "MainHeight=227\n"
                                     "Wake1=0\n"
                                     "Wake2=0\n"
                                     "Wake3=0\n"
                                     "WakeLeadSec=60\n"
                                     "StartAtLogin=0\n"
                                     "\n"
                                     "[Extra]\n"
                                     "Note=keep me\n");
}
