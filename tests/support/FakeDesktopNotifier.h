#pragma once

#include "platform/DesktopNotifier.h"
#include "support/RecordingSound.h"

#include <vector>

// Records the notifications sent, each with how many sounds had been played when it was sent.
class TFakeDesktopNotifier final : public IDesktopNotifier
{
public:
    explicit TFakeDesktopNotifier(const TRecordingSound *sound = nullptr) : m_sound(sound) {}

    struct TSent
    {
        QString Summary, Body;
        int SoundsBefore = 0;
        bool operator==(const TSent &) const = default;
    };

    void Notify(const QString &summary, const QString &body) override
    {
        Sent.push_back({summary, body, m_sound ? int(m_sound->Played.size()) : 0});
    }

    // The user clicks the latest notification.
    void Click()
    {
        if (OnActivated)
            OnActivated();
    }

    std::vector<TSent> Sent;

private:
    const TRecordingSound *m_sound;
};
