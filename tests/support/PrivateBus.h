#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A message bus of the test's own: a dbus-daemon listening on a socket in a temporary folder, and a connection to
// it under connectionName. Stand-in services are started by the test with Address(); the daemon goes with the object.
class TPrivateBus
{
public:
    explicit TPrivateBus(QString connectionName) : m_name(std::move(connectionName)) {}
    TPrivateBus(const TPrivateBus &) = delete;
    TPrivateBus &operator=(const TPrivateBus &) = delete;

    ~TPrivateBus()
    {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_name);
        Stop(m_daemon);
    }

    // Starts the daemon and connects to it: the empty text, or what went wrong.
    QString Start()
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return config.errorString();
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
                         .arg(m_dir.filePath(QStringLiteral("bus")))
                         .toUtf8());
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                       QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                                       QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return QStringLiteral("dbus-daemon is missing");
        if (!m_daemon.waitForReadyRead(5000))
            return QStringLiteral("dbus-daemon gave no address");
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_bus.emplace(QDBusConnection::connectToBus(m_address, m_name));
        return m_bus->isConnected() ? QString() : m_bus->lastError().message();
    }

    QDBusConnection &Bus() { return *m_bus; }
    const QString &Address() const { return m_address; }
    // A file in the bus's temporary folder, for what the test and its services share.
    QString FilePath(const QString &name) const { return m_dir.filePath(name); }

    // Ends a process the test started: politely first.
    static void Stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

private:
    QString m_name;
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    std::optional<QDBusConnection> m_bus;
};
