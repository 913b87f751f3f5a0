#pragma once

#include <QDialog>

#include <memory>

struct TAlarmSettings;
struct TPlatform;
class QCloseEvent;
class QKeyEvent;
class QShowEvent;

namespace Ui {
class TSyncClockForm;
}

// Sets the computer's clock from an Internet time server and reports the clock's value before and after. Shown
// modally for one use; every attempt with a host stores it in the settings' HostTimeServer.
class TSyncClockForm : public QDialog
{
    Q_OBJECT
public:
    TSyncClockForm(QWidget *owner, TAlarmSettings &settings, TPlatform &platform);
    ~TSyncClockForm() override;

public Q_SLOTS:
    void FormShow();
    // Asks the server (blocking this thread for up to the client's time-out), sets the time of day and then the
    // date, reports the old and new values and closes; any failure is shown in an error box and leaves it open.
    // While the clock is set, timers and repaints go on but the dialog cannot be closed.
    void OkButtonClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void ShowError(const QString &text);

    std::unique_ptr<Ui::TSyncClockForm> ui;
    TAlarmSettings &m_settings;
    TPlatform &m_platform;
    bool m_syncing = false; // the clock is being set: no second attempt, no closing
};
