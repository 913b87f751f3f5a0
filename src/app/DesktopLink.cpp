#include "app/DesktopLink.h"

#include "app/Main.h"
#include "platform/DesktopNotifier.h"
#include "platform/TrayHost.h"
#include "platform/WindowHints.h"

#include <QEvent>
#include <QSystemTrayIcon>

TDesktopLink::TDesktopLink(TMainForm &form, ITrayHost *trayHost, IDesktopNotifier *notifier)
    : m_form(form), m_trayHost(trayHost), m_notifier(notifier)
{
    if (m_trayHost)
        m_trayHost->OnChanged = [this](bool present) { TrayHostChanged(present); };
    if (m_notifier)
        m_notifier->OnActivated = [this] { BringToFront(); };
    m_form.installEventFilter(this);
}

TDesktopLink::~TDesktopLink()
{
    if (m_trayHost)
        m_trayHost->OnChanged = nullptr;
    if (m_notifier)
        m_notifier->OnActivated = nullptr;
}

bool TDesktopLink::TrayHostPresent() const
{
    return !m_trayHost || m_trayHost->Present();
}

bool TDesktopLink::ReduceWithoutTray()
{
    if (TrayHostPresent())
        return false;
    // The taskbar or dock is the one place the user can get the window back from.
    m_form.showMinimized();
    return true;
}

void TDesktopLink::RowRang(const QString &what)
{
    if (m_notifier)
        m_notifier->Notify(QStringLiteral("Tocsinet"), what);
}

bool TDesktopLink::eventFilter(QObject *watched, QEvent *event)
{
    // A window minimised to the taskbar and restored from there by the window manager keeps the minimise in its
    // hints; hidden to the tray later, it would come back minimised at the next show, and so fly off again.
    if (watched == &m_form && event->type() == QEvent::Hide && m_form.internalWinId())
        ClearIconicStartHint(m_form.internalWinId());
    return false;
}

void TDesktopLink::TrayHostChanged(bool present)
{
    if (present) {
        // Shown again, the icon docks in the new notification area.
        if (QSystemTrayIcon *icon = m_form.TrayIcon(); icon && icon->isVisible()) {
            icon->hide();
            icon->show();
        }
        return;
    }
    // Hidden in a notification area that is gone, the window could not be reached any more.
    if (!m_form.FirstShow && m_form.isHidden()) {
        m_form.setWindowState(m_form.windowState() & ~Qt::WindowMinimized);
        m_form.show();
        m_form.raise();
    }
}

void TDesktopLink::BringToFront()
{
    m_form.setWindowState(m_form.windowState() & ~Qt::WindowMinimized);
    m_form.show();
    m_form.raise();
    m_form.activateWindow();
}
