#pragma once

#include "platform/TrayHost.h"

// A notification area that a test brings and takes away.
class TFakeTrayHost final : public ITrayHost
{
public:
    explicit TFakeTrayHost(bool present) : m_present(present) {}

    bool Present() const override { return m_present; }

    // Changes the presence and tells the listener, as the real watcher does for a change it sees.
    void Set(bool present)
    {
        if (present == m_present)
            return;
        m_present = present;
        if (OnChanged)
            OnChanged(present);
    }

private:
    bool m_present;
};
