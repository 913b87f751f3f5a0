/*
 * Tests the wake timers against a shell script written into a temporary directory that stands in
 * for the helper: it prints a chosen status line, logs each command it is sent and answers arm and
 * disarm. Tests compare Ability with the status, check which Arm calls succeed and read the log to
 * see the exact lines sent, including the quit sent when the timers are destroyed. A few cases use
 * a helper path that does not exist, or pass an ability other than NoCapability, which the timers
 * keep as it is.
 */
#include "support/TestSupport.h"

#include "platform/WakeTimers.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>

namespace {

// Wall-clock milliseconds since the epoch, taken around Arm to bound the absolute time it sends.
std::int64_t EpochMsNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The program's side of the helper's pipe, against a stand-in helper: a script that starts with the given status
// line, answers as the helper does (with a "fired" line of another row slipped in before each answer to an arm),
// and logs every line it is told.
class WakeTimersHelper : public testing::Test
{
protected:
    // status: the first line; empty for a helper that never answers.
    QString Helper(const QByteArray &status)
    {
        const QString path = m_dir.filePath(u"helper"_s);
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // An empty status gives a script that only sleeps, so the program never receives a first
        // line.
        if (status.isEmpty())
            script.write("#!/bin/sh\nexec sleep 30\n"); // never answers
        else
            script.write("#!/bin/sh\necho '" + status + "'\n" +
                         "while IFS= read -r line; do\n"
                         "  echo \"$line\" >> '" +
                         Log().toUtf8() +
                         "'\n"
                         "  set -- $line\n"
                         "  case \"$1\" in\n"
                         "    arm) echo 'fired 9'; echo \"armed $2\" ;;\n"
                         "    disarm) echo \"disarmed $2\" ;;\n"
                         "    quit) exit 0 ;;\n"
                         "  esac\n"
                         "done\n");
        script.close();
        // The script must be executable by its owner to be started as the helper.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString Log() const { return m_dir.filePath(u"told"_s); }
    QStringList Told() const
    {
        QFile log(Log());
        // A helper that was never sent anything leaves no log, which gives an empty list.
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                             : QStringList();
    }

    QTemporaryDir m_dir;
};

TEST_F(WakeTimersHelper, ArmsAndDisarmsThroughAReadyHelperOnTheWallClock)
{
    std::int64_t before = 0;
    std::int64_t after = 0;
    {
        // With NoCapability passed in, the timers ask the helper, and this status makes them
        // Ready.
        TWakeTimers timers(Helper("status ready clock=yes timer=ok sleep=yes"), {}, TWakeAbility::NoCapability);
        ASSERT_EQ(timers.Ability(), TWakeAbility::Ready);
        before = EpochMsNow();
        // Arm takes a delay in milliseconds, but the helper receives an absolute epoch time,
        // checked below to lie between before + 90000 and after + 90000.
        EXPECT_TRUE(timers.Arm(2, 90'000));
        after = EpochMsNow();
        EXPECT_TRUE(timers.Arm(0, 1'000));
        timers.Disarm(2);
        // Row 16 is refused without reaching the helper, since the log holds only four lines.
        EXPECT_FALSE(timers.Arm(16, 1'000)) << "no such row";
    }
    const QStringList told = Told();
    ASSERT_EQ(told.size(), 4) << told.join(u" | "_s).toStdString();
    const QStringList arm = told[0].split(u' ');
    ASSERT_EQ(arm.size(), 3);
    EXPECT_EQ(arm[0], u"arm"_s);
    EXPECT_EQ(arm[1], u"2"_s);
    EXPECT_GE(arm[2].toLongLong(), before + 90'000);
    EXPECT_LE(arm[2].toLongLong(), after + 90'000);
    EXPECT_TRUE(told[1].startsWith(u"arm 0 "_s));
    EXPECT_EQ(told[2], u"disarm 2"_s);
    // The quit line is sent when the timers go out of scope at the end of the block above.
    EXPECT_EQ(told[3], u"quit"_s) << "the helper is told to go with the timers";
}

struct THelperCase
{
    const char *name;
    QByteArray status; // the helper's first line; empty: a helper that never answers
    TWakeAbility ability;
    friend void PrintTo(const THelperCase &c, std::ostream *os) { *os << c.name; }
};

class WakeTimersHelperStatus : public WakeTimersHelper, public testing::WithParamInterface<THelperCase>
{
};

TEST_P(WakeTimersHelperStatus, ArmsNothingUnlessTheHelperIsReady)
{
    const THelperCase &c = GetParam();
    TWakeTimers timers(Helper(c.status), {}, TWakeAbility::NoCapability);
    EXPECT_EQ(timers.Ability(), c.ability);
    EXPECT_FALSE(timers.Arm(0, 60'000));
    // Every ability other than Ready must come with a reason that can be shown to the user.
    EXPECT_FALSE(WakeUnavailableReason(c.ability).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WakeTimersHelperStatus,
    testing::Values(THelperCase{"no_capability", "status no-capability clock=yes timer=denied sleep=yes",
                                TWakeAbility::NoCapability},
                    THelperCase{"no_clock", "status no-clock clock=no timer=ok sleep=yes", TWakeAbility::NoClock},
                    THelperCase{"no_sleep", "status no-sleep clock=yes timer=ok sleep=no", TWakeAbility::NoSleep},
                    THelperCase{"not_a_status", "hello", TWakeAbility::NoCapability},
                    THelperCase{"silent", "", TWakeAbility::NoCapability}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(WakeTimers, AMissingHelperSaysWhatToInstall)
{
    // With NoCapability passed in, the helper is looked for, and a missing one gives NoHelper and
    // a message naming the package to install.
    TWakeTimers timers(u"/nonexistent/tocsinet-wake"_s, {}, TWakeAbility::NoCapability);
    EXPECT_EQ(timers.Ability(), TWakeAbility::NoHelper);
    EXPECT_EQ(WakeUnavailableReason(timers.Ability()), u"Install the tocsinet-wake package"_s);
    EXPECT_FALSE(timers.Arm(0, 60'000));
}

TEST(WakeTimers, AProcessThatCannotWakeTheComputerAsksNoHelper)
{
    // Any ability other than NoCapability is kept as given without the helper being started, even
    // when its path does not exist.
    TWakeTimers timers(u"/nonexistent/tocsinet-wake"_s, {}, TWakeAbility::NoClock);
    EXPECT_EQ(timers.Ability(), TWakeAbility::NoClock);
    EXPECT_EQ(WakeUnavailableReason(timers.Ability()), u"This computer has no wake-up clock"_s);
}

} // namespace
