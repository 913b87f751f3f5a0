#pragma once

#include "platform/SleepGuard.h"
#include "platform/WakeTimers.h"

#include <map>

// Wake timers that record what they were asked for.
class TFakeWakeTimers final : public IWakeTimers
{
public:
    TWakeAbility Ability() const override { return State; }
    bool Arm(int row, std::int64_t msecsFromNow) override
    {
        ++Arms;
        if (State != TWakeAbility::Ready)
            return false;
        Armed[row] = msecsFromNow;
        return true;
    }
    void Disarm(int row) override { Armed.erase(row); }

    TWakeAbility State = TWakeAbility::Ready;
    std::map<int, std::int64_t> Armed; // row -> milliseconds from the moment it was armed
    int Arms = 0;
};

// A login manager that records which inhibitors are held; the test raises the sleep signals itself.
class TFakeSleepGuard final : public ISleepGuard
{
public:
    void HoldSleepDelay(bool hold) override { Delay = hold; }
    void HoldIdleBlock(bool hold) override { Block = hold; }
    bool HoldsSleepDelay() const override { return Delay; }
    bool HoldsIdleBlock() const override { return Block; }
    void Sleep(bool sleeping)
    {
        if (OnPrepareForSleep)
            OnPrepareForSleep(sleeping);
    }

    bool Delay = false;
    bool Block = false;
};
