#pragma once

#include "platform/DesktopNotifier.h"
#include "support/RecordingSound.h"

#include <utility>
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

    void Withdraw() override { ++Withdrawals; }

    QByteArray TakeActivationToken() override { return std::exchange(Token, {}); }

    // The user clicks the latest notification; the service may send an activation token with the click.
    void Click(const QByteArray &token = {})
    {
        Token = token;
        if (OnActivated)
            OnActivated();
    }

    // The user takes the "Stop" action.
    void ClickStop()
    {
        if (OnStop)
            OnStop();
    }

    std::vector<TSent> Sent;
    int Withdrawals = 0;
    QByteArray Token; // left untaken by the program

private:
    const TRecordingSound *m_sound;
};
