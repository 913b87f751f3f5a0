/*
 * Filters every event in the application. While a sound plays, an Escape key press inside the
 * given window, or a mouse press on the clock widget itself, stops the sound, raises OnStopped and
 * consumes the event. Every other event passes on.
 */
#include "app/SoundStop.h"

#include "platform/Sound.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

TSoundStop::TSoundStop(QWidget &window, QWidget &clock, ISound &sound)
    : QObject(&window), m_window(window), m_clock(clock), m_sound(sound)
{
    // Escape goes first to whichever control has the focus; only the application sees it before them all.
    QCoreApplication::instance()->installEventFilter(this);
}

bool TSoundStop::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress)
        return false;
    if (!m_sound.Playing() || !watched->isWidgetType())
        return false;
    const auto *widget = static_cast<QWidget *>(watched);
    // Escape counts from any widget whose top-level window is the given window. A mouse press
    // counts only on the clock widget, not on its children.
    const bool stop = type == QEvent::KeyPress
                          ? static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && widget->window() == &m_window
                          : widget == &m_clock;
    if (stop) {
        m_sound.Stop();
        if (OnStopped)
            OnStopped();
    }
    return stop;
}
