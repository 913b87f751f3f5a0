#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Desktop notifications: a message that the desktop shows wherever the user is looking, on top of a full-screen
// program or on another workspace.
class IDesktopNotifier
{
public:
    virtual ~IDesktopNotifier() = default;
    // Sends one urgent notification, with a "Stop" action beside the default one, and returns at once: a missing,
    // failing or slow notification service costs the caller nothing and is not reported.
    virtual void Notify(const QString &summary, const QString &body) = 0;
    // Takes every notification sent so far off the screen, those still on their way included. Urgent ones stay until
    // withdrawn, and a desktop that shows one at a time would hide a newer alarm behind an older one.
    virtual void Withdraw() = 0;
    // The activation token that came with the latest default action, once; empty when the service sent none.
    virtual QByteArray TakeActivationToken() = 0;
    // Raised when the user takes a sent notification's default action (usually a click on it).
    std::function<void()> OnActivated;
    // Raised when the user takes a sent notification's "Stop" action.
    std::function<void()> OnStop;
};
