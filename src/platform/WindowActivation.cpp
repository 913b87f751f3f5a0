#include "platform/WindowActivation.h"

#include "platform/WaylandActivation.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int MaxToken = 255;

struct TFree
{
    void operator()(void *p) const { std::free(p); }
};

xcb_atom_t Atom(xcb_connection_t *connection, const char *name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, TFree> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A startup identifier ends in "_TIME<X server time of the launch>".
std::uint32_t LaunchTime(const QByteArray &token)
{
    const int at = token.lastIndexOf("_TIME");
    if (at < 0)
        return 0;
    bool ok = false;
    const std::uint32_t time = token.mid(at + 5).toUInt(&ok);
    return ok ? time : 0;
}

void SendToRoot(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                const std::uint32_t (&data)[5])
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
}

struct TX11Window
{
    xcb_connection_t *Connection = nullptr;
    xcb_window_t Id = XCB_NONE;
    xcb_window_t Root = XCB_NONE;
};

std::optional<TX11Window> X11Window(QWidget &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window.internalWinId())
        return std::nullopt;
    const auto id = xcb_window_t(window.internalWinId());
    const std::unique_ptr<xcb_query_tree_reply_t, TFree> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
    if (!tree)
        return std::nullopt;
    return TX11Window{connection, id, tree->root};
}

// The start that handed the token over showed no window, so nobody else ends the launcher's startup notification
// (its busy cursor): "remove: ID=<token>", 20 bytes a message.
void EndStartupNotification(const TX11Window &x11, const QByteArray &token)
{
    QByteArray id = token;
    id.replace('\\', "\\\\").replace('"', "\\\"");
    QByteArray message = "remove: ID=\"" + id + '"';
    message.append('\0');
    const xcb_atom_t begin = Atom(x11.Connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Atom(x11.Connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE)
        return;
    for (qsizetype at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = x11.Id;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + at, size_t(std::min<qsizetype>(20, message.size() - at)));
        xcb_send_event(x11.Connection, 0, x11.Root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char *>(&event));
    }
}

// Activation through the window manager, with the launch's time standing for the user's action.
bool ActivateOnX11(const TX11Window &x11, std::uint32_t time)
{
    const xcb_atom_t userTime = Atom(x11.Connection, "_NET_WM_USER_TIME");
    if (userTime != XCB_ATOM_NONE)
        xcb_change_property(x11.Connection, XCB_PROP_MODE_REPLACE, x11.Id, userTime, XCB_ATOM_CARDINAL, 32, 1, &time);
    const xcb_atom_t active = Atom(x11.Connection, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE)
        return false;
    SendToRoot(x11.Connection, x11.Root, x11.Id, active, {1, time, XCB_NONE, 0, 0}); // 1: from an application
    return true;
}

} // namespace

QByteArray CleanActivationToken(const QByteArray &token)
{
    if (token.size() > MaxToken)
        return {};
    for (char c : token) {
        if (c <= ' ' || c > '~')
            return {};
    }
    return token;
}

QByteArray LauncherActivationToken()
{
    const QByteArray startupId = CleanActivationToken(qgetenv("DESKTOP_STARTUP_ID"));
    return startupId.isEmpty() ? CleanActivationToken(qgetenv("XDG_ACTIVATION_TOKEN")) : startupId;
}

void BringToFront(QWidget &window, const QByteArray &token)
{
    window.raise();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (const std::optional<TX11Window> x11 = X11Window(window)) {
            if (!token.isEmpty())
                EndStartupNotification(*x11, token);
            const std::uint32_t time = LaunchTime(token);
            const bool activated = time && ActivateOnX11(*x11, time);
            xcb_flush(x11->Connection);
            if (activated)
                return;
        }
    } else if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        // Qt asks the compositor for activation only while one of its own windows has the focus, so a window
        // covered by another program's, or one that lost the focus, would stay unseen. A handed-over token for a
        // window not on the screen (just shown, not mapped yet) goes the way it always went, through Qt.
        QWindow *handle = window.windowHandle();
        const bool onScreen = handle && handle->isExposed();
        if (!window.isActiveWindow() && (token.isEmpty() || onScreen) && ActivateOnWayland(handle, token))
            return;
        if (!token.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", token); // Qt's Wayland support activates with the token it finds here
    }
    window.activateWindow();
}
