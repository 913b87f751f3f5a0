// What the window-manager end-to-end test cannot do with the X tools alone.
// Usage: wm_probe time                   prints the X server's current time (what a launcher puts in "_TIME<n>")
//        wm_probe cover <x> <y> <w> <h>  shows a window titled "Cover" at that place until it is killed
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

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && QByteArray(argv[1]) == "time")
        return ServerTime();
    if (argc != 6 || QByteArray(argv[1]) != "cover") {
        std::fprintf(stderr, "usage: wm_probe time | wm_probe cover <x> <y> <w> <h>\n");
        return 2;
    }
    QApplication app(argc, argv);
    QWidget cover;
    cover.setWindowTitle(QStringLiteral("Cover"));
    cover.setGeometry(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    cover.show();
    return QApplication::exec();
}
