#pragma once

#include <functional>

// Whether the desktop has a notification area that can hold the program's icon. Desktops without one are common
// (GNOME shows none by default), and a panel that hosts it may start late or restart.
class ITrayHost
{
public:
    virtual ~ITrayHost() = default;
    virtual bool Present() const = 0;
    // Raised, from the event loop, each time the notification area arrives or goes away.
    std::function<void(bool present)> OnChanged;
};
