/*
 * Reads and adjusts the X11 window-manager state of top-level windows through the Qt application's
 * xcb connection, and answers two questions about what the platform lets the program do.
 * ClearIconicStartHint reads WM_HINTS and rewrites it only when the initial-state flag is set and
 * the state is Iconic. WindowIconified first checks the ICCCM WM_STATE, then the window's map
 * state. Builds without Linux xcb support keep only empty versions of these two functions, and the
 * last two functions look only at the platform name.
 */
#include "platform/WindowHints.h"

#include <QGuiApplication>

#ifdef Q_OS_LINUX
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <array>
#include <cstdlib>
#include <cstring>

#if defined(Q_OS_LINUX) && QT_CONFIG(xcb)

namespace {

// WM_HINTS as ICCCM lays it out: nine 32-bit fields, the first a set of flags saying which of the others count.
constexpr std::size_t HintFields = 9;
// Bit 1 of the flags field: the initial-state field counts only while this bit is set.
constexpr std::uint32_t StateHint = 1u << 1;
constexpr std::size_t FlagsField = 0;
constexpr std::size_t InitialStateField = 2;
constexpr std::uint32_t NormalState = 1;
constexpr std::uint32_t IconicState = 3;

} // namespace

void ClearIconicStartHint(WId window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window)
        return;
    const auto id = xcb_window_t(window);
    // The length argument is in 32-bit units, so this asks for all nine fields from offset 0.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, false, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, HintFields),
        nullptr);
    if (!reply)
        return;
    std::array<std::uint32_t, HintFields> hints{};
    // A property that is shorter or in another format is left untouched, because the rewrite below
    // replaces the whole property with the nine values held here.
    const bool complete =
        reply->format == 32 && std::size_t(xcb_get_property_value_length(reply)) >= HintFields * sizeof(std::uint32_t);
    if (complete)
        std::memcpy(hints.data(), xcb_get_property_value(reply), sizeof hints);
    std::free(reply);
    if (!complete || !(hints[FlagsField] & StateHint) || hints[InitialStateField] != IconicState)
        return;
    // Only the initial state changes; the flags and the other seven fields go back exactly as they
    // were read.
    hints[InitialStateField] = NormalState;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, HintFields,
                        hints.data());
    // xcb buffers requests, so the flush sends the rewrite now instead of leaving it queued until
    // the next show.
    xcb_flush(connection);
}

std::optional<bool> WindowIconified(WId window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window)
        return std::nullopt;
    const char name[] = "WM_STATE";
    // only_if_exists is true, so the server answers NONE instead of creating an atom that no
    // window manager has ever used.
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, true, sizeof name - 1, name), nullptr);
    const xcb_atom_t wmState = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (wmState == XCB_ATOM_NONE)
        return false; // no window manager has ever set a state on this display
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, false, xcb_window_t(window), wmState, wmState, 0, 1), nullptr);
    if (!reply)
        return false;
    const bool iconic = reply->format == 32 && xcb_get_property_value_length(reply) >= 4 &&
                        *static_cast<const std::uint32_t *>(xcb_get_property_value(reply)) == IconicState;
    std::free(reply);
    if (!iconic)
        return false;
    // ICCCM has the window manager unmap an iconic window; one that only writes the state leaves it viewable.
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, xcb_window_t(window)), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    // Example: state Iconic and map state Unmapped gives true, while Iconic and Viewable gives
    // false. A failed attributes reply also counts as not viewable and gives true.
    return !viewable;
}

#else

void ClearIconicStartHint(WId) {}

std::optional<bool> WindowIconified(WId)
{
    return std::nullopt;
}

#endif

bool CanRestoreMinimised()
{
    // Any platform other than Wayland, xcb included, answers true.
    return QGuiApplication::platformName() != QLatin1String("wayland");
}

bool CanPlaceWindows()
{
    return QGuiApplication::platformName() != QLatin1String("wayland");
}
