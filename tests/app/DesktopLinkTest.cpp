#include "support/TestSupport.h"

#include "app/Flyng.h"
#include "app/Main.h"
#include "ui_Main.h"

#include "platform/Platform.h"
#include "support/FakeDesktopNotifier.h"
#include "support/FakePlatform.h"
#include "support/FakeTrayHost.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <functional>

namespace {

const TDateTime Today = EncodeDate(2026, 12, 11);

// Counts the flying strips that appear, in either direction.
class TFlightCount : public QObject
{
public:
    TFlightCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~TFlightCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    int Shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<TFlyngForm *>(watched))
            ++Shown;
        return false;
    }
};

// A main window after its first show, on a desktop whose notification area and notification service are fakes.
class Desktop : public testing::Test, protected TFakePlatform
{
protected:
    explicit Desktop(bool trayPresent = true) : TFakePlatform(Today + EncodeTime(7, 29, 59, 950)), host(trayPresent)
    {
        form.SetDesktop(&host, &notifier);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // Waits until every flight has landed, and a little more so that nothing further follows unseen.
    void Settle()
    {
        EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 3000));
        QTest::qWait(150);
    }

    void Reduce()
    {
        form.RiduciExecute();
        Settle();
    }

    TFakeTrayHost host;
    TFakeDesktopNotifier notifier{&sound};
    QTemporaryDir folder;
    TMainForm form{platform, folder.filePath(u"tocsinet.ini"_s)};
    TFlightCount flights;
};

struct TReduceCase
{
    const char *name;
    bool trayPresent;
    std::function<void(TMainForm &)> reduce;
    friend void PrintTo(const TReduceCase &c, std::ostream *os) { *os << c.name; }
};

class DesktopReduce : public Desktop, public testing::WithParamInterface<TReduceCase>
{
protected:
    DesktopReduce() : Desktop(GetParam().trayPresent) {}
};

TEST_P(DesktopReduce, HidesAndFliesOnlyWhenThereIsATrayOtherwiseMinimises)
{
    const TReduceCase &c = GetParam();
    c.reduce(form);
    Settle();
    if (c.trayPresent) {
        EXPECT_EQ(flights.Shown, 1);
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(form.isMinimized());
    } else {
        EXPECT_EQ(flights.Shown, 0) << "nothing to fly to";
        EXPECT_TRUE(form.isVisible()) << "the taskbar keeps a way back";
        EXPECT_TRUE(form.isMinimized());
    }
    ASSERT_NE(form.TrayIcon(), nullptr);

    form.EspandiExecute(); // a second start or a notification's click
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}

INSTANTIATE_TEST_SUITE_P(Ways, DesktopReduce,
                         testing::Values(TReduceCase{"tray_command_with_tray", true,
                                                     [](TMainForm &f) { f.Form().TrayIconCommand->trigger(); }},
                                         TReduceCase{"close_with_tray", true, [](TMainForm &f) { f.close(); }},
                                         TReduceCase{"tray_command_without_tray", false,
                                                     [](TMainForm &f) { f.Form().TrayIconCommand->trigger(); }},
                                         TReduceCase{"close_without_tray", false, [](TMainForm &f) { f.close(); }},
                                         TReduceCase{"minimise_request_without_tray", false,
                                                     [](TMainForm &f) { f.setWindowState(Qt::WindowMinimized); }},
                                         TReduceCase{"show_minimized_without_tray", false,
                                                     [](TMainForm &f) { f.showMinimized(); }}),
                         [](const auto &row) { return std::string(row.param.name); });

class DesktopWithoutTray : public Desktop
{
protected:
    DesktopWithoutTray() : Desktop(false) {}
};

TEST_F(DesktopWithoutTray, ExitStillEndsTheProgram)
{
    form.close(); // minimises
    Settle();
    form.ExitCommandClick();
    EXPECT_EQ(form.TrayIcon(), nullptr) << "the close went through";
}

TEST_F(DesktopWithoutTray, TrayArrivingLaterRestoresTheReduceToTheTray)
{
    form.close();
    Settle();
    ASSERT_TRUE(form.isMinimized());
    host.Set(true);
    EXPECT_TRUE(form.isVisible()) << "an arrival moves nothing";
    EXPECT_TRUE(form.TrayIcon()->isVisible());

    form.EspandiExecute();
    Settle();
    flights.Shown = 0;
    Reduce();
    EXPECT_EQ(flights.Shown, 1);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(DesktopWithoutTray, TrayArrivingWhileHiddenLeavesTheWindowHidden)
{
    form.hide();
    host.Set(true);
    QTest::qWait(50);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.TrayIcon()->isVisible());
}

TEST_F(Desktop, TrayLeavingWhileHiddenShowsTheWindowAndLaterReducesMinimise)
{
    Reduce();
    ASSERT_FALSE(form.isVisible());
    host.Set(false);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());

    flights.Shown = 0;
    Reduce();
    EXPECT_EQ(flights.Shown, 0);
    EXPECT_TRUE(form.isMinimized());
    EXPECT_TRUE(form.isVisible());
}

TEST_F(Desktop, TrayLeavingWhileShownOrBeforeTheFirstShowMovesNothing)
{
    host.Set(false);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());

    QTemporaryDir other;
    TFakeTrayHost otherHost(true);
    TMainForm unshown(platform, other.filePath(u"tocsinet.ini"_s));
    unshown.SetDesktop(&otherHost, nullptr);
    otherHost.Set(false);
    EXPECT_FALSE(unshown.isVisible()) << "the first show is the program's to make";
}

TEST_F(Desktop, RingSendsOneNotificationBeforeTheSoundAndItsClickBringsTheWindowBack)
{
    form.AlarmSound = u"/sounds/alarm.wav"_s;
    form.PreAlarm = true;
    form.PreAlarmTimeSec = 5;
    form.Form().AlarmPicker1->setTime(QTime(7, 30, 5));
    form.Form().CBAlarm1->setChecked(true);
    Reduce();

    for (int tick = 0; tick < 60; ++tick) {
        form.MyTimerTimer();
        clock.AdvanceMs(100);
    }
    ASSERT_TRUE(sound.Played.contains(u"/sounds/alarm.wav"_s));
    ASSERT_EQ(notifier.Sent.size(), 1u) << "pre-alarms send none";
    const int preAlarms = int(sound.Played.size()) - 1;
    EXPECT_GT(preAlarms, 0);
    EXPECT_EQ(notifier.Sent[0], (TFakeDesktopNotifier::TSent{u"Tocsinet"_s, u"Alarm #1 07:30:05"_s, preAlarms}))
        << "sent before the alarm sound";

    form.showMinimized();
    notifier.Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}

TEST_F(Desktop, TimerRowNotifiesWithTheTimersLabelAndDuration)
{
    form.UserMode = 1;
    form.SetLabelMode();
    form.Form().AlarmPicker3->setTime(QTime(0, 0, 2));
    form.Form().CBAlarm3->setChecked(true);
    for (int tick = 0; tick < 25; ++tick) {
        form.MyTimerTimer();
        clock.AdvanceMs(100);
    }
    ASSERT_EQ(notifier.Sent.size(), 1u);
    EXPECT_EQ(notifier.Sent[0].Body, u"Timer #3 00:00:02"_s);
}

} // namespace
