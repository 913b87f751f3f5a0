#pragma once

#include "platform/Platform.h"
#include "support/FakeClock.h"
#include "support/FakeClockSetter.h"
#include "support/FakeNotice.h"
#include "support/FakeSntp.h"
#include "support/RecordingSound.h"

// Every platform service as a test double, wired into one TPlatform for a window under test. The fake clock starts
// at `start`; the recording sound moves it on by each sound's length, as a real sound takes its time.
struct TFakePlatform
{
    explicit TFakePlatform(TDateTime start = 0) : clock(start) {}
    TFakePlatform(const TFakePlatform &) = delete;
    TFakePlatform &operator=(const TFakePlatform &) = delete;

    TFakeClock clock;
    TRecordingSound sound{&clock};
    TFakeNotice notice;
    TFakeClockSetter setter;
    TFakeSntp sntp;
    TPlatform platform{clock, sound, notice, setter, sntp};
};
