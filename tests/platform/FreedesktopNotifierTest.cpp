/*
 * Checks the desktop notification sender against a Python notification service running on a
 * private session bus. SetUp starts the bus. StartService launches the script with the bus address
 * in its environment, a log path and options, and waits for its ready line. Received and Closed
 * poll the JSON lines the script writes for each notification it receives and each one it is asked
 * to close. Notifier builds a sender on that bus with a fixed application name, desktop entry and
 * optional icon.
 */
#include "support/TestSupport.h"

#include "platform/FreedesktopNotifier.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <tuple>

namespace {

// A private session bus (dbus-daemon) with, on request, the stand-in notification service on it.
class FreedesktopNotifierTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_bus.Start(), QString());
    }

    void TearDown() override
    {
        TPrivateBus::Stop(m_service);
    }

    void StartService(const QStringList &options = {})
    {
        // The script finds the private bus through DBUS_SESSION_BUS_ADDRESS, as a session client
        // does; the rest of the environment is kept so python3 runs normally.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_bus.Address());
        m_service.setProcessEnvironment(env);
        m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_service.start(u"/usr/bin/python3"_s, QStringList{QStringLiteral(FAKE_NOTIFICATIONS), Log()} + options);
        ASSERT_TRUE(m_service.waitForStarted(5000));
        ASSERT_TRUE(m_service.waitForReadyRead(10000)) << "python3-dbus and python3-gi are needed";
        ASSERT_EQ(m_service.readLine().trimmed(), "ready");
    }

    QString Log() const { return m_bus.FilePath(u"notifications.jsonl"_s); }

    // The identifiers the service was asked to close, once `count` of them are there (or after 5 s).
    std::vector<int> Closed(std::size_t count)
    {
        std::vector<int> ids;
        // The result is ignored: on time-out the ids read so far are returned, and the caller's
        // count check fails instead.
        std::ignore = QTest::qWaitFor(
            [&] {
                // The whole file is reread on each poll, so the list is cleared first to avoid
                // counting lines twice.
                ids.clear();
                // Each line of the .closed file is a JSON object whose id field names one closed
                // notification.
                QFile log(Log() + u".closed"_s);
                if (log.open(QIODevice::ReadOnly)) {
                    while (!log.atEnd())
                        ids.push_back(QJsonDocument::fromJson(log.readLine()).object()[u"id"].toInt());
                }
                return ids.size() >= count;
            },
            5000);
        return ids;
    }

    // The notifications the service has recorded, once `count` of them are there (or after 5 s).
    std::vector<QJsonObject> Received(std::size_t count)
    {
        std::vector<QJsonObject> lines;
        std::ignore = QTest::qWaitFor(
            [&] {
                lines.clear();
                // A log that does not exist yet fails to open and counts as no lines.
                QFile log(Log());
                if (log.open(QIODevice::ReadOnly)) {
                    while (!log.atEnd())
                        lines.push_back(QJsonDocument::fromJson(log.readLine()).object());
                }
                return lines.size() >= count;
            },
            5000);
        return lines;
    }

    TFreedesktopNotifier Notifier(const QImage &icon = {})
    {
        return TFreedesktopNotifier(u"Tocsinet"_s, u"tocsinet"_s, icon, m_bus.Bus());
    }

private:
    QProcess m_service;

protected:
    TPrivateBus m_bus{u"tocsinet-notify-bus"_s};
};

TEST_F(FreedesktopNotifierTest, SendsOneUrgentNotificationWithTheTextsIconAndDesktopEntry)
{
    StartService();
    // 32 by 24 ARGB pixels, so the image data must be 32 * 24 * 4 bytes in four channels.
    QImage icon(32, 24, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    TFreedesktopNotifier notifier(u"Tocsinet"_s, u"tocsinet"_s, icon, m_bus.Bus());
    notifier.Notify(u"Tocsinet"_s, u"Alarm #1 07:30:00"_s);

    const std::vector<QJsonObject> got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    const QJsonObject &n = got[0];
    EXPECT_EQ(n[u"app_name"].toString(), u"Tocsinet"_s);
    EXPECT_EQ(n[u"summary"].toString(), u"Tocsinet"_s);
    EXPECT_EQ(n[u"body"].toString(), u"Alarm #1 07:30:00"_s);
    // 0 asks for a new notification rather than replacing an earlier one.
    EXPECT_EQ(n[u"replaces_id"].toInt(), 0);
    EXPECT_TRUE(n[u"actions"].toVariant().toStringList().contains(u"default"_s));
    const QJsonObject hints = n[u"hints"].toObject();
    EXPECT_EQ(hints[u"desktop-entry"].toString(), u"tocsinet"_s);
    // Urgency 2 is critical in the notification spec and must travel as a D-Bus byte.
    EXPECT_EQ(hints[u"urgency"].toInt(), 2);
    EXPECT_EQ(n[u"hint_types"].toObject()[u"urgency"].toString(), u"Byte"_s);
    const QJsonObject image = hints[u"image-data"].toObject();
    EXPECT_EQ(image[u"width"].toInt(), 32);
    EXPECT_EQ(image[u"height"].toInt(), 24);
    EXPECT_EQ(image[u"bytes"].toInt(), 32 * 24 * 4);
    EXPECT_EQ(image[u"channels"].toInt(), 4);
}

TEST_F(FreedesktopNotifierTest, OnlyTheDefaultActionOfItsOwnNotificationActivates)
{
    StartService({u"--click"_s}); // invokes an unknown id, another action, then the default action
    TFreedesktopNotifier notifier = Notifier();
    int activated = 0;
    notifier.OnActivated = [&] { ++activated; };
    notifier.Notify(u"Tocsinet"_s, u"Timer #2 00:10:00"_s);
    // After the first activation the test waits another 300 ms, so a wrongly counted click from
    // the unknown id or the other action would show.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated > 0; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(activated, 1);
}

TEST_F(FreedesktopNotifierTest, StopActionAndTheTokenOfTheDefaultAction)
{
    StartService({u"--click"_s, u"--stop"_s, u"--token"_s});
    TFreedesktopNotifier notifier = Notifier();
    int stops = 0;
    QList<QByteArray> tokens;
    notifier.OnStop = [&] { ++stops; };
    // The token is taken inside the activation callback, right after the default action's token
    // has arrived.
    notifier.OnActivated = [&] { tokens << notifier.TakeActivationToken(); };
    notifier.Notify(u"Tocsinet"_s, u"Alarm #1 07:30:00"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tokens.isEmpty(); }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(tokens, QList<QByteArray>{"token-1"});
    EXPECT_EQ(notifier.TakeActivationToken(), QByteArray()) << "a token serves one activation";
    const QStringList actions = Received(1).at(0)[u"actions"].toVariant().toStringList();
    // The flat actions list holds both the key and the label of the stop action.
    EXPECT_TRUE(actions.contains(u"stop"_s) && actions.contains(u"Stop"_s)) << actions.join(u',').toStdString();
}

TEST_F(FreedesktopNotifierTest, WithdrawClosesWhatWasSentAndWhatIsStillOnItsWay)
{
    // The service answers each request with its id only after 0.5 s.
    StartService({u"--delay"_s, u"0.5"_s});
    TFreedesktopNotifier notifier = Notifier();
    notifier.Notify(u"Tocsinet"_s, u"Alarm #1 07:30:00"_s);
    QTest::qWait(1500); // the first answer is in
    notifier.Notify(u"Tocsinet"_s, u"Alarm #2 07:31:00"_s);
    notifier.Withdraw(); // before the second answer
    // Ids 1 and 2 are the shown notification and the one whose id was still unknown when Withdraw
    // ran; the closing order may vary, hence the sort.
    std::vector<int> closed = Closed(2);
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<int>{1, 2}));

    // A second Withdraw with nothing left open must not close anything again.
    notifier.Withdraw();
    QTest::qWait(300);
    EXPECT_EQ(Closed(2).size(), 2u) << "each notification is closed once";
}

TEST_F(FreedesktopNotifierTest, NoServiceOrASlowOneCostsTheCallerNothing)
{
    TFreedesktopNotifier notifier = Notifier();
    QElapsedTimer took;
    took.start();
    notifier.Notify(u"Tocsinet"_s, u"Alarm #3 06:00:00"_s); // nobody owns the name
    EXPECT_LT(took.elapsed(), 1000);
    QTest::qWait(200); // the error reply is taken quietly

    // Now the service exists but answers only after 3 s.
    StartService({u"--delay"_s, u"3"_s});
    took.restart();
    notifier.Notify(u"Tocsinet"_s, u"Alarm #3 06:00:00"_s);
    EXPECT_LT(took.elapsed(), 1000) << "returns long before the service answers";
    // The notification still arrives although Notify returned at once.
    EXPECT_EQ(Received(1).size(), 1u);
}

} // namespace
