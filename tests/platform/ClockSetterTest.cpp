/*
 * Checks that the system clock setter sends absolute UTC times, in microseconds, to a time service
 * process on a private bus, and uses the recorded direct-setting function only when nothing owns
 * the service name or no bus is connected. The fixture pins TZ to Central European rules, so each
 * local instant has one fixed UTC value. SetUp starts the bus; StartService starts the service
 * with an optional refusal and delay. The service prints one line per SetTime call, which
 * ServiceCalls reads back. Setter builds a setter over the fixture's fake clock, and the tests
 * expect that clock to supply the date or time of day that the call leaves unchanged.
 */
#include "support/TestSupport.h"

#include "platform/SystemClockSetter.h"
#include "support/FakeClock.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

// Microseconds since the Unix epoch, the unit in which the service prints each SetTime call.
std::int64_t UsecUtc(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch() * 1000;
}

TDateTime Local(int y, int mo, int d, int h, int mi, int s, int ms)
{
    // There is no time spec, so the wall time is read in the zone SetUp puts in TZ and then
    // converted to a TDateTime.
    return ToDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
}

QDateTime Instant(int y, int mo, int d, int h, int mi, int s, int ms)
{
    // A local instant under the fixture's TZ. For example, 2008-03-05 14:05:09.120 is 13:05:09.120
    // UTC, because CET is one hour ahead in March.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

QDateTime Utc(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// A private message bus (dbus-daemon) with, on request, the stand-in time service on it; local times in Central
// European time. The setter under test can only step the clock through the recorded stand-in for direct setting.
class SystemClockSetterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps the caller's TZ so TearDown can restore it, or unset it when there was none.
        if (const char *tz = std::getenv("TZ"))
            m_oldTz = tz;
        // POSIX rule: one hour east of UTC, with summer time from the last Sunday of March until
        // 03:00 on the last Sunday of October, so no result depends on the machine's zone.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        // Makes the C library reread TZ now; otherwise local conversions could keep the old zone.
        tzset();

        // Start returns an empty string on success and the failure text otherwise, which the
        // assertion then shows.
        ASSERT_EQ(m_bus.Start(), QString());
    }

    void TearDown() override
    {
        TPrivateBus::Stop(m_service);
        if (m_oldTz)
            qputenv("TZ", m_oldTz->c_str());
        else
            qunsetenv("TZ");
        tzset();
    }

    // errorName empty: every SetTime succeeds.
    void StartService(const QString &errorName = {}, const QString &errorMessage = {}, int delayMs = 0)
    {
        // The order follows the service's usage line: bus address, delay, then an error name and
        // message only when a refusal is wanted.
        QStringList args{m_bus.Address(), u"--delay=%1"_s.arg(delayMs)};
        if (!errorName.isEmpty())
            args << errorName << errorMessage;
        // Only standard output is read here, since it carries the ready line and the call records;
        // the service's error output goes straight to the test log.
        m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_service.start(QStringLiteral(FAKE_TIMEDATED), args);
        ASSERT_TRUE(m_service.waitForStarted(5000));
        // The service prints ready only after it has registered its object and name, so a setter
        // made after this finds it on the bus.
        ASSERT_TRUE(m_service.waitForReadyRead(5000));
        ASSERT_EQ(m_service.readLine().trimmed(), "ready");
    }

    // The calls the service recorded so far.
    QStringList ServiceCalls()
    {
        // Gives a call that has just been made up to 200 ms to reach the pipe, then takes only
        // complete lines, one per SetTime.
        m_service.waitForReadyRead(200);
        QStringList calls;
        while (m_service.canReadLine())
            calls << QString::fromUtf8(m_service.readLine()).trimmed();
        return calls;
    }

    TSystemClockSetter Setter()
    {
        // The direct function records every microsecond value it is asked to set and answers with
        // DirectResult, so a test can both observe direct setting and refuse it.
        return TSystemClockSetter(m_bus.Bus(), clock, [this](std::int64_t usec) {
            DirectCalls.push_back(usec);
            return DirectResult;
        });
    }

    // The clock the setter reads; tests move it with Set to choose the local date or time of day
    // that SetDate and SetTimeOfDay keep.
    TFakeClock clock{Local(2008, 3, 5, 10, 0, 0, 0)};
    std::vector<std::int64_t> DirectCalls;
    IClockSetter::TResult DirectResult{true, {}};

private:
    std::optional<std::string> m_oldTz;
    TPrivateBus m_bus{u"tocsinet-test-bus"_s};
    QProcess m_service;
};

QString SetTimeCall(std::int64_t usec)
{
    // The record for an absolute time with interactive authorisation asked for twice: in the
    // call's argument and in the message header.
    return u"SetTime %1 relative=0 interactive=1 header-interactive=1"_s.arg(usec);
}

TEST_F(SystemClockSetterTest, SetsAbsoluteUtcTimesThroughTheTimeServiceWithAuthorisationAllowed)
{
    StartService();
    TSystemClockSetter setter = Setter();

    const IClockSetter::TResult time = setter.SetTimeOfDay(Instant(2008, 3, 5, 14, 5, 9, 120));
    EXPECT_TRUE(time.Ok) << time.Error.toStdString();
    // SetDate takes the date from its argument and the time of day from the clock. Here that gives
    // 2008-07-01 14:05:09.500 CEST, which is 12:05:09.500 UTC.
    clock.Set(Local(2008, 3, 5, 14, 5, 9, 500));
    const IClockSetter::TResult date = setter.SetDate(Instant(2008, 7, 1, 14, 5, 9, 120));
    EXPECT_TRUE(date.Ok) << date.Error.toStdString();

    EXPECT_EQ(ServiceCalls(), (QStringList{SetTimeCall(UsecUtc(2008, 3, 5, 13, 5, 9, 120)),
                                           SetTimeCall(UsecUtc(2008, 7, 1, 12, 5, 9, 500))}));
    EXPECT_TRUE(DirectCalls.empty());
}

// One refusal: the D-Bus error name and message the service replies with, and the text the setter
// is expected to show for them.
struct TRefusalCase
{
    const char *name;
    QString errorName, errorMessage, shown;
    friend void PrintTo(const TRefusalCase &c, std::ostream *os) { *os << c.name; }
};

class SystemClockSetterRefusal : public SystemClockSetterTest, public testing::WithParamInterface<TRefusalCase>
{
};

TEST_P(SystemClockSetterRefusal, ReportsWhyAndNeverStepsTheClockItself)
{
    const TRefusalCase &c = GetParam();
    StartService(c.errorName, c.errorMessage);
    TSystemClockSetter setter = Setter();

    const IClockSetter::TResult result = setter.SetTimeOfDay(Instant(2008, 3, 5, 14, 5, 9, 120));
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Error, c.shown);
    // Exactly one call reached the service, and the direct function stays unused: a refusal is
    // reported, not retried another way.
    EXPECT_EQ(ServiceCalls().size(), 1);
    EXPECT_TRUE(DirectCalls.empty());
}

// The two known error names get their own wording; any other name shows the service's message
// after a fixed prefix.
INSTANTIATE_TEST_SUITE_P(
    Errors, SystemClockSetterRefusal,
    testing::Values(TRefusalCase{"automatic_sync_on", u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled"_s,
                                 u"Automatic time synchronization is enabled"_s,
                                 u"Automatic time synchronisation is switched on."_s},
                    TRefusalCase{"not_authorised", u"org.freedesktop.DBus.Error.AccessDenied"_s, u"Access denied"_s,
                                 u"You are not allowed to change the clock."_s},
                    TRefusalCase{"other", u"org.example.Broken"_s, u"Clock chip on fire"_s,
                                 u"The time service refused: Clock chip on fire"_s}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(SystemClockSetterTest, StepsTheClockDirectlyOnlyWhenNoTimeServiceIsThere)
{
    // No service was started, so nobody owns the time service name on this bus and the setter must
    // step the clock directly.
    TSystemClockSetter setter = Setter();
    EXPECT_TRUE(setter.SetDate(Instant(2009, 1, 2, 10, 0, 0, 0)).Ok);
    // The clock's time of day, 10:00, is kept on the new date: 2009-01-02 10:00 CET is 09:00 UTC.
    EXPECT_EQ(DirectCalls, (std::vector<std::int64_t>{UsecUtc(2009, 1, 2, 9, 0, 0, 0)}));

    DirectResult = {false, u"You are not allowed to change the clock."_s};
    // SetTimeOfDay keeps the clock's date, 2008-03-05, so 01:02:03.040 CET becomes 00:02:03.040
    // UTC on that day. The direct function's refusal text is passed back unchanged.
    const IClockSetter::TResult refused = setter.SetTimeOfDay(Instant(2009, 1, 2, 1, 2, 3, 40));
    EXPECT_FALSE(refused.Ok);
    EXPECT_EQ(refused.Error, u"You are not allowed to change the clock."_s);
    EXPECT_EQ(DirectCalls.back(), UsecUtc(2008, 3, 5, 0, 2, 3, 40));
}

TEST_F(SystemClockSetterTest, StepsTheClockDirectlyWithoutABus)
{
    // A connection under a name that was never opened is not connected, so there is no bus to ask
    // at all.
    TSystemClockSetter setter(QDBusConnection(u"never-connected"_s), clock, [this](std::int64_t usec) {
        DirectCalls.push_back(usec);
        return IClockSetter::TResult{true, {}};
    });
    EXPECT_TRUE(setter.SetTimeOfDay(Instant(2008, 3, 5, 23, 0, 0, 0)).Ok);
    // 23:00 CET on the clock's date is 22:00 UTC.
    EXPECT_EQ(DirectCalls, (std::vector<std::int64_t>{UsecUtc(2008, 3, 5, 22, 0, 0, 0)}));
}

struct TAutumnCase
{
    const char *name;
    QDateTime server; // 02:30 local on the day summer time ends, once in summer time and once in winter time
    friend void PrintTo(const TAutumnCase &c, std::ostream *os) { *os << c.name; }
};

class SystemClockSetterAutumn : public SystemClockSetterTest, public testing::WithParamInterface<TAutumnCase>
{
};

TEST_P(SystemClockSetterAutumn, HandsTheServiceTheInstantInTheRepeatedHour)
{
    const TAutumnCase &c = GetParam();
    StartService();
    TSystemClockSetter setter = Setter();
    // 02:10 falls in the hour that is lived twice; the argument, not the wall time, decides which
    // 02:30 is meant.
    clock.Set(Local(2008, 10, 26, 2, 10, 0, 0));
    EXPECT_TRUE(setter.SetTimeOfDay(c.server).Ok);
    clock.Set(Local(2008, 10, 26, 2, 30, 0, 250)); // a quarter of a second later
    // SetDate keeps the clock's time of day, which is 250 ms past the server's instant, so the
    // second record is 250 000 microseconds later.
    EXPECT_TRUE(setter.SetDate(c.server).Ok);

    // Expected from the instant itself, because the local wall time is ambiguous in this hour.
    const std::int64_t usec = c.server.toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(ServiceCalls(), (QStringList{SetTimeCall(usec), SetTimeCall(usec + 250'000)}));
}

// 00:30 UTC is 02:30 CEST and 01:30 UTC is 02:30 CET on the morning summer time ends.
INSTANTIATE_TEST_SUITE_P(RepeatedHour, SystemClockSetterAutumn,
                         testing::Values(TAutumnCase{"summer_time", Utc(2008, 10, 26, 0, 30, 0, 0)},
                                         TAutumnCase{"winter_time", Utc(2008, 10, 26, 1, 30, 0, 0)}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(SystemClockSetterTest, MidnightPassedBeforeTheDateKeepsTheNewDay)
{
    StartService();
    TSystemClockSetter setter = Setter();
    const QDateTime server = Instant(2009, 1, 2, 23, 59, 59, 900);
    clock.Set(Local(2009, 1, 3, 0, 0, 0, 100)); // midnight passed while the time of day was being set
    EXPECT_TRUE(setter.SetDate(server).Ok);
    // The clock's new day is kept: 2009-01-03 00:00:00.100 CET is 2009-01-02 23:00:00.100 UTC, not
    // a time on the server's date of the 2nd.
    EXPECT_EQ(ServiceCalls(), QStringList{SetTimeCall(UsecUtc(2009, 1, 2, 23, 0, 0, 100))});
}

TEST_F(SystemClockSetterTest, SlowAnswerLetsTimersRunMeanwhile)
{
    StartService({}, {}, 600);
    TSystemClockSetter setter = Setter();
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&ticks] { ++ticks; });
    // A 50 ms timer counts event loop turns while the setter waits for the answer.
    tick.start(50);

    QElapsedTimer elapsed;
    elapsed.start();
    const IClockSetter::TResult result = setter.SetTimeOfDay(Instant(2008, 3, 5, 14, 5, 9, 120));
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    // The answer arrives after 600 ms; three or more ticks show that the wait runs the event loop
    // instead of blocking it.
    EXPECT_GE(elapsed.elapsed(), 550);
    EXPECT_GE(ticks, 3) << "the timer must fire while the answer is awaited";
    EXPECT_EQ(ServiceCalls(), QStringList{SetTimeCall(UsecUtc(2008, 3, 5, 13, 5, 9, 120))});
}

TEST_F(SystemClockSetterTest, UnansweredCallReportsTheTimeServiceSilent)
{
    // The answer would come after 5 s, well past the 300 ms time-out set below.
    StartService({}, {}, 5000);
    TSystemClockSetter setter = Setter();
    setter.CallTimeout = 300;
    const IClockSetter::TResult result = setter.SetTimeOfDay(Instant(2008, 3, 5, 14, 5, 9, 120));
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Error, u"The time service did not answer."_s);
    // A silent service is treated differently from a missing one: there is no fallback to direct
    // setting.
    EXPECT_TRUE(DirectCalls.empty());
}

} // namespace
