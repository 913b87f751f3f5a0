#pragma once

#include <QObject>
#include <QString>

class IDesktopNotifier;
class ITrayHost;
class TMainForm;

// The main window's rules for what the desktop offers or lacks. Without a notification area the window can only be
// reduced to the taskbar, so it is minimised there instead of hidden; a notification area that arrives late gets
// the icon, and one that goes away while the window is hidden gives the window back. A row that rings sends a
// desktop notification, whose click brings the window to the front.
class TDesktopLink final : public QObject
{
    Q_OBJECT
public:
    // Either service may be null: without a tray host watcher the notification area is taken as present, without a
    // notifier no notification is sent.
    TDesktopLink(TMainForm &form, ITrayHost *trayHost, IDesktopNotifier *notifier);
    ~TDesktopLink() override;

    bool TrayHostPresent() const;
    // With no notification area: minimises the window to the taskbar, with no flight, and returns true. Otherwise
    // returns false and the caller reduces to the tray.
    bool ReduceWithoutTray();
    // A row rang; what: the row as the window shows it ("Alarm #1 07:30:00").
    void RowRang(const QString &what);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void TrayHostChanged(bool present);
    void BringToFront();

    TMainForm &m_form;
    ITrayHost *m_trayHost;
    IDesktopNotifier *m_notifier;
};
