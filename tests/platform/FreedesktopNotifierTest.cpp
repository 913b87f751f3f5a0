#include "support/TestSupport.h"

#include "platform/FreedesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>
#include <tuple>

namespace {

// A private session bus (dbus-daemon) with, on request, the stand-in notification service on it.
class FreedesktopNotifierTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile config(m_dir.filePath(u"bus.conf"_s));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                         .arg(m_dir.filePath(u"bus"_s))
                         .toUtf8());
        config.close();
        m_daemon.start(u"dbus-daemon"_s, {u"--config-file="_s + config.fileName(), u"--nofork"_s, u"--nopidfile"_s,
                                          u"--print-address=1"_s});
        ASSERT_TRUE(m_daemon.waitForStarted(5000)) << "dbus-daemon is missing";
        ASSERT_TRUE(m_daemon.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_bus.emplace(QDBusConnection::connectToBus(m_address, m_busName));
        ASSERT_TRUE(m_bus->isConnected()) << m_bus->lastError().message().toStdString();
    }

    void TearDown() override
    {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_busName);
        for (QProcess *p : {&m_service, &m_daemon}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
        }
    }

    void StartService(const QStringList &options = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
        m_service.setProcessEnvironment(env);
        m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_service.start(u"/usr/bin/python3"_s, QStringList{QStringLiteral(FAKE_NOTIFICATIONS), Log()} + options);
        ASSERT_TRUE(m_service.waitForStarted(5000));
        ASSERT_TRUE(m_service.waitForReadyRead(10000)) << "python3-dbus and python3-gi are needed";
        ASSERT_EQ(m_service.readLine().trimmed(), "ready");
    }

    QString Log() const { return m_dir.filePath(u"notifications.jsonl"_s); }

    // The notifications the service has recorded, once `count` of them are there (or after 5 s).
    std::vector<QJsonObject> Received(std::size_t count)
    {
        std::vector<QJsonObject> lines;
        std::ignore = QTest::qWaitFor(
            [&] {
                lines.clear();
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
        return TFreedesktopNotifier(u"Tocsinet"_s, u"tocsinet"_s, icon, *m_bus);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon, m_service;
    QString m_address;
    const QString m_busName = u"tocsinet-notify-bus"_s;

protected:
    std::optional<QDBusConnection> m_bus;
};

TEST_F(FreedesktopNotifierTest, SendsOneUrgentNotificationWithTheTextsIconAndDesktopEntry)
{
    StartService();
    QImage icon(32, 24, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    TFreedesktopNotifier notifier(u"Tocsinet"_s, u"tocsinet"_s, icon, *m_bus);
    notifier.Notify(u"Tocsinet"_s, u"Alarm #1 07:30:00"_s);

    const std::vector<QJsonObject> got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    const QJsonObject &n = got[0];
    EXPECT_EQ(n[u"app_name"].toString(), u"Tocsinet"_s);
    EXPECT_EQ(n[u"summary"].toString(), u"Tocsinet"_s);
    EXPECT_EQ(n[u"body"].toString(), u"Alarm #1 07:30:00"_s);
    EXPECT_EQ(n[u"replaces_id"].toInt(), 0);
    EXPECT_TRUE(n[u"actions"].toVariant().toStringList().contains(u"default"_s));
    const QJsonObject hints = n[u"hints"].toObject();
    EXPECT_EQ(hints[u"desktop-entry"].toString(), u"tocsinet"_s);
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated > 0; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(activated, 1);
}

TEST_F(FreedesktopNotifierTest, NoServiceOrASlowOneCostsTheCallerNothing)
{
    TFreedesktopNotifier notifier = Notifier();
    QElapsedTimer took;
    took.start();
    notifier.Notify(u"Tocsinet"_s, u"Alarm #3 06:00:00"_s); // nobody owns the name
    EXPECT_LT(took.elapsed(), 1000);
    QTest::qWait(200); // the error reply is taken quietly

    StartService({u"--delay"_s, u"3"_s});
    took.restart();
    notifier.Notify(u"Tocsinet"_s, u"Alarm #3 06:00:00"_s);
    EXPECT_LT(took.elapsed(), 1000) << "returns long before the service answers";
    EXPECT_EQ(Received(1).size(), 1u);
}

} // namespace
