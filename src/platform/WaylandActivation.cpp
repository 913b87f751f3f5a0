#include "platform/WaylandActivation.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

namespace {

// A compositor answers a request at once; one that does not must not hold the program while an alarm rings.
constexpr std::chrono::milliseconds AnswerTime{500};

// Dispatches the events of our own queue until done() holds or the time is up. Qt reads the same connection from
// its own thread: preparing a read before polling lets both read without either one losing the other's events,
// and Qt's queue is never dispatched here.
bool WaitFor(wl_display *display, wl_event_queue *queue, const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + AnswerTime;
    while (!done()) {
        if (wl_display_prepare_read_queue(display, queue) != 0) {
            if (wl_display_dispatch_queue_pending(display, queue) < 0)
                return false;
            continue;
        }
        wl_display_flush(display);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        const int ready = poll(&fd, 1, int(left.count()));
        if (ready > 0) {
            if (wl_display_read_events(display) < 0)
                return false;
        } else {
            wl_display_cancel_read(display);
            if (ready < 0 && errno != EINTR)
                return false;
        }
        if (wl_display_dispatch_queue_pending(display, queue) < 0)
            return false;
    }
    return true;
}

// Our own view of the connection: a queue that only we dispatch, and the objects bound on it.
class TActivationClient
{
public:
    explicit TActivationClient(wl_display *display)
        : m_display(display), m_queue(wl_display_create_queue(display)),
          m_wrapper(static_cast<wl_display *>(wl_proxy_create_wrapper(display)))
    {
        if (!m_queue || !m_wrapper)
            return;
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(m_wrapper), m_queue);
        m_registry = wl_display_get_registry(m_wrapper);
        wl_registry_add_listener(m_registry, &RegistryListener, this);
        Roundtrip();
    }

    ~TActivationClient()
    {
        if (m_seat)
            wl_seat_destroy(m_seat);
        if (m_activation)
            xdg_activation_v1_destroy(m_activation);
        if (m_registry)
            wl_registry_destroy(m_registry);
        if (m_wrapper)
            wl_proxy_wrapper_destroy(m_wrapper);
        if (m_queue)
            wl_event_queue_destroy(m_queue);
        wl_display_flush(m_display);
    }

    TActivationClient(const TActivationClient &) = delete;
    TActivationClient &operator=(const TActivationClient &) = delete;

    bool Available() const { return m_activation != nullptr; }
    // The compositor's first seat, bound by us: the same seat as Qt's, for the compositor. Null without one.
    wl_seat *Seat() const { return m_seat; }

    // A token of our own for the surface; empty when the compositor refused one or did not answer.
    QByteArray RequestToken(wl_surface *surface, wl_seat *seat, std::uint32_t serial, const QByteArray &appId)
    {
        xdg_activation_token_v1 *request = xdg_activation_v1_get_activation_token(m_activation);
        TTokenAnswer answer;
        xdg_activation_token_v1_add_listener(request, &TokenListener, &answer);
        if (seat && serial)
            xdg_activation_token_v1_set_serial(request, serial, seat);
        if (!appId.isEmpty())
            xdg_activation_token_v1_set_app_id(request, appId.constData());
        xdg_activation_token_v1_set_surface(request, surface);
        xdg_activation_token_v1_commit(request);
        WaitFor(m_display, m_queue, [&answer] { return answer.Done; });
        xdg_activation_token_v1_destroy(request);
        return answer.Token;
    }

    void Activate(const QByteArray &token, wl_surface *surface)
    {
        xdg_activation_v1_activate(m_activation, token.constData(), surface);
        wl_display_flush(m_display);
    }

private:
    struct TTokenAnswer
    {
        QByteArray Token;
        bool Done = false;
    };

    static void Global(void *data, wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t)
    {
        auto *self = static_cast<TActivationClient *>(data);
        if (!self->m_activation && std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
            self->m_activation =
                static_cast<xdg_activation_v1 *>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
        else if (!self->m_seat && std::strcmp(interface, wl_seat_interface.name) == 0)
            self->m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
    static void GlobalRemove(void *, wl_registry *, std::uint32_t) {}
    static void TokenDone(void *data, xdg_activation_token_v1 *, const char *token)
    {
        auto *answer = static_cast<TTokenAnswer *>(data);
        answer->Token = token;
        answer->Done = true;
    }
    static void SyncDone(void *data, wl_callback *, std::uint32_t) { *static_cast<bool *>(data) = true; }

    static constexpr wl_registry_listener RegistryListener{Global, GlobalRemove};
    static constexpr xdg_activation_token_v1_listener TokenListener{TokenDone};
    static constexpr wl_callback_listener SyncListener{SyncDone};

    // Every global announced, and bound, once the compositor has answered a sync sent after the registry request.
    void Roundtrip()
    {
        bool done = false;
        wl_callback *sync = wl_display_sync(m_wrapper);
        wl_callback_add_listener(sync, &SyncListener, &done);
        WaitFor(m_display, m_queue, [&done] { return done; });
        wl_callback_destroy(sync);
    }

    wl_display *m_display;
    wl_event_queue *m_queue;
    wl_display *m_wrapper;
    wl_registry *m_registry = nullptr;
    xdg_activation_v1 *m_activation = nullptr;
    wl_seat *m_seat = nullptr;
};

} // namespace

bool ActivateOnWayland(QWindow *window, const QByteArray &token)
{
    // A hidden window has no surface the compositor shows. Exposure is no test of a shown one: Qt 6.4 takes a window
    // the compositor stops drawing (on another workspace, say) for unexposed, and that is a window to activate.
    if (!window || !window->isVisible() || QGuiApplication::platformName() != QLatin1String("wayland"))
        return false;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return false;
    auto *display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
    auto *surface = static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window));
    if (!display || !surface)
        return false;
    TActivationClient client(display);
    if (!client.Available())
        return false;
    QByteArray use = token;
    if (use.isEmpty()) {
        // The latest input the program saw, which a compositor may accept as the user's wish to see the window.
        // Qt 6.4 answers "serial" (and "wl_seat") through its first input device without checking that there is
        // one, and crashes on a compositor with no seat: asked only where the compositor has a seat.
        std::uint32_t serial = 0;
        if (client.Seat())
            serial = std::uint32_t(reinterpret_cast<quintptr>(native->nativeResourceForIntegration("serial")));
        use = client.RequestToken(surface, client.Seat(), serial, QGuiApplication::desktopFileName().toUtf8());
        if (use.isEmpty())
            return false;
    }
    client.Activate(use, surface);
    return true;
}
