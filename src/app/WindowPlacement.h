#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

class QWidget;

// Keeps a top-level window's outer position: the top-left corner of its frame, as the settings store it. On X11 a
// window is placed by its client area until the window manager has framed it, so a position applied before the
// frame exists lands a title bar and a border away from the frame's; the placement applies it again, by the frame,
// once the frame is known, and again each time the window is shown after being hidden. A move made while the
// window is shown and settled (the user's drag) becomes the position.
class TWindowPlacement final : public QObject
{
public:
    explicit TWindowPlacement(QWidget &window);

    // Puts the window's outer top-left corner at pos, now and whenever it is shown again.
    void Place(QPoint pos);
    // Where the frame's top-left corner is, or will be once the window is shown.
    QPoint Position() const { return m_position; }

    // Raised when the shown window has settled in its place (its frame is known) and when it was moved after that.
    std::function<void()> OnMoved;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Apply();
    void Settle();

    QWidget &m_window;
    QPoint m_position;
    bool m_settling = false;
    int m_attempts = 0;
};
