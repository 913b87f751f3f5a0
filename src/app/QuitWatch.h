#pragma once

#include <QObject>

#include <functional>

// Runs a handler when the application is asked to quit (the session manager ending the session, for one) before
// Qt asks the windows to close, which the main window would answer by hiding in the notification area and so keep
// the program running. The handler decides; Qt's quit goes on after it.
class TQuitWatch final : public QObject
{
public:
    explicit TQuitWatch(std::function<void()> onQuit);
    ~TQuitWatch() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_onQuit;
};
