#include "app/WindowPlacement.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

// A window manager that keeps windows where it likes (on screen, say) would otherwise be fought for ever.
constexpr int MaxAttempts = 4;

QPoint FrameTopLeft(const QWindow &window)
{
    const QMargins margins = window.frameMargins();
    return window.position() - QPoint(margins.left(), margins.top());
}

} // namespace

TWindowPlacement::TWindowPlacement(QWidget &window) : QObject(&window), m_window(window)
{
    m_window.installEventFilter(this);
    m_position = m_window.pos();
}

void TWindowPlacement::Place(QPoint pos)
{
    m_position = pos;
    m_attempts = 0;
    m_settling = true;
    Apply();
}

void TWindowPlacement::Apply()
{
    QWindow *window = m_window.windowHandle();
    if (!window) {
        m_window.move(m_position);
        return;
    }
    const QMargins margins = window->frameMargins();
    window->setPosition(m_position + QPoint(margins.left(), margins.top()));
}

bool TWindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window) {
        switch (event->type()) {
        case QEvent::Show:
            if (QWindow *window = m_window.windowHandle())
                window->installEventFilter(this);
            m_attempts = 0;
            m_settling = true;
            Apply();
            break;
        case QEvent::Move:
            Settle();
            break;
        default:
            break;
        }
    } else if (event->type() == QEvent::Expose) {
        Settle();
    }
    return false;
}

void TWindowPlacement::Settle()
{
    QWindow *window = m_window.windowHandle();
    if (!window || !m_window.isVisible() || !window->isExposed())
        return;
    const QPoint frame = FrameTopLeft(*window);
    if (!m_settling) {
        if (frame != m_position) {
            m_position = frame;
            if (OnMoved)
                OnMoved();
        }
        return;
    }
    if (frame == m_position || ++m_attempts > MaxAttempts) {
        m_settling = false;
        m_position = frame;
        if (OnMoved)
            OnMoved(); // the frame, and so the outer size, is known now
        return;
    }
    Apply();
}
