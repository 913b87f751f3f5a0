/*
 * Tests the main window's tray behaviour on a fake platform. This covers the tray icon's lifetime,
 * reducing to the tray with a flying strip, expanding again on tray messages and clicks, and how
 * alarms interact with the tray. Two event filters watch this. TFlightLog records the show and
 * hide of every TFlyngForm across the application, and TTrayMessages swallows the tray notify
 * events that reach the window. The Tray fixture shows the window once before each test, on a fake
 * clock standing 50 ms before 07:00.
 */
#include "support/TestSupport.h"

#include "app/AppIcon.h"
#include "app/Flyng.h"
#include "app/Main.h"
#include "ui_Main.h"

#include "platform/Platform.h"
#include "support/FakePlatform.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <map>
#include <vector>

namespace {

// Watches every flying strip of the program: its direction, where it started, whether the main window was
// visible when it appeared, and the order in which strips appeared and closed.
class TFlightLog : public QObject
{
public:
    struct TFlight
    {
        bool Expand;
        QRect Start;
        bool MainVisible;
    };

    // Installed on the application rather than on one object, so it also sees strips that are
    // created after the log.
    explicit TFlightLog(const QWidget &main) : m_main(main) { QCoreApplication::instance()->installEventFilter(this); }
    ~TFlightLog() override { QCoreApplication::instance()->removeEventFilter(this); }

    std::vector<TFlight> Flights;
    QStringList Order; // "1 shown", "2 shown", "1 closed", ...

    // Each flight adds one shown entry and later one closed entry, so no strip is open when there
    // are twice as many entries as flights. For example, two flights and four entries.
    bool AllClosed() const { return Order.count() == 2 * int(Flights.size()); }

protected:
    // Returns false in every case, so the strips and the window behave exactly as they would
    // without the log.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *flight = qobject_cast<TFlyngForm *>(watched);
        if (!flight || (event->type() != QEvent::Show && event->type() != QEvent::Hide))
            return false;
        if (event->type() == QEvent::Show) {
            // Whether the main window is visible when a strip appears tells the tests apart:
            // hidden before a reduce flight, shown only after an expand flight.
            Flights.push_back({flight->Expand, flight->geometry(), m_main.isVisible()});
            // Strips are numbered from 1 in the order they appear, so a hide can name which strip
            // closed even when flights are nested.
            m_number[flight] = int(Flights.size());
            Order << QString::number(Flights.size()) + u" shown"_s;
        } else {
            Order << QString::number(m_number[flight]) + u" closed"_s;
        }
        return false;
    }

private:
    const QWidget &m_main;
    // Keyed by the strip's address, so the number given at show time is still there when the hide
    // arrives.
    std::map<const QObject *, int> m_number;
};

// Takes the tray messages that reach the window, so that a test sees them without any flight.
class TTrayMessages : public QObject
{
public:
    explicit TTrayMessages(QObject &window) { window.installEventFilter(this); }
    std::vector<std::pair<int, int>> Received; // wParam, lParam

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only the window's tray notify events are taken. Every other event passes on.
        if (event->type() != QEvent::Type(WM_TRAYNOTIFY))
            return false;
        const auto *notify = static_cast<TTrayNotifyEvent *>(event);
        Received.emplace_back(notify->WParam, notify->LParam);
        // Returning true consumes the event, so the window never acts on it and no flight starts.
        return true;
    }
};

const TDateTime Today = EncodeDate(2026, 12, 11);

// A main window after its first show: icon added, settings read from an empty folder, MyTimer running on a clock
// that stands still.
class Tray : public testing::Test, protected TFakePlatform
{
protected:
    // 06:59:59.950 lets the alarm tests cross 07:00:00 by moving the clock 100 ms.
    Tray() : TFakePlatform(Today + EncodeTime(6, 59, 59, 950))
    {
        // The tray icon is made on this first show. A window that is never shown has none.
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // Clears the log after reducing, so a test sees only the flights that come later.
    void Reduce()
    {
        form.RiduciExecute();
        log.Flights.clear();
        log.Order.clear();
    }

    bool WaitFor(const std::function<bool()> &done) { return QTest::qWaitFor(done, 3000); }

    // Emits the icon's activated signal directly, as the platform does for a click on the icon.
    void Click(QSystemTrayIcon::ActivationReason reason) { Q_EMIT form.TrayIcon()->activated(reason); }

    QTemporaryDir folder;
    // Declared after folder because it is built from the folder's path. log comes after it because
    // it holds a reference to form.
    TMainForm form{platform, folder.filePath(u"tocsinet.ini"_s)};
    TFlightLog log{form};
};

TEST_F(Tray, IconWithTipAndPictureStaysFromFirstShowUntilTheClose)
{
    QTemporaryDir other;
    // Built but never shown, so it must have no icon.
    TMainForm unshown(platform, other.filePath(u"tocsinet.ini"_s));
    EXPECT_EQ(unshown.TrayIcon(), nullptr);

    ASSERT_NE(form.TrayIcon(), nullptr);
    EXPECT_TRUE(form.TrayIcon()->isVisible());
    EXPECT_EQ(form.TrayIcon()->toolTip(), u"Tocsinet"_s);
    EXPECT_EQ(form.TrayIcon()->icon().pixmap(32, 32).toImage(), DrawAppIcon(32).toImage());
    EXPECT_TRUE(form.TrayIcon()->contextMenu() == nullptr) << "no icon menu";

    Reduce();
    ASSERT_NE(form.TrayIcon(), nullptr);
    EXPECT_TRUE(form.TrayIcon()->isVisible());

    form.EspandiExecute();
    // Expanded first, then closed through the exit command. The icon is gone after that.
    form.ExitCommandClick();
    EXPECT_EQ(form.TrayIcon(), nullptr);
}

struct TReduceCase
{
    const char *name;
    std::function<void(TMainForm &)> reduce;
    friend void PrintTo(const TReduceCase &c, std::ostream *os) { *os << c.name; }
};

class TrayReduce : public Tray, public testing::WithParamInterface<TReduceCase>
{
};

TEST_P(TrayReduce, HidesThenFliesToTheTrayLeavingNoMinimisedWindow)
{
    // Captured before reducing, because the strip starts over the window's frame with the strip's
    // height.
    const QRect frame = form.frameGeometry();
    GetParam().reduce(form);
    ASSERT_TRUE(WaitFor([&] { return log.Flights.size() == 1 && log.AllClosed(); }));
    // The extra wait makes sure no second flight follows the first.
    QTest::qWait(150); // nothing more follows
    ASSERT_EQ(log.Flights.size(), 1u);
    EXPECT_FALSE(log.Flights[0].Expand);
    EXPECT_FALSE(log.Flights[0].MainVisible) << "hidden before the flight";
    EXPECT_EQ(log.Flights[0].Start, QRect(frame.x(), frame.y(), frame.width(), TFlyngForm::StripHeight));
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.isMinimized()) << "a minimised window would keep its taskbar entry";
    EXPECT_TRUE(form.TrayIcon()->isVisible());

    form.EspandiExecute();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}

// Every way of asking for a minimise or close hides the window and flies to the tray, instead of
// leaving a minimised window.
INSTANTIATE_TEST_SUITE_P(
    Ways, TrayReduce,
    testing::Values(TReduceCase{"riduci", [](TMainForm &f) { f.Form().Riduci->trigger(); }},
                    TReduceCase{"tray_icon_command", [](TMainForm &f) { f.Form().TrayIconCommand->trigger(); }},
                    TReduceCase{"minimise_request", [](TMainForm &f) { f.setWindowState(Qt::WindowMinimized); }},
                    TReduceCase{"show_minimized", [](TMainForm &f) { f.showMinimized(); }},
                    TReduceCase{"close_while_visible", [](TMainForm &f) { f.close(); }}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(Tray, OtherSystemCommandsAreNotTaken)
{
    // Returning false leaves these system commands to the window's default handling, and no flight
    // starts.
    EXPECT_FALSE(form.WMSysCommand(61728)); // SC_RESTORE
    EXPECT_FALSE(form.WMSysCommand(61488)); // SC_MAXIMIZE
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(log.Flights.empty());
}

struct TNotifyCase
{
    const char *name;
    int wParam, lParam;
    bool expands;
    friend void PrintTo(const TNotifyCase &c, std::ostream *os) { *os << c.name; }
};

class TrayNotify : public Tray, public testing::WithParamInterface<TNotifyCase>
{
};

TEST_P(TrayNotify, ButtonReleaseExpandsTheHiddenWindowToTheFront)
{
    const TNotifyCase &c = GetParam();
    Reduce();
    // Posted rather than sent, so the window handles it in the event loop.
    QCoreApplication::postEvent(&form, new TTrayNotifyEvent(c.wParam, c.lParam));
    if (c.expands) {
        ASSERT_TRUE(WaitFor([&] { return form.isVisible(); }));
        ASSERT_EQ(log.Flights.size(), 1u);
        EXPECT_TRUE(log.Flights[0].Expand);
        // The main window is still hidden when the strip appears, because it is shown only after
        // the flight.
        EXPECT_FALSE(log.Flights[0].MainVisible) << "shown after the flight";
        EXPECT_TRUE(log.AllClosed());
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    } else {
        // Waits long enough for a flight to start if one were going to.
        QTest::qWait(250);
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(log.Flights.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, TrayNotify,
    testing::Values(TNotifyCase{"left_release", 1006, 514, true}, TNotifyCase{"right_release", 1006, 517, true},
                    TNotifyCase{"second_start_wake_up", 0, 514, true}, TNotifyCase{"left_press", 1006, 513, false},
                    TNotifyCase{"right_press", 1006, 516, false}, TNotifyCase{"middle_release", 1006, 520, false},
                    TNotifyCase{"mouse_move", 1006, 512, false}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(Tray, ExpandWhileShownStillFliesAndComesToTheFront)
{
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Even an already visible window flies and is brought in front of the other active window.
    form.EspandiExecute();
    ASSERT_EQ(log.Flights.size(), 1u);
    EXPECT_TRUE(log.Flights[0].Expand);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
}

struct TClickCase
{
    const char *name;
    QSystemTrayIcon::ActivationReason reason;
    std::vector<std::pair<int, int>> messages;
    friend void PrintTo(const TClickCase &c, std::ostream *os) { *os << c.name; }
};

class TrayClick : public Tray, public testing::WithParamInterface<TClickCase>
{
};

TEST_P(TrayClick, ReachesTheWindowAsOneButtonRelease)
{
    TTrayMessages messages(form);
    Click(GetParam().reason);
    // The window's message is posted, so it is delivered here before it is checked.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(messages.Received, GetParam().messages);
}

// Each reason becomes exactly one button-release message, and Unknown becomes none. The second
// click of a double click acts as one more left release.
INSTANTIATE_TEST_SUITE_P(
    Reasons, TrayClick,
    testing::Values(TClickCase{"left_click", QSystemTrayIcon::Trigger, {{1006, 514}}},
                    TClickCase{"second_click_of_a_double_click", QSystemTrayIcon::DoubleClick, {{1006, 514}}},
                    TClickCase{"right_click", QSystemTrayIcon::Context, {{1006, 517}}},
                    TClickCase{"middle_click", QSystemTrayIcon::MiddleClick, {{1006, 520}}},
                    TClickCase{"unknown", QSystemTrayIcon::Unknown, {}}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(Tray, PressingAButtonAloneDoesNothingUntilItIsReleased)
{
    TTrayMessages messages(form);
    QWidget icon; // stands in for the icon's own window, which the notification area holds
    icon.resize(22, 22);
    icon.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&icon));

    // While a button is held on another window, the click's message waits until that button is
    // released.
    QTest::mousePress(icon.windowHandle(), Qt::LeftButton);
    Click(QSystemTrayIcon::Trigger);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(messages.Received.empty());
    QTest::mouseRelease(icon.windowHandle(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(messages.Received, (std::vector<std::pair<int, int>>{{1006, 514}}));

    QTest::mousePress(icon.windowHandle(), Qt::RightButton);
    Click(QSystemTrayIcon::Context);
    QCoreApplication::sendPostedEvents();
    // The right-click's message is still held while the right button is down.
    EXPECT_EQ(messages.Received.size(), 1u);
    QTest::mouseRelease(icon.windowHandle(), Qt::RightButton);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(messages.Received.back(), std::make_pair(1006, 517));
}

TEST_F(Tray, DoubleClickPlaysTwoNestedExpandFlightsAndEndsShown)
{
    Reduce();
    // Reduced first, so both clicks ask to expand a hidden window.
    Click(QSystemTrayIcon::Trigger);
    // The second click arrives while the first strip waits for its tick.
    QTimer::singleShot(30, &form, [this] { Click(QSystemTrayIcon::DoubleClick); });
    ASSERT_TRUE(WaitFor([&] { return log.Flights.size() == 2 && log.AllClosed(); }));
    EXPECT_TRUE(log.Flights[0].Expand);
    EXPECT_TRUE(log.Flights[1].Expand);
    // The second strip appears before the first closes.
    EXPECT_EQ(log.Order.mid(0, 2), (QStringList{u"1 shown"_s, u"2 shown"_s})) << "the second flight is nested";
    EXPECT_TRUE(form.isVisible());
    // No third flight follows, and the window ends up shown.
    QTest::qWait(150);
    EXPECT_EQ(log.Flights.size(), 2u);
}

TEST_F(Tray, ClickOnTheIconStopsARingingAlarm)
{
    form.Form().AlarmPicker1->setTime(QTime(7, 0, 0));
    form.Form().CBAlarm1->setChecked(true);
    // Moves the fake clock from 06:59:59.950 past 07:00:00, so the next timer tick rings alarm 1.
    clock.AdvanceMs(100);
    // Runs while the alarm sound plays. A click on the icon then must stop the sound.
    sound.WhilePlaying = [&](const QString &) {
        Click(QSystemTrayIcon::Trigger);
        EXPECT_TRUE(WaitFor([&] { return !sound.Playing(); }));
    };
    form.MyTimerTimer();
    EXPECT_EQ(sound.Played.size(), 1);
    EXPECT_EQ(sound.Stops, 1);
    // A rung alarm's box is unticked, and the window ends up visible.
    EXPECT_FALSE(form.Form().CBAlarm1->isChecked());
    EXPECT_TRUE(form.isVisible());
}

TEST_F(Tray, AlarmShowsTheHiddenWindowWithoutAFlight)
{
    Reduce();
    form.Form().AlarmPicker1->setTime(QTime(7, 0, 0));
    form.Form().CBAlarm1->setChecked(true);
    clock.AdvanceMs(100);
    // A ring shows the reduced window directly, without a flying strip.
    form.MyTimerTimer();
    EXPECT_EQ(sound.Played.size(), 1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(log.Flights.empty());
}

} // namespace
