#include "platform/TrayHostWatcher.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>

#ifdef Q_OS_LINUX
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <cstdlib>

namespace {

const QString SniWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

#if defined(Q_OS_LINUX) && QT_CONFIG(xcb)

struct TTrayHostWatcher::TX11
{
    xcb_connection_t *Connection = nullptr;
    xcb_window_t Root = 0;
    xcb_atom_t Selection = 0; // _NET_SYSTEM_TRAY_S<screen>
    xcb_atom_t Manager = 0;
    xcb_window_t Owner = 0; // the notification area's window, 0 while there is none

    xcb_atom_t Atom(const QByteArray &name) const
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            Connection, xcb_intern_atom(Connection, false, std::uint16_t(name.size()), name.constData()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    }

    xcb_window_t CurrentOwner() const
    {
        xcb_get_selection_owner_reply_t *reply =
            xcb_get_selection_owner_reply(Connection, xcb_get_selection_owner(Connection, Selection), nullptr);
        const xcb_window_t owner = reply ? reply->owner : 0;
        std::free(reply);
        return owner;
    }

    // Adds StructureNotify to what this connection already hears from the window: Qt listens on the same
    // connection, and replacing its mask would deafen it.
    void HearStructure(xcb_window_t window) const
    {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(Connection, xcb_get_window_attributes(Connection, window), nullptr);
        if (!attributes)
            return;
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        std::free(attributes);
        xcb_change_window_attributes(Connection, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(Connection);
    }
};

namespace {

// The screen number of the display name, ":0.1" giving 1: the notification area is per screen.
int ScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    bool ok = false;
    const int screen = dot < 0 ? 0 : display.mid(dot + 1).toInt(&ok);
    return ok ? screen : 0;
}

} // namespace

TTrayHostWatcher::TTrayHostWatcher()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        m_x11 = std::make_unique<TX11>();
        m_x11->Connection = x11->connection();
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_x11->Connection));
        for (int n = ScreenNumber(); n > 0 && screens.rem > 1; --n)
            xcb_screen_next(&screens);
        m_x11->Root = screens.data->root;
        m_x11->Selection = m_x11->Atom("_NET_SYSTEM_TRAY_S" + QByteArray::number(ScreenNumber()));
        m_x11->Manager = m_x11->Atom("MANAGER");
        // A new notification area announces itself to the root window's StructureNotify listeners.
        m_x11->HearStructure(m_x11->Root);
        QCoreApplication::instance()->installNativeEventFilter(this);
        WatchOwner(m_x11->CurrentOwner());
    }
    InitStatusNotifier();
    m_reported = Present();
}

TTrayHostWatcher::~TTrayHostWatcher()
{
    if (m_x11 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TTrayHostWatcher::WatchOwner(std::uint32_t owner)
{
    m_x11->Owner = owner;
    if (owner)
        m_x11->HearStructure(owner); // its destruction is the departure
}

bool TTrayHostWatcher::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_x11 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & ~0x80) {
    case XCB_CLIENT_MESSAGE: {
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (client->window == m_x11->Root && client->type == m_x11->Manager && client->format == 32 &&
            client->data.data32[1] == m_x11->Selection) {
            WatchOwner(client->data.data32[2]);
            QueueUpdate();
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        if (m_x11->Owner && destroyed->window == m_x11->Owner) {
            // A successor may already hold the selection; its MANAGER message would then follow.
            WatchOwner(m_x11->CurrentOwner());
            QueueUpdate();
        }
        break;
    }
    default:
        break;
    }
    return false; // Qt's own tray code listens for the same events
}

bool TTrayHostWatcher::X11Present() const
{
    return m_x11 && m_x11->Owner != 0;
}

#else

struct TTrayHostWatcher::TX11
{
};

TTrayHostWatcher::TTrayHostWatcher()
{
    InitStatusNotifier();
    m_reported = Present();
}

TTrayHostWatcher::~TTrayHostWatcher() = default;

void TTrayHostWatcher::WatchOwner(std::uint32_t) {}

bool TTrayHostWatcher::nativeEventFilter(const QByteArray &, void *, qintptr *)
{
    return false;
}

bool TTrayHostWatcher::X11Present() const
{
    return false;
}

#endif

void TTrayHostWatcher::InitStatusNotifier()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Qt chooses the StatusNotifierItem protocol once, when the first tray icon is made, if a watcher is there then.
    m_sniPresent = bus.interface() && bus.interface()->isServiceRegistered(SniWatcherService).value();
    m_sniUsed = m_sniPresent;
    m_sni = new QDBusServiceWatcher(
        SniWatcherService, bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    connect(m_sni, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        m_sniPresent = true;
        QueueUpdate();
    });
    connect(m_sni, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        m_sniPresent = false;
        QueueUpdate();
    });
}

bool TTrayHostWatcher::Present() const
{
    return X11Present() || (m_sniUsed && m_sniPresent);
}

void TTrayHostWatcher::QueueUpdate()
{
    // Reported from the event loop, after Qt has seen the same event: a tray icon shown in answer must find the
    // new notification area, not the one Qt still remembers.
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_updateQueued = false;
            const bool present = Present();
            if (present == m_reported)
                return;
            m_reported = present;
            if (OnChanged)
                OnChanged(present);
        },
        Qt::QueuedConnection);
}
