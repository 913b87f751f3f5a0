// What the window-manager end-to-end test cannot do with the X tools alone.
// Usage: wm_probe time                   prints the X server's current time (what a launcher puts in "_TIME<n>")
//        wm_probe cover <x> <y> <w> <h>  shows a window titled "Cover" at that place until it is killed
//        wm_probe close <window>          asks the window manager to close the window, as its close button does
#include <QApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The time of a property change on a window of our own is the server's time now.
int ServerTime()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    xcb_flush(c);
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (found)
            std::printf("%u\n", reinterpret_cast<xcb_property_notify_event_t *>(event)->time);
        std::free(event);
        if (found) {
            xcb_disconnect(c);
            return 0;
        }
    }
    return 1;
}

// _NET_CLOSE_WINDOW to the root window: the window manager sends the window its WM_DELETE_WINDOW, as a click on
// the title bar's close button would; a key binding would not reach a window manager that reads keys elsewhere.
int CloseWindow(xcb_window_t window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const char name[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, false, sizeof name - 1, name), nullptr);
    if (!atom)
        return 1;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom->atom;
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2; // from a pager or the like: the user's own request
    std::free(atom);
    xcb_send_event(c, false, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);
    xcb_disconnect(c);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && QByteArray(argv[1]) == "time")
        return ServerTime();
    if (argc == 3 && QByteArray(argv[1]) == "close")
        return CloseWindow(xcb_window_t(std::strtoul(argv[2], nullptr, 0)));
    if (argc != 6 || QByteArray(argv[1]) != "cover") {
        std::fprintf(stderr, "usage: wm_probe time | wm_probe cover <x> <y> <w> <h> | wm_probe close <window>\n");
        return 2;
    }
    QApplication app(argc, argv);
    QWidget cover;
    cover.setWindowTitle(QStringLiteral("Cover"));
    cover.setGeometry(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    cover.show();
    return QApplication::exec();
}
