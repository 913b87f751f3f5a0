#pragma once

#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>

#include <deque>

// Desktop notifications through the org.freedesktop.Notifications service on the session bus. Every call is
// asynchronous: Notify and Withdraw never wait for the bus or the service.
class TFreedesktopNotifier final : public QObject, public IDesktopNotifier
{
    Q_OBJECT
public:
    // appName: the sender shown by the desktop; desktopEntry: the application's desktop file name without
    // ".desktop"; icon: the application icon, sent as the notification's image.
    TFreedesktopNotifier(const QString &appName, const QString &desktopEntry, const QImage &icon,
                         const QDBusConnection &bus = QDBusConnection::sessionBus());
    ~TFreedesktopNotifier() override;

    void Notify(const QString &summary, const QString &body) override;
    void Withdraw() override;
    QByteArray TakeActivationToken() override;

private Q_SLOTS:
    void ActionInvoked(uint id, const QString &actionKey);
    void ActivationToken(uint id, const QString &token);
    void NotificationClosed(uint id, uint reason);

private:
    bool Ours(uint id) const;
    void Close(uint id);

    QString m_appName;
    QString m_desktopEntry;
    QImage m_icon;
    QDBusConnection m_bus;
    std::deque<uint> m_sent;  // the identifiers the service gave our latest notifications still on screen
    unsigned m_withdrawn = 0; // how many times Withdraw ran: a reply that comes after one is closed at once
    QByteArray m_token;       // from the service's ActivationToken signal, for the default action that follows
};
