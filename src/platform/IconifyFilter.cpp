/*
 * Watches X11 PropertyNotify events for the window's WM_STATE property, reads the new value back
 * from the server and, when it is the iconic state, lets the handler swallow the event. The filter
 * is installed only when an X11 connection exists and the WM_STATE atom could be interned.
 * Otherwise m_wmState stays 0, which tells the destructor that nothing was installed.
 */
#include "platform/IconifyFilter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// The iconic state sits in the first 32-bit word of WM_STATE.
constexpr std::uint32_t IconicState = 3; // ICCCM WM_STATE

xcb_connection_t *Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

struct TFree
{
    void operator()(void *p) const { std::free(p); }
};

} // namespace

TIconifyFilter::TIconifyFilter(QWidget &window, std::function<bool()> onIconified)
    : m_window(window), m_onIconified(std::move(onIconified))
{
    xcb_connection_t *connection = Connection();
    if (!connection)
        return;
    const char name[] = "WM_STATE";
    const std::unique_ptr<xcb_intern_atom_reply_t, TFree> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr));
    if (!reply)
        return;
    m_wmState = reply->atom;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TIconifyFilter::~TIconifyFilter()
{
    if (m_wmState && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TIconifyFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit of response_type marks an event sent by another client. It is masked off so that
    // a PropertyNotify from either source is accepted.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    if (notify->atom != m_wmState || notify->state != XCB_PROPERTY_NEW_VALUE || !m_window.internalWinId() ||
        notify->window != xcb_window_t(m_window.internalWinId()))
        return false;
    xcb_connection_t *connection = Connection();
    if (!connection)
        return false;
    const std::unique_ptr<xcb_get_property_reply_t, TFree> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, notify->window, m_wmState, XCB_ATOM_ANY, 0, 2), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4 ||
        *static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get())) != IconicState)
        return false;
    return m_onIconified && m_onIconified();
}
