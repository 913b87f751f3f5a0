#pragma once

#include "platform/TrayHost.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <memory>

class QDBusServiceWatcher;

// Watches the notification area that Qt's tray icon docks in. On X11 that is the owner of the
// _NET_SYSTEM_TRAY_S<screen> selection: its MANAGER message announces an arrival and the destruction of its window
// a departure. Where Qt shows the icon through a StatusNotifierItem (a StatusNotifierWatcher was on the session bus
// when the first tray icon was made), it is a StatusNotifierHost registered with that watcher: a watcher alone
// shows nothing, and Qt looks for a host when it makes its first icon. Until that first icon exists, a host that
// arrives counts, whenever it comes; after it, the one Qt chose. Without X11 or a session bus that part sees nothing.
class TTrayHostWatcher final : public QObject, public ITrayHost, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    TTrayHostWatcher();
    ~TTrayHostWatcher() override;

    bool Present() const override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private Q_SLOTS:
    void HostRegistered();
    void HostUnregistered();

private:
    void InitStatusNotifier();
    // Records, the first time a notification area is reported, which kind Qt will show the icon in.
    void Decide();
    // Asks the watcher, without waiting, whether a host is registered with it.
    void QueryHost();
    void SetSniPresent(bool present);
    void WatchOwner(std::uint32_t owner);
    bool X11Present() const;
    void QueueUpdate();

    struct TX11;
    std::unique_ptr<TX11> m_x11; // null without an X11 connection
    QDBusServiceWatcher *m_sni = nullptr;
    bool m_decided = false;    // a notification area has been reported present, so the program has made its icon
    bool m_sniUsed = false;    // then: Qt shows the icon through a StatusNotifierItem
    bool m_sniPresent = false; // a StatusNotifierWatcher is on the session bus with a host registered
    bool m_reported = false;   // the presence last reported
    bool m_updateQueued = false;
};
