#include "support/TestSupport.h"

#include "platform/Clock.h"
#include "support/ScopedZone.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

TEST(SystemClockSleep, FollowsTheZoneRulesAcrossADaylightSavingChange)
{
    const TScopedZone zone("Europe/Rome");
    const TSystemClock clock;
    EXPECT_NEAR(double(clock.MsecsUntil(clock.Now() + EncodeTime(0, 0, 5))), 5000.0, 500.0);

    // 29 March 2026: 02:00 becomes 03:00, so 01:30 to 03:30 of local time is one real hour.
    const TDateTime day = EncodeDate(2026, 3, 29);
    const std::int64_t before = clock.MsecsUntil(day + EncodeTime(1, 30, 0));
    const std::int64_t after = clock.MsecsUntil(day + EncodeTime(3, 30, 0, 250));
    EXPECT_NEAR(double(after - before), 3'600'250.0, 5.0);
    // 02:30 never comes that night: it is due when the clock jumps, half an hour after 01:30.
    EXPECT_NEAR(double(clock.MsecsUntil(day + EncodeTime(2, 30, 0)) - before), 1'800'000.0, 5.0);
    // 25 October 2026: the hour after 02:00 is lived twice, so 01:30 to 03:30 is three real hours.
    const TDateTime autumn = EncodeDate(2026, 10, 25);
    EXPECT_NEAR(
        double(clock.MsecsUntil(autumn + EncodeTime(3, 30, 0)) - clock.MsecsUntil(autumn + EncodeTime(1, 30, 0))),
        3.0 * 3'600'000, 5.0);
}

bool WriteFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

TEST(SystemClockWatch, ReportsAReplacedZoneFileAndNothingElse)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TSystemClock clock(folder.path());
    QList<TClockChange> changes;
    clock.OnChange = [&changes](TClockChange change) { changes << change; };
    ASSERT_TRUE(clock.WatchChanges());

    ASSERT_TRUE(WriteFile(folder.filePath(u"hosts"_s), "127.0.0.1 localhost\n"));
    QTest::qWait(100);
    EXPECT_TRUE(changes.isEmpty()) << "another file in the folder is not a change of zone";

    // As zone tools do: a new link or file renamed over the old one.
    ASSERT_TRUE(WriteFile(folder.filePath(u"localtime.new"_s), "TZif"));
    ASSERT_TRUE(QFile::rename(folder.filePath(u"localtime.new"_s), folder.filePath(u"localtime"_s)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !changes.isEmpty(); }, 5000));
    EXPECT_EQ(changes.value(0), TClockChange::Zone);
    EXPECT_EQ(changes.count(TClockChange::Zone), changes.size());
}

} // namespace
