#include "platform/WindowActivation.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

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

// Activation through the window manager, with the launch's time standing for the user's action.
bool ActivateOnX11(QWidget &window, std::uint32_t time)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window.internalWinId())
        return false;
    const xcb_window_t id = xcb_window_t(window.internalWinId());
    const std::unique_ptr<xcb_query_tree_reply_t, TFree> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
    if (!tree)
        return false;
    const xcb_atom_t userTime = Atom(connection, "_NET_WM_USER_TIME");
    if (userTime != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, userTime, XCB_ATOM_CARDINAL, 32, 1, &time);
    const xcb_atom_t active = Atom(connection, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE)
        return false;
    SendToRoot(connection, tree->root, id, active, {1, time, XCB_NONE, 0, 0}); // 1: from an application
    xcb_flush(connection);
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
        const std::uint32_t time = LaunchTime(token);
        if (time && ActivateOnX11(window, time))
            return;
    } else if (QGuiApplication::platformName() == QLatin1String("wayland") && !token.isEmpty()) {
        // Qt's Wayland support activates with the token it finds here.
        qputenv("XDG_ACTIVATION_TOKEN", token);
    }
    window.activateWindow();
}
