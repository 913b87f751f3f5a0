#include "app/DesktopLink.h"

#include "app/Main.h"
#include "platform/DesktopNotifier.h"
#include "platform/Sound.h"
#include "platform/TrayHost.h"
#include "platform/WindowActivation.h"
#include "platform/WindowHints.h"

#include <QEvent>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// How long a window manager may take to iconify a window it was asked to.
constexpr int MinimiseAnswerMs = 1000;

} // namespace

TDesktopLink::TDesktopLink(TMainForm &form, ISound &sound, ITrayHost *trayHost, IDesktopNotifier *notifier,
                           bool minimiseReversible, bool placesWindows)
    : m_form(form), m_sound(sound), m_trayHost(trayHost), m_notifier(notifier),
      m_minimiseReversible(minimiseReversible), m_placesWindows(placesWindows)
{
    if (m_trayHost)
        m_trayHost->OnChanged = [this](bool present) { TrayHostChanged(present); };
    if (m_notifier) {
        m_notifier->OnActivated = [this] { BringToFront(); };
        m_notifier->OnStop = [this] {
            m_sound.Stop();
            RingAcknowledged();
        };
    }
    m_form.installEventFilter(this);
}

TDesktopLink::~TDesktopLink()
{
    if (m_trayHost)
        m_trayHost->OnChanged = nullptr;
    if (m_notifier) {
        m_notifier->OnActivated = nullptr;
        m_notifier->OnStop = nullptr;
    }
}

bool TDesktopLink::TrayHostPresent() const
{
    return !m_trayHost || m_trayHost->Present();
}

bool TDesktopLink::ReduceWithoutTray()
{
    if (TrayHostPresent())
        return false;
    if (!m_minimiseReversible) {
        // Nothing could undo a minimise, and the ring, a second start or a notification could never show the
        // window again. A hidden window is shown anew by any of them.
        m_form.hide();
        return true;
    }
    // The taskbar or dock is the one place the user can get the window back from.
    m_form.showMinimized();
    // Some window managers ignore a minimise (sway's XWayland, a bare X server): the close would look dead. Once
    // the window manager has had time to answer, a window still on the screen is hidden instead, as on Wayland.
    QTimer::singleShot(MinimiseAnswerMs, this, [this] {
        // Still minimised in Qt's eyes (not restored from a taskbar meanwhile), yet not iconified on the screen.
        if (m_form.isVisible() && m_form.isMinimized() && m_form.internalWinId() &&
            WindowIconified(m_form.internalWinId()) == false)
            m_form.hide();
    });
    return true;
}

void TDesktopLink::RowRang(const QString &what)
{
    if (m_notifier)
        m_notifier->Notify(QStringLiteral("Tocsinet"), what);
}

void TDesktopLink::RingAcknowledged()
{
    if (m_notifier)
        m_notifier->Withdraw();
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
        // The first notification area since the first show: the icon is made now. Not after the close, which
        // took the icon away for good.
        if (!m_form.TrayIcon() && !m_form.FirstShow && m_form.IniFile) {
            m_form.NotifyTray(TMainForm::TrayAction::NIM_ADD);
            m_form.NotifyTray(TMainForm::TrayAction::NIM_MODIFY);
            return;
        }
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
    RingAcknowledged();
    m_form.setWindowState(m_form.windowState() & ~Qt::WindowMinimized);
    m_form.show();
    // The service's token carries the user's click, which lets a Wayland compositor give the window the focus.
    ::BringToFront(m_form, m_notifier ? m_notifier->TakeActivationToken() : QByteArray());
}
