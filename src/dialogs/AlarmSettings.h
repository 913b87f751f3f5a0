#pragma once

#include <QString>

#include <array>

// The main window's settings fields that the dialogs edit in place. Each carries the name of its key in the
// settings file.
struct TAlarmSettings
{
    int UserMode = 0; // 0 time alarm, 1 timer alarm; other values are kept but arm rows for midnight
    QString AlarmSound;
    bool PreAlarm = false;
    int PreAlarmTimeSec = 0; // seconds before the target that the pre-alarm starts
    QString PreAlarmSound;
    QString HostTimeServer;
    std::array<bool, 3> Wake{}; // "Wake1" to "Wake3": the row wakes the computer from suspend
    int WakeLeadSec = 60;       // "WakeLeadSec": how many seconds before the ring the computer wakes
    bool StartAtLogin = false;  // "StartAtLogin": started at login while a row is armed (on in a new file)

    bool operator==(const TAlarmSettings &) const = default;
};
