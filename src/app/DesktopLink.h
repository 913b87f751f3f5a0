#pragma once

#include <QObject>
#include <QString>

class IDesktopNotifier;
class ISound;
class ITrayHost;
class TMainForm;

// The main window's rules for what the desktop offers or lacks. Without a notification area the window can only be
// reduced to the taskbar, so it is minimised there instead of hidden, unless the program could never restore a
// minimised window (Wayland): then it is hidden, and a ring, a second start or a notification's click shows it
// again. A notification area that arrives late gets the icon, and one that goes away while the window is hidden
// gives the window back. A row that rings sends a desktop notification, whose click brings the window to the front
// and whose "Stop" silences the ring; the notification is withdrawn once the user has seen to the ring.
class TDesktopLink final : public QObject
{
    Q_OBJECT
public:
    // Either service may be null: without a tray host watcher the notification area is taken as present, without a
    // notifier no notification is sent.
    // minimiseReversible: whether the program can bring a minimised window back by itself.
    // placesWindows: whether the program can put a window where it wants, as the flying strip must.
    TDesktopLink(TMainForm &form, ISound &sound, ITrayHost *trayHost, IDesktopNotifier *notifier,
                 bool minimiseReversible = true, bool placesWindows = true);
    ~TDesktopLink() override;

    bool TrayHostPresent() const;
    // Whether a reduce and an expand fly the strip between the window and the notification area. Not where the
    // program cannot place windows (Wayland): the strip would be put anywhere and could not move, every step's
    // forced repaint there waits for the compositor, holding the program for seconds, and Qt 6.4's Wayland backing
    // store has been seen to crash in such a repaint, ending the program with the alarm still set.
    bool Flights() const { return m_placesWindows; }
    // With no notification area: minimises the window to the taskbar (hides it where a minimise could not be
    // undone), with no flight, and returns true. Otherwise returns false and the caller reduces to the tray.
    bool ReduceWithoutTray();
    // A row rang; what: the row as the window shows it ("Alarm #1 07:30:00").
    void RowRang(const QString &what);
    // The user has seen to the rings (brought the window back, stopped the sound, quit): their notifications go.
    void RingAcknowledged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void TrayHostChanged(bool present);
    void BringToFront();

    TMainForm &m_form;
    ISound &m_sound;
    ITrayHost *m_trayHost;
    IDesktopNotifier *m_notifier;
    bool m_minimiseReversible;
    bool m_placesWindows;
};
