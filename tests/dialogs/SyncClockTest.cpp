/*
 * Drives the clock-sync dialog through its real widgets against fakes for the clock, sound,
 * notices, clock setter and time server, all handed to the dialog in one platform object. Each
 * test types a host and presses a button, then checks what the fakes recorded: the hosts queried,
 * the notice boxes shown, and the calls that set the time and the date. The format separators are
 * global, so the fixture saves them before each test and restores them after it. Parameterised
 * suites cover Return on each focusable widget, the year limit, locale-dependent reports and
 * refusals by the setter.
 */
#include "support/TestSupport.h"

#include "dialogs/AlarmSettings.h"
#include "dialogs/SyncClock.h"
#include "platform/FormatSettings.h"
#include "platform/Platform.h"
#include "support/FakeClock.h"
#include "support/FakeClockSetter.h"
#include "support/FakeNotice.h"
#include "support/FakeSntp.h"
#include "support/RecordingSound.h"

#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

using Box = TFakeNotice::TBox;
using Icon = IUserNotice::Icon;

// Builds a local QDateTime from its parts, milliseconds included, so cases can pin sub-second
// values such as the 127 ms answers used below.
QDateTime At(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

class SyncClockTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the overrides below and restored in TearDown, because the format settings
        // outlive a single test.
        m_formats = formatSettings();
        formatSettings().DateSeparator = u'/';
        formatSettings().TimeSeparator = u':';
        settings.HostTimeServer = u"pool.example"_s;
        // The old time 14:00:00.456 appears in reports as 14:00:00:450, cut to the hundredth just
        // like the new time.
        clock.Set(ToDateTime(At(2008, 3, 5, 14, 0, 0, 456)));
        dialog.show();
    }
    void TearDown() override { formatSettings() = m_formats; }

    QLineEdit *HostEdit() { return dialog.findChild<QLineEdit *>(u"HostEdit"_s); }
    QPushButton *Button(const QString &name) { return dialog.findChild<QPushButton *>(name); }

    // Types the host as the user would and presses "Sync internal clock".
    void Sync(const QString &host)
    {
        HostEdit()->clear();
        QTest::keyClicks(HostEdit(), host);
        QTest::mouseClick(Button(u"OkButton"_s), Qt::LeftButton);
    }

    TFakeClock clock;
    TRecordingSound sound;
    TFakeNotice notice;
    TFakeClockSetter setter;
    TFakeSntp sntp;
    // Members are built in declaration order, so the fakes exist before the platform that refers
    // to them, and the platform and settings exist before the dialog.
    TPlatform platform{clock, sound, notice, setter, sntp};
    TAlarmSettings settings;
    TSyncClockForm dialog{nullptr, settings, platform};

private:
    FormatSettings m_formats;
};

TEST_F(SyncClockTest, OpensOnTheStoredHostWithSyncFocused)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(HostEdit()->text(), u"pool.example"_s);
    EXPECT_EQ(dialog.focusWidget(), Button(u"OkButton"_s));
}

// An empty host queries nothing and keeps the stored host, yet the test expects the same year-1899
// error that an invalid server answer gives in the year suite.
TEST_F(SyncClockTest, EmptyHostAsksNothingAndReportsYear1899)
{
    Sync(u""_s);
    EXPECT_TRUE(sntp.Asked.isEmpty());
    EXPECT_EQ(settings.HostTimeServer, u"pool.example"_s);
    EXPECT_EQ(notice.Boxes, (std::vector<Box>{{u"Error"_s, u"1899 is not a valid year."_s, Icon::Critical}}));
    EXPECT_TRUE(setter.Calls.isEmpty());
    EXPECT_TRUE(dialog.isVisible());
}

// The message names both the host and port 123, and the failed host is still stored in the
// settings.
TEST_F(SyncClockTest, FailedQueryNamesHostAndPortAndLeavesClockAlone)
{
    sntp.Fails = true;
    Sync(u"nohost.invalid"_s);
    EXPECT_EQ(sntp.Asked, QStringList{u"nohost.invalid"_s});
    EXPECT_EQ(settings.HostTimeServer, u"nohost.invalid"_s);
    EXPECT_EQ(
        notice.Boxes,
        (std::vector<Box>{{u"Error"_s,
                           u"Time out in reading NTP server nohost.invalid\rInvalid host or port 123 unavailable."_s,
                           Icon::Critical}}));
    EXPECT_TRUE(setter.Calls.isEmpty());
    EXPECT_TRUE(dialog.isVisible());
}

// Cancel closes the dialog with Rejected but does not revert the host that the failed attempt
// saved.
TEST_F(SyncClockTest, CancelAfterFailedAttemptKeepsThatHost)
{
    sntp.Fails = true;
    Sync(u"a.example"_s);
    QTest::mouseClick(Button(u"CancelButton"_s), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(settings.HostTimeServer, u"a.example"_s);
    EXPECT_TRUE(setter.Calls.isEmpty());
}

struct TEnterCase
{
    const char *name;
    const char *focus;
    // synced means the stored host was queried and both setter calls were made; stillOpen means
    // the dialog stays visible after Return.
    bool synced, stillOpen;
    friend void PrintTo(const TEnterCase &c, std::ostream *os) { *os << c.name; }
};

class SyncClockEnter : public SyncClockTest, public testing::WithParamInterface<TEnterCase>
{
};

TEST_P(SyncClockEnter, PressesTheFocusedButtonOnly)
{
    const TEnterCase &c = GetParam();
    sntp.Answer = At(2008, 3, 6, 9, 5, 7, 127);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The case's focus string is an object name, looked up among the dialog's children.
    QWidget *focus = dialog.findChild<QWidget *>(QString::fromLatin1(c.focus));
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(sntp.Asked, c.synced ? QStringList{u"pool.example"_s} : QStringList{});
    // A sync makes two setter calls, the time and then the date, as the report suite shows.
    EXPECT_EQ(setter.Calls.size(), c.synced ? 2 : 0);
    EXPECT_EQ(dialog.isVisible(), c.stillOpen);
    if (!c.stillOpen) {
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

// Return on the sync button syncs and closes, on cancel closes without a query, and in the host
// edit does nothing.
INSTANTIATE_TEST_SUITE_P(Focus, SyncClockEnter,
                         testing::Values(TEnterCase{"sync_button", "OkButton", true, false},
                                         TEnterCase{"cancel_button", "CancelButton", false, false},
                                         TEnterCase{"host_edit", "HostEdit", false, true}),
                         [](const auto &row) { return std::string(row.param.name); });

struct TYearCase
{
    const char *name;
    QDateTime server; // invalid: no usable answer
    QString error;    // empty: the clock is set
    friend void PrintTo(const TYearCase &c, std::ostream *os) { *os << c.name; }
};

class SyncClockYear : public SyncClockTest, public testing::WithParamInterface<TYearCase>
{
};

// Answers up to 1950-12-31 23:59:59.999 are refused with their year named; from 1951-01-01 00:00
// on, the clock is set and the dialog closes.
TEST_P(SyncClockYear, SetsTheClockOnlyFrom1951)
{
    const TYearCase &c = GetParam();
    sntp.Answer = c.server;
    Sync(u"pool.example"_s);
    if (c.error.isEmpty()) {
        EXPECT_EQ(setter.Calls.size(), 2);
        ASSERT_EQ(notice.Boxes.size(), 1u);
        EXPECT_EQ(notice.Boxes[0].Caption, u"Internal clock"_s);
        EXPECT_FALSE(dialog.isVisible());
    } else {
        EXPECT_EQ(notice.Boxes, (std::vector<Box>{{u"Error"_s, c.error, Icon::Critical}}));
        EXPECT_TRUE(setter.Calls.isEmpty());
        EXPECT_TRUE(dialog.isVisible());
    }
}

// The no_answer row passes a default, invalid QDateTime, which the dialog reports as year 1899.
INSTANTIATE_TEST_SUITE_P(Years, SyncClockYear,
                         testing::Values(TYearCase{"no_answer", {}, u"1899 is not a valid year."_s},
                                         TYearCase{"last_moment_of_1950", At(1950, 12, 31, 23, 59, 59, 999),
                                                   u"1950 is not a valid year."_s},
                                         TYearCase{"first_moment_of_1951", At(1951, 1, 1, 0, 0, 0, 0), {}},
                                         TYearCase{"far_future", At(2999, 6, 1, 12, 0, 0, 0), {}}),
                         [](const auto &row) { return std::string(row.param.name); });

struct TReportCase
{
    const char *name;
    QChar dateSeparator, timeSeparator;
    QString report;
    friend void PrintTo(const TReportCase &c, std::ostream *os) { *os << c.name; }
};

class SyncClockReport : public SyncClockTest, public testing::WithParamInterface<TReportCase>
{
};

TEST_P(SyncClockReport, SetsTimeToTheHundredthThenDateAndReportsBothValues)
{
    const TReportCase &c = GetParam();
    formatSettings().DateSeparator = c.dateSeparator;
    formatSettings().TimeSeparator = c.timeSeparator;
    sntp.Answer = At(2008, 3, 6, 9, 5, 7, 127);
    Sync(u"ntp.example"_s);

    // The answer's 127 ms reaches the setter as .120, so the time is set to the hundredth, and the
    // date follows as a second call.
    EXPECT_EQ(setter.Calls, (QStringList{u"time 09:05:07.120"_s, u"date 2008-03-06"_s}));
    EXPECT_EQ(notice.Boxes, (std::vector<Box>{{u"Internal clock"_s, c.report, Icon::Information}}));
    EXPECT_EQ(settings.HostTimeServer, u"ntp.example"_s);
    EXPECT_FALSE(dialog.isVisible());
    // Even a successful sync leaves the dialog's result at Rejected.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

INSTANTIATE_TEST_SUITE_P(Locales, SyncClockReport,
                         testing::Values(TReportCase{"slash_colon", u'/', u':',
                                                     u"Old   clock date/time: 05/03/2008 - 14:00:00:450\r"
                                                     u"New clock date/time: 06/03/2008 - 09:05:07:120"_s},
                                         TReportCase{"dot_dot", u'.', u'.',
                                                     u"Old   clock date/time: 05.03.2008 - 14.00.00.450\r"
                                                     u"New clock date/time: 06.03.2008 - 09.05.07.120"_s}),
                         [](const auto &row) { return std::string(row.param.name); });

struct TRefusalCase
{
    const char *name;
    bool refuseTime; // otherwise the date is refused
    QStringList calls;
    QString text;
    friend void PrintTo(const TRefusalCase &c, std::ostream *os) { *os << c.name; }
};

class SyncClockRefusal : public SyncClockTest, public testing::WithParamInterface<TRefusalCase>
{
};

// Whichever call is refused, the refusal text follows a sentence saying how much was changed, and
// the dialog stays open.
TEST_P(SyncClockRefusal, ReportsTheClockUnchangedAndStaysOpen)
{
    const TRefusalCase &c = GetParam();
    (c.refuseTime ? setter.TimeRefusal : setter.DateRefusal) = u"You are not allowed to change the clock."_s;
    sntp.Answer = At(2008, 3, 6, 9, 5, 7, 127);
    Sync(u"ntp.example"_s);

    EXPECT_EQ(setter.Calls, c.calls);
    EXPECT_EQ(notice.Boxes, (std::vector<Box>{{u"Error"_s, c.text, Icon::Critical}}));
    EXPECT_TRUE(dialog.isVisible());
}

// A refused time stops before the date call; a refused date comes after the time was set, so the
// message says so.
INSTANTIATE_TEST_SUITE_P(
    Setters, SyncClockRefusal,
    testing::Values(TRefusalCase{"time_refused",
                                 true,
                                 {u"time 09:05:07.120"_s},
                                 u"The clock was not changed.\rYou are not allowed to change the clock."_s},
                    TRefusalCase{"date_refused",
                                 false,
                                 {u"time 09:05:07.120"_s, u"date 2008-03-06"_s},
                                 u"The time of day was set, but the date was not changed.\r"
                                 u"You are not allowed to change the clock."_s}),
    [](const auto &row) { return std::string(row.param.name); });

// The fake setter's hook runs while the clock is being set, and inside it the test tries to close
// the dialog and press sync again.
TEST_F(SyncClockTest, StaysOpenAndAttemptsOnceWhileTheClockIsSet)
{
    sntp.Answer = At(2008, 3, 6, 9, 5, 7, 127);
    bool openDuringCall = true;
    setter.DuringCall = [this, &openDuringCall] {
        dialog.close();
        QTest::mouseClick(Button(u"OkButton"_s), Qt::LeftButton);
        openDuringCall = openDuringCall && dialog.isVisible();
    };
    Sync(u"ntp.example"_s);
    // Neither the close nor the second click took effect during the call, and the host was queried
    // only once.
    EXPECT_TRUE(openDuringCall);
    EXPECT_EQ(sntp.Asked, QStringList{u"ntp.example"_s});
    EXPECT_EQ(setter.Calls, (QStringList{u"time 09:05:07.120"_s, u"date 2008-03-06"_s}));
    ASSERT_EQ(notice.Boxes.size(), 1u);
    EXPECT_EQ(notice.Boxes[0].Caption, u"Internal clock"_s);
    EXPECT_FALSE(dialog.isVisible());
}

// Central European time, whose summer time ends on 26 October 2008 at 03:00, when the clocks go back to 02:00.
class SyncClockAutumn : public SyncClockTest
{
protected:
    void SetUp() override
    {
        if (const char *tz = std::getenv("TZ"))
            m_oldTz = tz;
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        // tzset makes the C library reread TZ; the base SetUp then sets the fake clock and shows
        // the dialog under this zone.
        tzset();
        SyncClockTest::SetUp();
    }
    void TearDown() override
    {
        SyncClockTest::TearDown();
        if (m_oldTz)
            qputenv("TZ", m_oldTz->c_str());
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was unset, so TearDown unsets it again instead of writing an empty value.
    std::optional<std::string> m_oldTz;
};

// Two distinct UTC instants fall in the repeated hour: 00:30 UTC is 02:30 summer time and 01:30
// UTC is 02:30 standard time.
TEST_F(SyncClockAutumn, HandsTheClockTheServerInstantInTheRepeatedHour)
{
    for (const QDateTime &server : {QDateTime(QDate(2008, 10, 26), QTime(0, 30, 0, 127), Qt::UTC),
                                    QDateTime(QDate(2008, 10, 26), QTime(1, 30, 0, 127), Qt::UTC)}) {
        SCOPED_TRACE(server.toString(Qt::ISODateWithMs).toStdString());
        // Both iterations share one fixture, so the recorded instants and notices are cleared, and
        // show reopens the dialog that the previous sync closed.
        setter.Instants.clear();
        notice.Boxes.clear();
        sntp.Answer = server;
        dialog.show();
        Sync(u"ntp.example"_s);
        // The setter receives the server instant less 7 ms, 127 cut to 120, for both the time and
        // the date call.
        const QDateTime set = server.addMSecs(-7);
        EXPECT_EQ(setter.Instants, (QList<QDateTime>{set, set}));
        ASSERT_EQ(notice.Boxes.size(), 1u);
        // Both instants give the same local wall time in the report, 02:30:00:120.
        EXPECT_TRUE(notice.Boxes[0].Text.endsWith(u"New clock date/time: 26/10/2008 - 02:30:00:120"_s))
            << notice.Boxes[0].Text.toStdString();
    }
}

} // namespace
