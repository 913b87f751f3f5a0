// Measures how long a window leaves the window manager's ping unanswered: sends _NET_WM_PING to the window every
// 50 ms for the given time and prints the longest stretch without an answer, in milliseconds, counted from the
// start, between answers and up to the end.
// Usage: ping_probe <window id> <seconds>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

// Interns the name with only_if_exists 0, so the server creates the atom if it has none yet. When
// the request fails and no reply comes, the result is XCB_ATOM_NONE. The reply is malloc'd by xcb
// and released through std::free by the unique_ptr.
xcb_atom_t Atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Truncates to whole milliseconds, so 49.9 ms counts as 49.
long long Ms(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ping_probe <window id> <seconds>\n");
        return 2;
    }
    // Base 0 takes decimal, 0x-prefixed hex or 0-prefixed octal ids, so a hex id as printed by X
    // tools works.
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    // Unreadable text gives 0 seconds: end equals start, the loop never runs and the output is "0
    // 0 0".
    const double seconds = std::atof(argv[2]);
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "ping_probe: no display\n");
        return 1;
    }
    // xcb_connect filled screenNumber with the default screen, and the roots iterator is stepped
    // forward to reach it.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    // The answer comes back as a client message to the root window.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");

    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The first gap counts from the start, so an answer that comes late into the run already
    // counts as a long gap.
    Clock::time_point lastAnswer = start;
    Clock::time_point nextPing = start;
    long long longest = 0;
    long long longestAt = 0;
    int answers = 0;
    std::uint32_t serial = 0;
    while (Clock::now() < end) {
        // nextPing moves on in fixed 50 ms steps from start, not from now. After a stall, each
        // pass of the loop, 5 ms apart, sends one ping until nextPing catches up.
        if (Clock::now() >= nextPing) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = protocols;
            event.data.data32[0] = ping;
            event.data.data32[1] = ++serial; // stands for the timestamp; echoed back unchanged
            event.data.data32[2] = window;
            // With an empty event mask, the server delivers the event to the client that created
            // the window, which is the one being measured.
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
            xcb_flush(connection);
            nextPing += std::chrono::milliseconds(50);
        }
        while (xcb_generic_event_t *generic = xcb_poll_for_event(connection)) {
            // The 0x7f mask clears the bit the server sets on events that came through SendEvent,
            // which an answer to the ping is.
            if ((generic->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(generic);
                // The serial is not compared, so an answer to any earlier ping counts as an answer
                // now.
                if (message->window == root && message->data.data32[0] == ping && message->data.data32[2] == window) {
                    const Clock::time_point now = Clock::now();
                    // For answers at 100 ms and 450 ms with none between, longest becomes 350 and
                    // longestAt 100.
                    if (Ms(now - lastAnswer) > longest) {
                        longest = Ms(now - lastAnswer);
                        longestAt = Ms(lastAnswer - start);
                    }
                    lastAnswer = now;
                    ++answers;
                }
            }
            std::free(generic);
        }
        if (xcb_connection_has_error(connection)) {
            std::fprintf(stderr, "ping_probe: display connection lost\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // This counts the gap still open at the end. A window that never answers in 2 s reports 2000 0
    // 0.
    if (Ms(end - lastAnswer) > longest) {
        longest = Ms(end - lastAnswer);
        longestAt = Ms(lastAnswer - start);
    }
    // The output is the longest gap, the ms from the start at which that gap began, and the number
    // of answers.
    std::printf("%lld %lld %d\n", longest, longestAt, answers);
    xcb_disconnect(connection);
    return 0;
}
