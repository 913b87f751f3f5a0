#include "platform/TrayHostWatcher.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#ifdef Q_OS_LINUX
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <cstdlib>

namespace {

const QString SniWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString SniWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Asks the watcher whether a StatusNotifierHost is registered with it, as Qt does before it makes its first icon.
QDBusMessage HostQuery()
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(SniWatcherService, SniWatcherPath, PropertiesInterface, QStringLiteral("Get"));
    get << SniWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    return get;
}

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
    Decide();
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
    Decide();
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
    // Qt asks the same once, when the first tray icon is made; the answer now tells whether an icon made now would
    // be shown, and it is quick: the watcher is a local service.
    if (bus.interface() && bus.interface()->isServiceRegistered(SniWatcherService).value()) {
        const QDBusMessage reply = bus.call(HostQuery(), QDBus::Block, 2000);
        m_sniPresent = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                       reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    }
    bus.connect(SniWatcherService, SniWatcherPath, SniWatcherService, QStringLiteral("StatusNotifierHostRegistered"),
                this, SLOT(HostRegistered()));
    bus.connect(SniWatcherService, SniWatcherPath, SniWatcherService, QStringLiteral("StatusNotifierHostUnregistered"),
                this, SLOT(HostUnregistered()));
    m_sni = new QDBusServiceWatcher(
        SniWatcherService, bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    // A new watcher may come with its host (a panel that is both) or before it; it says when a host registers.
    connect(m_sni, &QDBusServiceWatcher::serviceRegistered, this, &TTrayHostWatcher::QueryHost);
    connect(m_sni, &QDBusServiceWatcher::serviceUnregistered, this, [this] { SetSniPresent(false); });
}

void TTrayHostWatcher::HostRegistered()
{
    SetSniPresent(true);
}

void TTrayHostWatcher::HostUnregistered()
{
    QueryHost(); // another host may still be registered
}

void TTrayHostWatcher::QueryHost()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(HostQuery(), 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        finished->deleteLater();
        SetSniPresent(!reply.isError() && reply.value().variant().toBool());
    });
}

void TTrayHostWatcher::SetSniPresent(bool present)
{
    if (present == m_sniPresent)
        return;
    m_sniPresent = present;
    QueueUpdate();
}

bool TTrayHostWatcher::Present() const
{
    return X11Present() || (m_sniPresent && (!m_decided || m_sniUsed));
}

void TTrayHostWatcher::Decide()
{
    // Reported present, the program makes its icon now, and Qt chooses its way of showing it for good.
    if (m_decided || !Present())
        return;
    m_decided = true;
    m_sniUsed = m_sniPresent;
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
            Decide();
            if (OnChanged)
                OnChanged(present);
        },
        Qt::QueuedConnection);
}
