/*
 * Tests TWakeLink and TAutostartEntry. TWakeLink arms wake-up timers, holds sleep inhibitors and
 * keeps an autostart entry, all according to a plan it reads through a callback. Fake clock,
 * wake-timer and sleep-guard objects record what the link sends, and the fixture builds the link
 * last, after everything it refers to. The autostart tests write real desktop entry files in
 * temporary folders.
 */
#include "support/TestSupport.h"

#include "app/WakeLink.h"
#include "platform/AutostartEntry.h"
#include "support/FakeClock.h"
#include "support/FakeWakeTimers.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const TDateTime Today = EncodeDate(2026, 12, 11);

TDateTime At(int h, int m, int s = 0)
{
    return Today + EncodeTime(h, m, s);
}

// A link over fake services and an autostart folder of the test's own; the plan is what the test sets.
class WakeLinkTest : public testing::Test
{
protected:
    WakeLinkTest()
    {
        // Start at login is on by default, so the autostart test sees the entry follow the armed
        // rows. OnResumed counts the wake-ups from sleep.
        plan.StartAtLogin = true;
        link.OnResumed = [this] { ++resumed; };
    }

    bool EntryExists() const { return QFile::exists(autostart.FilePath()); }

    TFakeClock clock{At(6, 50)};
    TFakeWakeTimers timers;
    TFakeSleepGuard sleep;
    QTemporaryDir folder;
    TAutostartEntry autostart{u"org.example.tocsinet"_s, u"/opt/my tocsinet/bin/tocsinet"_s,
                              folder.filePath(u"autostart"_s)};
    TWakePlan plan;
    int resumed = 0;
    // The plan is read on each Update, so a test changes plan and then calls Update.
    TWakeLink link{clock, &timers, &sleep, &autostart, [this] { return plan; }};
};

TEST_F(WakeLinkTest, WakesOnlyForArmedRowsThatAskAtTheLeadBeforeTheRing)
{
    // Only the first row is both armed and asking for a wake-up. With the default 60 s lead, 07:00
    // minus 60 s is nine minutes after 06:50.
    plan.Rows = {{{true, true, At(7, 0)}, {true, false, At(8, 0)}, {false, true, At(9, 0)}}};
    link.Update();
    EXPECT_EQ(timers.Armed, (std::map<int, std::int64_t>{{0, 9 * 60'000}}));

    // With a 300 s lead, 06:55 is five minutes away.
    plan.LeadSec = 300; // a later change of the lead, or of the ring, moves the wake-up
    link.Update();
    EXPECT_EQ(timers.Armed.at(0), 5 * 60'000);
    const int arms = timers.Arms;
    // An unchanged plan sends no new arm request.
    link.Update();
    EXPECT_EQ(timers.Arms, arms) << "nothing changed, nothing sent";

    plan.Rows[0].Armed = false; // rang, or unticked
    link.Update();
    EXPECT_TRUE(timers.Armed.empty());

    // Thirty seconds away is less than the lead, so the wake-up is armed at zero.
    plan.Rows[0] = {true, true, At(6, 50, 30)}; // due sooner than the lead: wake at once rather than never
    link.Update();
    EXPECT_EQ(timers.Armed.at(0), 0);
}

TEST_F(WakeLinkTest, SaysWhyNothingCanWakeTheComputer)
{
    // The timers report no wake-up clock, so nothing is armed and the link says why.
    timers.State = TWakeAbility::NoClock;
    plan.Rows[0] = {true, true, At(7, 0)};
    link.Update();
    EXPECT_TRUE(timers.Armed.empty());
    EXPECT_EQ(link.WakeUnavailable(), u"This computer has no wake-up clock"_s);
    timers.State = TWakeAbility::Ready;
    EXPECT_EQ(link.WakeUnavailable(), QString());
    // Without any services, the link tells the user what to install, and Update tries nothing.
    TWakeLink withoutHelper(clock, nullptr, nullptr, nullptr, [this] { return plan; });
    EXPECT_EQ(withoutHelper.WakeUnavailable(), u"Install the tocsinet-wake package"_s);
    withoutHelper.Update(); // and nothing else is tried
}

TEST_F(WakeLinkTest, AroundSleepSetsTimersAfreshAndChecksForMissedAlarmsOnWaking)
{
    // The delay inhibitor is held only while some wake-up is armed.
    link.Update();
    EXPECT_FALSE(sleep.Delay) << "nothing armed, nothing to delay sleep for";

    plan.Rows[1] = {true, true, At(7, 0)};
    link.Update();
    EXPECT_TRUE(sleep.Delay);
    const int arms = timers.Arms;

    // At 06:55, going to sleep re-arms the timer for 07:00 minus 60 s, which is four minutes away,
    // and releases the inhibitor.
    clock.AdvanceMs(5 * 60'000); // the clock was set meanwhile: the timer must follow it before the machine sleeps
    sleep.Sleep(true);
    EXPECT_EQ(timers.Arms, arms + 1);
    EXPECT_EQ(timers.Armed.at(1), 4 * 60'000);
    EXPECT_FALSE(sleep.Delay) << "the inhibitor must go, or the sleep waits for logind's timeout";
    link.Update(); // a change while going to sleep does not take the inhibitor back
    EXPECT_FALSE(sleep.Delay);
    EXPECT_EQ(resumed, 0);

    // Waking calls OnResumed once and takes the delay inhibitor again.
    sleep.Sleep(false);
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(sleep.Delay);
}

TEST_F(WakeLinkTest, BlocksIdleSleepWhileRinging)
{
    // Idle sleep is blocked only while an alarm rings.
    link.Ringing(true);
    EXPECT_TRUE(sleep.Block);
    link.Ringing(false);
    EXPECT_FALSE(sleep.Block);
}

// The entry exists only while start at login is on and at least one row is armed. A row that asks
// for no wake-up counts too.
TEST_F(WakeLinkTest, AutostartEntryLivesWhileAnAlarmIsArmed)
{
    link.Update();
    EXPECT_FALSE(EntryExists());
    plan.Rows[0] = {true, false, At(7, 0)};
    link.Update();
    ASSERT_TRUE(EntryExists()) << "written when the first alarm is armed";
    plan.Rows[2] = {true, false, At(7, 0)};
    plan.Rows[0].Armed = false;
    link.Update();
    EXPECT_TRUE(EntryExists()) << "kept while another is armed";
    plan.StartAtLogin = false;
    link.Update();
    EXPECT_FALSE(EntryExists()) << "the user turned it off";
    plan.StartAtLogin = true;
    link.Update();
    EXPECT_TRUE(EntryExists());
    plan.Rows[2].Armed = false;
    link.Update();
    EXPECT_FALSE(EntryExists()) << "removed when the last is disarmed";
}

TEST(AutostartEntry, IsAValidEntryThatStartsTheProgramReduced)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A path that needs the desktop entry's quoting: a space, a dollar, a quote, a backslash and a percent sign.
    TAutostartEntry entry(u"org.example.tocsinet"_s, u"/opt/my $odd \"tocsinet\"\\100%/tocsinet"_s,
                          folder.filePath(u"config/autostart"_s));
    EXPECT_EQ(entry.FilePath(), folder.filePath(u"config/autostart/org.example.tocsinet.desktop"_s));
    ASSERT_TRUE(entry.Place(true)) << "the folder is made as needed";
    QFile file(entry.FilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("\nExec=\"/opt/my \\\\$odd \\\\\"tocsinet\\\\\"\\\\\\\\100%%/tocsinet\" --reduced\n"))
        << text.constData();
    // A missing validator is counted as a failure, not skipped.
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    if (validator.isEmpty())
        ADD_FAILURE() << "desktop-file-validate is needed (desktop-file-utils)";
    else {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {entry.FilePath()});
        ASSERT_TRUE(validate.waitForFinished(10000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().constData();
        // The validator must print nothing, so warnings fail the test too.
        EXPECT_EQ(validate.readAll(), QByteArray()) << "no warnings either";
    }
    EXPECT_TRUE(entry.Place(false));
    EXPECT_FALSE(QFile::exists(entry.FilePath()));
    // Removing an entry that does not exist still succeeds.
    EXPECT_TRUE(entry.Place(false)) << "nothing to remove is no failure";
}

TEST(AutostartEntry, FollowsXdgConfigHome)
{
    // Restored at the end. isNull tells an unset variable from an empty one, so an unset variable
    // is unset again.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(TAutostartEntry::DefaultFolder(), u"/somewhere/config/autostart"_s);
    // A relative value is ignored, and the folder falls back to .config/autostart under the home
    // folder.
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_TRUE(TAutostartEntry::DefaultFolder().endsWith(u"/.config/autostart"_s));
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
