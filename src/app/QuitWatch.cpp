/*
 * Installs itself on the application object so that its handler sees the quit request first, then
 * lets the event through unchanged for Qt to go on quitting.
 */
#include "app/QuitWatch.h"

#include <QCoreApplication>
#include <QEvent>

TQuitWatch::TQuitWatch(std::function<void()> onQuit) : m_onQuit(std::move(onQuit))
{
    QCoreApplication::instance()->installEventFilter(this);
}

TQuitWatch::~TQuitWatch()
{
    // The application object may already be destroyed when this watcher outlives it; the filter is
    // then not removed.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool TQuitWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && m_onQuit)
        m_onQuit();
    return false;
}
