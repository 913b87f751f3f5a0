#include "app/AppIcon.h"
#include "app/ExitSave.h"
#include "app/Main.h"
#include "app/QuitWatch.h"

#include "platform/AutostartEntry.h"
#include "platform/Clock.h"
#include "platform/ConfigPath.h"
#include "platform/FreedesktopNotifier.h"
#include "platform/Notice.h"
#include "platform/SleepGuard.h"
#include "platform/Platform.h"
#include "platform/SingleInstance.h"
#include "platform/SntpClient.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemClockSetter.h"
#include "platform/Termination.h"
#include "platform/TrayHostWatcher.h"
#include "platform/WakeTimers.h"
#include "platform/WindowActivation.h"
#include "platform/WindowHints.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char **argv)
{
    // Windows place themselves (the stored position, the flying strip), which Wayland does not allow: on a Wayland
    // desktop run through XWayland unless the user chose a platform. DISPLAY may name a server that is gone or
    // refuses us (a stale variable, XWayland not started): Wayland then, rather than no window at all.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    // Read before Qt takes the launcher's startup identifier for its own first window.
    const QByteArray activationToken = LauncherActivationToken();
    // With shared-memory images the X11 backing store waits for a reply from the server before it repaints a region
    // it showed last time, which wakes the program a second time each second just to redraw the clock. The window
    // is small enough to send its pixels over the connection instead.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tocsinet"));
    QApplication::setDesktopFileName(AppId());
    QApplication::setWindowIcon(AppIcon());
    // The window hides to the tray and flying windows come and go: only Exit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // Started at login by the autostart entry: the window stays in the notification area.
    const bool reduced = QCoreApplication::arguments().contains(QStringLiteral("--reduced"));

    TSingleInstance instance(QStringLiteral("tocsinet"));
    if (!instance.Acquire()) {
        if (!reduced)
            instance.SendWakeUp(WM_LBUTTONUP, activationToken);
        return 0;
    }

    TSystemClock clock;
    TSoundPlayer sound;
    TQtNotice notice;
    TSystemClockSetter clockSetter;
    SntpClient sntp;
    TPlatform platform{clock, sound, notice, clockSetter, sntp};
    TTrayHostWatcher trayHost;
    TFreedesktopNotifier notifier(QStringLiteral("Tocsinet"), AppId(), DrawAppIcon(48).toImage());

    TWakeTimers wakeTimers;
    TLogindSleepGuard sleepGuard;
    TAutostartEntry autostart(AppId(), QApplication::applicationFilePath());
    TMainForm form(platform, SettingsFilePath(QApplication::applicationFilePath()));
    MainForm = &form;
    form.SetDesktop(&trayHost, &notifier, CanRestoreMinimised(), CanPlaceWindows());
    form.SetWake(&wakeTimers, &sleepGuard, &autostart);
    instance.OnWakeUp = [&form](int lParam, const QByteArray &token) {
        form.HandOverActivation(token);
        QCoreApplication::postEvent(&form, new TTrayNotifyEvent(0, lParam));
    };

    TTermination termination;
    QObject::connect(&termination, &TTermination::Requested, &form, &TMainForm::EndSession);
    // The save request may be a checkpoint or a log-out that is then cancelled: save, and run on. The session's
    // real end quits the event loop, and the close sequence runs then.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager &) {
        form.CommitSessionData();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, &TMainForm::EndSession);
    // A quit that is not the program's own (Exit and EndSession set the mark first): the session ends.
    const TQuitWatch quitWatch([&form] {
        if (form.ModalResult() != TMainForm::ModalResultCancel)
            form.EndSession();
    });

    if (reduced)
        form.StartReduced();
    else
        form.show();
    TExitSave::InstallExitHandler(); // the first show has read the settings
    QApplication::exec();
    MainForm = nullptr;
    return 0;
}
