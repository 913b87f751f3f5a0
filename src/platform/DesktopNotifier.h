#pragma once

#include <QString>

#include <functional>

// Desktop notifications: a message that the desktop shows wherever the user is looking, on top of a full-screen
// program or on another workspace.
class IDesktopNotifier
{
public:
    virtual ~IDesktopNotifier() = default;
    // Sends one urgent notification and returns at once: a missing, failing or slow notification service costs the
    // caller nothing and is not reported.
    virtual void Notify(const QString &summary, const QString &body) = 0;
    // Raised when the user takes a sent notification's default action (usually a click on it).
    std::function<void()> OnActivated;
};
