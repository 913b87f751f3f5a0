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
// at start-up), it is that watcher's presence on the bus. Without X11 or a session bus that part sees nothing.
class TTrayHostWatcher final : public QObject, public ITrayHost, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    TTrayHostWatcher();
    ~TTrayHostWatcher() override;

    bool Present() const override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void InitStatusNotifier();
    void WatchOwner(std::uint32_t owner);
    bool X11Present() const;
    void QueueUpdate();

    struct TX11;
    std::unique_ptr<TX11> m_x11; // null without an X11 connection
    QDBusServiceWatcher *m_sni = nullptr;
    bool m_sniUsed = false;    // Qt shows the icon through a StatusNotifierItem
    bool m_sniPresent = false; // the StatusNotifierWatcher is on the session bus
    bool m_reported = false;   // the presence last reported
    bool m_updateQueued = false;
};
