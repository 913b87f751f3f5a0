#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>

#include <cstdint>
#include <functional>

class QWidget;

// Where a top-level window's frame should be, and what to make of each look at the window once it is on the screen.
// A window is placed by its client area; the window manager's frame around it (the title bar and borders, its
// extents) is known only after the window is framed, on some window managers after the window has already been
// drawn, and again after every hide and show. Kept apart from the window so that the order in which a window
// manager reports things can be played back without one.
class TFrameTracker
{
public:
    enum class TStep : std::uint8_t
    {
        None,    // nothing to do
        Move,    // the window is not where it belongs: ask for ClientTarget() again
        Settled, // the window is in its place, with its frame known as well as it will be
        Moved,   // the window was moved (by the user) after it had settled: Position() is its new place
    };

    // The frame's top-left corner goes to frame, now and whenever the window is shown again.
    void Place(QPoint frame);
    // The window is being shown (again): it must land at Position().
    void Shown();
    // The client position that puts the frame at Position(), with the frame extents reported (none while the
    // window is not framed yet).
    QPoint ClientTarget(QMargins reported) const;
    // The shown window is at client, with the frame extents reported.
    TStep Observe(QPoint client, QMargins reported);
    // Where the frame's top-left corner is, or will be once the window is shown.
    QPoint Position() const { return m_position; }

private:
    QMargins Extents(QMargins reported) const;

    QPoint m_position;
    // The extents of the frame the window manager last put around the window. A window that is shown again
    // reports none until it is framed anew, and a place given in the meantime would be a title bar off.
    QMargins m_known;
    bool m_settling = false;
    int m_attempts = 0;
    // What the last look saw, to tell a move of the window from a change of its frame alone.
    QPoint m_client;
    QMargins m_extents;
};

// Keeps a top-level window's outer position: the top-left corner of its frame, as the settings store it. Applied
// when the window is shown and again whenever the frame's extents become known; a move made while the window is
// shown and settled (the user's drag) becomes the position.
class TWindowPlacement final : public QObject
{
public:
    explicit TWindowPlacement(QWidget &window);

    // Puts the window's outer top-left corner at pos, now and whenever it is shown again.
    void Place(QPoint pos);
    // Where the frame's top-left corner is, or will be once the window is shown.
    QPoint Position() const { return m_tracker.Position(); }

    // Raised when the shown window has settled in its place (its frame is known) and when it was moved after that.
    std::function<void()> OnMoved;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Apply();
    void Look();

    QWidget &m_window;
    TFrameTracker m_tracker;
};
