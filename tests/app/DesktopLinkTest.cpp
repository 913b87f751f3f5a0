/*
 * Drives a main window through reducing to the notification area and coming back, using a fake
 * tray host, notification service, clock and sound. Desktop shows the window once on a fake clock
 * set just before 07:30. Each test then switches the tray host's presence, triggers reduces, rings
 * or acknowledgements, and checks visibility, minimised state, the tray icon and how many flying
 * strips TFlightCount saw. Settle follows a reduce or expand before the checks, since it waits for
 * any modal widget to go. Parameterised suites repeat the checks across several commands, and
 * across desktops that cannot minimise or cannot place windows.
 */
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
    // Filters the events of every object in the application for the filter's lifetime. Returning
    // false lets each event go on to its target, so counting changes nothing.
    TFlightCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~TFlightCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    int Shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only Show events of a TFlyngForm count, so a test resets Shown to 0 before the reduce it
        // measures.
        if (event->type() == QEvent::Show && qobject_cast<TFlyngForm *>(watched))
            ++Shown;
        return false;
    }
};

// A main window after its first show, on a desktop whose notification area and notification service are fakes.
class Desktop : public testing::Test, protected TFakePlatform
{
protected:
    // The clock starts 50 ms before 07:30:00, so the ring test's row at 07:30:05 is 5.05 s away,
    // inside the 6 s its loop ticks through. The base's services exist before any member is built,
    // so the members can take sound and platform.
    explicit Desktop(bool trayPresent = true) : TFakePlatform(Today + EncodeTime(7, 29, 59, 950)), host(trayPresent)
    {
        form.SetDesktop(&host, &notifier);
        form.show();
        // The first show is awaited here, so every test begins with the window already on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // Waits until every flight has landed, and a little more so that nothing further follows unseen.
    void Settle()
    {
        // Waits up to 3 s for the modal widget to go; the further 150 ms lets anything that
        // follows a landing happen before the checks.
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
    // folder is declared above form, so the settings path is taken from a folder that already
    // exists.
    TMainForm form{platform, folder.filePath(u"tocsinet.ini"_s)};
    // This member is built last but before the constructor body runs, so the filter is in place
    // for the first show. It is destroyed first, while the form still exists.
    TFlightCount flights;
};

struct TReduceCase
{
    const char *name;
    bool trayPresent;
    // Performs the reduce under test on the window.
    std::function<void(TMainForm &)> reduce;
    friend void PrintTo(const TReduceCase &c, std::ostream *os) { *os << c.name; }
};

class DesktopReduce : public Desktop, public testing::WithParamInterface<TReduceCase>
{
protected:
    // GetParam is available in a parameterised fixture's constructor, so the tray's presence is
    // fixed before the window is first shown.
    DesktopReduce() : Desktop(GetParam().trayPresent) {}
};

TEST_P(DesktopReduce, HidesAndFliesOnlyWhenThereIsATrayOtherwiseMinimises)
{
    const TReduceCase &c = GetParam();
    c.reduce(form);
    Settle();
    // With a tray, exactly one strip flies and the window is hidden, not minimised. Without one,
    // nothing flies and the window stays minimised on the taskbar.
    if (c.trayPresent) {
        EXPECT_EQ(flights.Shown, 1);
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(form.isMinimized());
    } else {
        EXPECT_EQ(flights.Shown, 0) << "nothing to fly to";
        EXPECT_TRUE(form.isVisible()) << "the taskbar keeps a way back";
        EXPECT_TRUE(form.isMinimized());
    }
    EXPECT_EQ(form.TrayIcon() != nullptr, c.trayPresent) << "an icon is made only for a notification area";

    form.EspandiExecute(); // a second start or a notification's click
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}

// Six ways to reduce, two with a tray and four without; the last lambda turns each case's name
// member into its test's suffix.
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
    // Strips counted up to here belong to the earlier expand, so the count restarts for the reduce
    // being measured.
    flights.Shown = 0;
    Reduce();
    EXPECT_EQ(flights.Shown, 1);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(DesktopWithoutTray, IconIsMadeWhenTheFirstNotificationAreaArrivesAndNotAfterTheClose)
{
    EXPECT_EQ(form.TrayIcon(), nullptr);
    host.Set(true);
    ASSERT_NE(form.TrayIcon(), nullptr);
    EXPECT_TRUE(form.TrayIcon()->isVisible());
    EXPECT_EQ(form.TrayIcon()->toolTip(), u"Tocsinet"_s);
    host.Set(false); // the panel restarts
    host.Set(true);
    ASSERT_NE(form.TrayIcon(), nullptr);
    EXPECT_TRUE(form.TrayIcon()->isVisible());

    form.ExitCommandClick();
    host.Set(false);
    host.Set(true);
    EXPECT_EQ(form.TrayIcon(), nullptr) << "closed for good";
}

TEST_F(DesktopWithoutTray, TrayArrivingWhileHiddenLeavesTheWindowHidden)
{
    form.hide();
    host.Set(true);
    // A short wait lets any queued reaction to the tray's arrival run before the window is
    // checked.
    QTest::qWait(50);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.TrayIcon()->isVisible());
}

TEST_F(Desktop, TrayLeavingWhileHiddenShowsTheWindowAndLaterReducesMinimise)
{
    Reduce();
    ASSERT_FALSE(form.isVisible());
    // The tray leaves while the window is hidden, and the window must come back shown and not
    // minimised.
    host.Set(false);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());

    flights.Shown = 0;
    // With the tray gone, the same reduce minimises the window and flies nothing.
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

    // A second window that is never shown, on its own tray host, with no notifier given.
    QTemporaryDir other;
    TFakeTrayHost otherHost(true);
    TMainForm unshown(platform, other.filePath(u"tocsinet.ini"_s));
    unshown.SetDesktop(&otherHost, nullptr);
    otherHost.Set(false);
    EXPECT_FALSE(unshown.isVisible()) << "the first show is the program's to make";
}

TEST_F(Desktop, RingSendsOneNotificationBeforeTheSoundAndItsClickBringsTheWindowBack)
{
    // Row 1 rings at 07:30:05 with 5 s of pre-alarm; 60 ticks of 100 ms move the clock 6 s, past
    // the ring.
    form.AlarmSound = u"/sounds/alarm.wav"_s;
    form.PreAlarm = true;
    form.PreAlarmTimeSec = 5;
    form.Form().AlarmPicker1->setTime(QTime(7, 30, 5));
    form.Form().CBAlarm1->setChecked(true);
    Reduce();

    for (int tick = 0; tick < 60; ++tick) {
        // Each pass ticks first and then moves the clock, so the first tick sees the start time.
        form.MyTimerTimer();
        clock.AdvanceMs(100);
    }
    ASSERT_TRUE(sound.Played.contains(u"/sounds/alarm.wav"_s));
    ASSERT_EQ(notifier.Sent.size(), 1u) << "pre-alarms send none";
    // Every sound except the alarm itself is a pre-alarm.
    const int preAlarms = int(sound.Played.size()) - 1;
    EXPECT_GT(preAlarms, 0);
    // The last field is compared with the number of pre-alarms, so the notification must have been
    // recorded after all of them and before the alarm's own sound.
    EXPECT_EQ(notifier.Sent[0], (TFakeDesktopNotifier::TSent{u"Tocsinet"_s, u"Alarm #1 07:30:05"_s, preAlarms}))
        << "sent before the alarm sound";

    // The reduce left the window hidden; showing it minimised first means the click has to both
    // show and restore it.
    form.showMinimized();
    notifier.Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}

QTime WholeSeconds(const QTime &t)
{
    // Drops the milliseconds, so a time built from the fake clock lands on a whole second.
    return QTime(t.hour(), t.minute(), t.second());
}

// Arms row 1 for the next second and ticks until it rings; `whilePlaying` runs during its 2 s sound.
void Ring(TFakePlatform &p, TMainForm &form, std::function<void()> whilePlaying = {})
{
    form.AlarmSound = u"/sounds/alarm.wav"_s;
    p.sound.LengthMs[form.AlarmSound] = 2000;
    // Now plus 1 s with the milliseconds dropped falls due at most 1 s ahead, well within the 2.5
    // s that 25 ticks of 100 ms cover.
    form.Form().AlarmPicker1->setTime(WholeSeconds(ToQTime(p.clock.Now() + EncodeTime(0, 0, 1))));
    form.Form().CBAlarm1->setChecked(true);
    // The hook is always installed and calls whilePlaying only when one was given. It is cleared
    // after the loop so that no later sound calls a lambda holding the caller's locals.
    p.sound.WhilePlaying = [whilePlaying](const QString &) {
        if (whilePlaying)
            whilePlaying();
    };
    const qsizetype before = p.sound.Played.size();
    // The loop stops at the first new sound, so the tick that rings is the last one made.
    for (int tick = 0; tick < 25 && p.sound.Played.size() == before; ++tick) {
        p.clock.AdvanceMs(100);
        form.MyTimerTimer();
    }
    p.sound.WhilePlaying = nullptr;
    EXPECT_EQ(p.sound.Played.size(), before + 1) << "the row rang";
}

// What the user does on a desktop whose notification service is the fixture's fake.
using TUserAct = std::function<void(TMainForm &, TFakeDesktopNotifier &)>;

struct TAckCase
{
    const char *name;
    bool duringSound;
    TUserAct act;
    bool stopsSound;
    friend void PrintTo(const TAckCase &c, std::ostream *os) { *os << c.name; }
};

class DesktopAcknowledge : public Desktop, public testing::WithParamInterface<TAckCase>
{
};

TEST_P(DesktopAcknowledge, RingNotificationIsWithdrawnOnceTheUserSeesToTheRing)
{
    const TAckCase &c = GetParam();
    // When duringSound is set, the act runs from inside the fake's play hook, that is, while the 2
    // s alarm sound lasts.
    Ring(*this, form, [&] {
        if (c.duringSound)
            c.act(form, notifier);
    });
    ASSERT_EQ(notifier.Sent.size(), 1u);
    if (!c.duringSound) {
        EXPECT_EQ(notifier.Withdrawals, 0) << "a ring alone leaves its notification";
        c.act(form, notifier);
        Settle();
    }
    EXPECT_GE(notifier.Withdrawals, 1);
    // Only the two acts made during the sound stop it, and each stops it exactly once.
    EXPECT_EQ(sound.Stops, c.stopsSound ? 1 : 0);
}

// Two acts happen during the sound and stop it; three happen after it and leave the sound alone.
INSTANTIATE_TEST_SUITE_P(
    Ways, DesktopAcknowledge,
    testing::Values(TAckCase{"notification_stop", true, [](TMainForm &, TFakeDesktopNotifier &n) { n.ClickStop(); },
                             true},
                    TAckCase{"escape", true,
                             [](TMainForm &f, TFakeDesktopNotifier &) { QTest::keyClick(&f, Qt::Key_Escape); }, true},
                    TAckCase{"notification_click", false,
                             [](TMainForm &, TFakeDesktopNotifier &n) {
                                 n.Click("token-7");
                                 EXPECT_EQ(n.Token, QByteArray()) << "the click's token goes to the activation";
                             },
                             false},
                    TAckCase{"second_start", false,
                             [](TMainForm &f, TFakeDesktopNotifier &) { f.WMTrayNotify(0, WM_LBUTTONUP); }, false},
                    TAckCase{"exit", false, [](TMainForm &f, TFakeDesktopNotifier &) { f.ExitCommandClick(); }, false}),
    [](const auto &row) { return std::string(row.param.name); });

struct TWayBack
{
    const char *name;
    std::function<void(TFakePlatform &, TMainForm &, TFakeDesktopNotifier &)> bringBack;
    friend void PrintTo(const TWayBack &c, std::ostream *os) { *os << c.name; }
};

// Where a minimised window could never be brought back by the program (Wayland), a reduce with no notification
// area hides the window, and each way back shows it anew.
class DesktopWithoutMinimise : public Desktop, public testing::WithParamInterface<TWayBack>
{
protected:
    // SetDesktop is called again after the base constructor's first show, this time with false as
    // its third argument.
    DesktopWithoutMinimise() : Desktop(false) { form.SetDesktop(&host, &notifier, false); }
};

TEST_P(DesktopWithoutMinimise, ReduceHidesAndEveryWayBackShowsTheWindow)
{
    // Both reduces run in turn on the same window, so each way back must work twice, and the strip
    // count is reset on each pass.
    const std::function<void()> reduces[] = {[&] { form.close(); }, [&] { form.Form().TrayIconCommand->trigger(); }};
    for (const auto &reduce : reduces) {
        flights.Shown = 0;
        reduce();
        Settle();
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(form.isMinimized());
        EXPECT_EQ(flights.Shown, 0) << "nothing to fly to";
        GetParam().bringBack(*this, form, notifier);
        Settle();
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.isMinimized());
    }
}

// Three ways back: a second start, a click on the notification, and a ring, which Ring brings
// about by arming row 1.
INSTANTIATE_TEST_SUITE_P(
    WaysBack, DesktopWithoutMinimise,
    testing::Values(TWayBack{"second_start", [](TFakePlatform &, TMainForm &f,
                                                TFakeDesktopNotifier &) { f.WMTrayNotify(0, WM_LBUTTONUP); }},
                    TWayBack{"notification_click",
                             [](TFakePlatform &, TMainForm &, TFakeDesktopNotifier &n) { n.Click(); }},
                    TWayBack{"ring", [](TFakePlatform &p, TMainForm &f, TFakeDesktopNotifier &) { Ring(p, f); }}),
    [](const auto &row) { return std::string(row.param.name); });

// Where the program cannot place its windows (Wayland), a reduce to the tray and the way back only hide and show:
// a strip that cannot fly would hold the program in forced repaints, and has crashed it there.
class DesktopWithoutPlacing : public Desktop
{
protected:
    // Desktop's default keeps the tray present, and this call passes false as both the third and
    // the fourth argument.
    DesktopWithoutPlacing() { form.SetDesktop(&host, &notifier, false, false); }
};

TEST_F(DesktopWithoutPlacing, ReduceAndExpandShowNoStrip)
{
    form.close();
    // This is checked before Settle, so the hide must already have happened inside the close call.
    EXPECT_FALSE(form.isVisible()) << "hidden at once, with nothing in flight";
    Settle();
    EXPECT_FALSE(form.isMinimized());
    form.WMTrayNotify(0, WM_LBUTTONUP); // a second start
    EXPECT_TRUE(form.isVisible()) << "shown at once, with nothing in flight";
    Settle();
    EXPECT_EQ(flights.Shown, 0);
    EXPECT_NE(form.TrayIcon(), nullptr) << "the tray is still used";
}

TEST_F(Desktop, TimerRowNotifiesWithTheTimersLabelAndDuration)
{
    // UserMode 1 followed by SetLabelMode turns the rows into timers. Row 3's 2 s is then a
    // count-down from the start time, and it rings within the 2.5 s that 25 ticks cover.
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

// Started at login: the first show's work is done, the window stays off the screen in the notification area, or is
// minimised to the taskbar where there is none.
TEST(StartReduced, KeepsTheWindowInTheTrayOrMinimisedWhereThereIsNone)
{
    // Each pass builds its own fake platform, tray host and folder, so the two cases share
    // nothing.
    for (const bool trayPresent : {true, false}) {
        TFakePlatform fake(Today + EncodeTime(7, 0, 0));
        TFakeTrayHost host(trayPresent);
        QTemporaryDir folder;
        TMainForm form(fake.platform, folder.filePath(u"tocsinet.ini"_s));
        form.SetDesktop(&host, nullptr);
        form.StartReduced();
        QTest::qWait(150); // as long as the window manager has to answer a minimise
        EXPECT_FALSE(form.FirstShow) << "settings read and ticks started, tray " << trayPresent;
        EXPECT_NE(form.IniFile, nullptr) << trayPresent;
        if (trayPresent) {
            EXPECT_FALSE(form.isVisible());
            EXPECT_NE(form.TrayIcon(), nullptr);
        } else {
            EXPECT_TRUE(form.isMinimized()) << "visible " << form.isVisible() << " state " << int(form.windowState());
        }
    }
}

} // namespace
