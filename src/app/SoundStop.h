#pragma once

#include <QObject>

#include <functional>

class ISound;
class QWidget;

// Lets the user silence a sound that plays: Escape anywhere in the window, or a press on the clock. Keys and
// presses pass on unchanged while nothing plays.
class TSoundStop final : public QObject
{
public:
    // Lives as a child of `window`; `clock` is the window's time display.
    TSoundStop(QWidget &window, QWidget &clock, ISound &sound);

    // Raised after the user stopped a sound here.
    std::function<void()> OnStopped;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &m_window;
    QWidget &m_clock;
    ISound &m_sound;
};
