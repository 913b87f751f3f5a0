/*
 * Runs the window's sleep handling against a fake logind, a python3 script given a private bus as
 * its system bus. SetUp starts the bus and the fake, then builds a TLogindSleepGuard on that bus.
 * Show writes a settings file and starts a reduced window wired to the guard and to fake wake
 * timers. Tests read the held inhibitors through the fake's Held method and send PrepareForSleep
 * through EmitPrepareForSleep. They move only the program's fake clock across the sleep.
 */
#include "support/TestSupport.h"

#include "app/ExitSave.h"
#include "app/Main.h"
#include "ui_Main.h"

#include "platform/FormatSettings.h"
#include "platform/SleepGuard.h"
#include "support/FakePlatform.h"
#include "support/FakeWakeTimers.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

const TDateTime Today = EncodeDate(2026, 12, 11);

// The program's side of a suspend against a stand-in logind on a private system bus: the inhibitors it takes and
// lets go, and the alarm that falls due while the computer sleeps.
class LogindSleep : public testing::Test, protected TFakePlatform
{
protected:
    LogindSleep() : TFakePlatform(Today + EncodeTime(6, 50, 0))
    {
        formatSettings().TimeSeparator = u':';
        formatSettings().LongTimeFormat = u"HH:mm:ss"_s;
        // Ends any exit save left by an earlier test before this test makes a window.
        TExitSave::Instance().Finish();
    }
    ~LogindSleep() override
    {
        // The window is freed before the guard it was given, and both go before the fake logind is
        // stopped.
        form.reset();
        guard.reset();
        TPrivateBus::Stop(logind);
        TExitSave::Instance().Finish();
    }

    void SetUp() override
    {
        const QString error = bus.Start();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The fake is given the private bus as its system bus, so it registers on the bus the
        // guard uses.
        env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, bus.Address());
        logind.setProcessEnvironment(env);
        logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        logind.start(u"/usr/bin/python3"_s, {QStringLiteral(FAKE_LOGIND)});
        ASSERT_TRUE(logind.waitForStarted(5000));
        ASSERT_TRUE(logind.waitForReadyRead(10000)) << "python3-dbus and python3-gi are needed";
        // The guard is made only after the fake's first line reads ready.
        ASSERT_EQ(logind.readLine().trimmed(), "ready");
        guard = std::make_unique<TLogindSleepGuard>(bus.Bus());
    }

    QStringList Held()
    {
        const QDBusReply<QStringList> reply = bus.Bus().call(QDBusMessage::createMethodCall(
            u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s, u"org.example.FakeLogin"_s, u"Held"_s));
        // A missing or invalid reply gives a placeholder instead of an empty list, so a fake that
        // did not answer cannot pass as nothing held.
        return reply.isValid() ? reply.value() : QStringList{u"<no answer>"_s};
    }

    void Emit(bool sleeping)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                                                           u"org.example.FakeLogin"_s, u"EmitPrepareForSleep"_s);
        call << sleeping;
        ASSERT_EQ(bus.Bus().call(call).type(), QDBusMessage::ReplyMessage);
    }

    void Show(const QByteArray &settings)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
        file.close();
        form = std::make_unique<TMainForm>(platform, path);
        form->SetWake(&timers, guard.get(), nullptr);
        // Hidden, the window ticks only when a row needs it: a ring right after the wake-up comes from the wake-up.
        form->StartReduced();
    }

    TPrivateBus bus{u"tocsinet-logind"_s};
    QProcess logind;
    std::unique_ptr<TLogindSleepGuard> guard;
    TFakeWakeTimers timers;
    QTemporaryDir folder;
    QString path = folder.filePath(u"tocsinet.ini"_s);
    std::unique_ptr<TMainForm> form;
};

TEST_F(LogindSleep, AnAlarmDueInTheSleepRingsOnceAtTheWakeUp)
{
    Show("[Alarm]\nTime1=07:00:00\nCheck1=1\nWake1=1\nTime2=08:00:00\nCheck2=1\nAlarmSound=/ring.wav\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Held() == QStringList{u"sleep:delay"_s}; }, 5000)) << "armed: held";
    // Row 1 is due at 07:00:00, 10 minutes after the 06:50:00 start, and its wake timer at index 0
    // is set 9 minutes out. Row 2 has no Wake2 and arms no timer.
    EXPECT_EQ(timers.Armed, (std::map<int, std::int64_t>{{0, 9 * 60'000}})) << "row 1 wakes a minute early";

    Emit(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Held().isEmpty(); }, 5000)) << "let go before the sleep";
    EXPECT_EQ(timers.Armed.at(0), 9 * 60'000);

    // Twelve minutes take the clock to 07:02, past row 1.
    clock.AdvanceMs(12 * 60'000); // asleep past 07:00:00; the program's clock is moved, not the machine's
    EXPECT_TRUE(sound.Played.isEmpty());
    Emit(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sound.Played.isEmpty(); }, 5000)) << "rings at once on waking";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Held() == QStringList{u"sleep:delay"_s}; }, 5000))
        << "row 2 is still armed: taken again";
    // Two more ticks after the ring must not ring a second time.
    form->MyTimerTimer();
    form->MyTimerTimer();
    EXPECT_EQ(sound.Played, QStringList{u"/ring.wav"_s}) << "once";
    EXPECT_FALSE(form->Form().CBAlarm1->isChecked());
    EXPECT_TRUE(form->Form().CBAlarm2->isChecked());
    EXPECT_TRUE(timers.Armed.empty()) << "the row that rang wakes the computer no more; row 2 never asked";
}

TEST_F(LogindSleep, IdleSleepIsBlockedWhileTheAlarmSounds)
{
    QStringList heldWhileRinging;
    // The hook reads the held inhibitors at the moment the sound plays.
    sound.WhilePlaying = [&](const QString &) { heldWhileRinging = Held(); };
    Show("[Alarm]\nTime1=06:50:01\nCheck1=1\n");
    // One second on, row 1's 06:50:01 is due, and this tick rings it.
    clock.AdvanceMs(1000);
    form->MyTimerTimer();
    EXPECT_EQ(heldWhileRinging, QStringList{u"idle:block"_s}) << "the row that rings is armed no more";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Held().isEmpty(); }, 5000)) << "nothing armed, nothing ringing";
}

TEST_F(LogindSleep, NothingIsHeldWhileNoAlarmIsArmed)
{
    Show("[Alarm]\nTime1=07:00:00\n");
    QTest::qWait(200);
    EXPECT_EQ(Held(), QStringList());
    form->Form().CBAlarm1->setChecked(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Held() == QStringList{u"sleep:delay"_s}; }, 5000));
    form->Form().CBAlarm1->setChecked(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Held().isEmpty(); }, 5000));
}

TEST(LogindAbsent, NothingFails)
{
    TPrivateBus bus(u"tocsinet-no-logind"_s);
    ASSERT_TRUE(bus.Start().isEmpty());
    TLogindSleepGuard guard(bus.Bus());
    guard.HoldSleepDelay(true);
    guard.HoldIdleBlock(true);
    // With no logind on the bus, the hold calls return and nothing is reported as held.
    EXPECT_FALSE(guard.HoldsSleepDelay());
    EXPECT_FALSE(guard.HoldsIdleBlock());
    // A connection under a name that was never connected.
    TLogindSleepGuard unconnected{QDBusConnection(u"never-connected"_s)};
    unconnected.HoldSleepDelay(true);
    EXPECT_FALSE(unconnected.HoldsSleepDelay());
}

} // namespace
