#pragma once

#include "platform/Sound.h"
#include "support/FakeClock.h"

#include <QHash>
#include <QStringList>

#include <functional>

// Records every sound played and moves the fake clock on by the sound's length, as a real call would. While a
// sound "plays", WhilePlaying runs: it stands for what the user and the timer do meanwhile, and may call Stop,
// which cuts the sound short at the clock's time then.
class TRecordingSound final : public ISound
{
public:
    explicit TRecordingSound(TFakeClock *clock = nullptr) : m_clock(clock) {}

    void PlaySync(const QString &path) override
    {
        Stop();
        Played.push_back(path);
        const TDateTime start = m_clock ? m_clock->Now() : 0;
        m_playing = true;
        if (WhilePlaying)
            WhilePlaying(path);
        if (m_clock && m_playing) {
            const double left = LengthMs.value(path, DefaultLengthMs) - (m_clock->Now() - start) * MsecsPerDay;
            if (left > 0)
                m_clock->AdvanceMs(left);
        }
        m_playing = false;
    }

    void Stop() override
    {
        if (m_playing)
            ++Stops;
        m_playing = false;
    }

    bool Playing() const override { return m_playing; }

    QStringList Played;
    QHash<QString, double> LengthMs; // per path; others last DefaultLengthMs
    double DefaultLengthMs = 0;
    std::function<void(const QString &path)> WhilePlaying;
    int Stops = 0; // sounds cut short by Stop

private:
    TFakeClock *m_clock;
    bool m_playing = false;
};
