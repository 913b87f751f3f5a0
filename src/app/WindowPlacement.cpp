#include "app/WindowPlacement.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

// A window manager that keeps windows where it likes (on screen, say) would otherwise be fought for ever.
constexpr int MaxAttempts = 4;

} // namespace

void TFrameTracker::Place(QPoint frame)
{
    m_position = frame;
    Shown();
}

void TFrameTracker::Shown()
{
    m_attempts = 0;
    m_settling = true;
}

QMargins TFrameTracker::Extents(QMargins reported) const
{
    return reported.isNull() ? m_known : reported;
}

QPoint TFrameTracker::ClientTarget(QMargins reported) const
{
    const QMargins extents = Extents(reported);
    return m_position + QPoint(extents.left(), extents.top());
}

TFrameTracker::TStep TFrameTracker::Observe(QPoint client, QMargins reported)
{
    if (!reported.isNull())
        m_known = reported;
    const QMargins extents = Extents(reported);
    const QPoint frame = client - QPoint(extents.left(), extents.top());
    const bool frameChangedAlone = client == m_client && extents != m_extents;
    const bool moved = client != m_client;
    m_client = client;
    m_extents = extents;
    if (!m_settling) {
        // The window manager framing the window late (or anew) changes the extents but leaves the client where it
        // was: the frame now reaches elsewhere, which is no move of the user's, and the frame is put back.
        if (frameChangedAlone && frame != m_position) {
            Shown();
            return TStep::Move;
        }
        if (moved && frame != m_position) {
            m_position = frame;
            return TStep::Moved;
        }
        return TStep::None;
    }
    if (frame == m_position || ++m_attempts > MaxAttempts) {
        m_settling = false;
        m_position = frame;
        return TStep::Settled; // the frame, and so the outer size, is known now
    }
    return TStep::Move;
}

TWindowPlacement::TWindowPlacement(QWidget &window) : QObject(&window), m_window(window)
{
    m_window.installEventFilter(this);
    m_tracker.Place(m_window.pos());
}

void TWindowPlacement::Place(QPoint pos)
{
    m_tracker.Place(pos);
    Apply();
}

void TWindowPlacement::Apply()
{
    QWindow *window = m_window.windowHandle();
    if (!window) {
        m_window.move(m_tracker.Position());
        return;
    }
    window->setPosition(m_tracker.ClientTarget(window->frameMargins()));
}

bool TWindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window) {
        switch (event->type()) {
        case QEvent::Show:
            if (QWindow *window = m_window.windowHandle())
                window->installEventFilter(this);
            m_tracker.Shown();
            Apply();
            break;
        case QEvent::Move:
            Look();
            break;
        default:
            break;
        }
    } else if (event->type() == QEvent::Expose) {
        Look();
    }
    return false;
}

void TWindowPlacement::Look()
{
    QWindow *window = m_window.windowHandle();
    if (!window || !m_window.isVisible() || !window->isExposed())
        return;
    switch (m_tracker.Observe(window->position(), window->frameMargins())) {
    case TFrameTracker::TStep::Move:
        Apply();
        break;
    case TFrameTracker::TStep::Settled:
    case TFrameTracker::TStep::Moved:
        if (OnMoved)
            OnMoved();
        break;
    case TFrameTracker::TStep::None:
        break;
    }
}
