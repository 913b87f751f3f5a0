#pragma once

#include <QString>

// Plays sound files, one at a time, for the thread that runs the windows.
class ISound
{
public:
    virtual ~ISound() = default;
    // Returns when the sound has ended or has been stopped. While it waits, the calling thread goes on handling its
    // events, so windows repaint and a click or a key can call Stop. A sound already playing is stopped first. A
    // file that cannot be opened or decoded plays the default sound instead, and a sound that no device takes is
    // replaced by the desktop's beep. Nothing is reported to the caller.
    virtual void PlaySync(const QString &path) = 0;
    // Ends the sound that plays now at once; nothing when none plays.
    virtual void Stop() = 0;
    // True from the start of a sound until it has ended or stopped.
    virtual bool Playing() const = 0;
};
