#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a process can do about waking the computer from suspend, checked in this order: a clock that can wake the
// machine at all, the right to set it, and a sleep state to wake from. The first check that fails decides.
enum class TWakeStatus : std::uint8_t
{
    Ready = 0,        // a timer armed now wakes the computer
    NoClock = 1,      // no real-time clock that can wake the machine (timers then fire only while it is awake)
    NoCapability = 2, // the process lacks CAP_WAKE_ALARM, so it cannot make such a timer at all
    NoSleep = 3,      // the kernel offers neither suspend to RAM ("mem") nor suspend to idle ("freeze")
};

// The raw facts behind the status, gathered by the caller so that the judgement can be checked without them.
struct TWakeFacts
{
    bool ClockPresent = false; // clock_getres(CLOCK_REALTIME_ALARM) succeeded
    int TimerError = 0;        // errno of timerfd_create(CLOCK_REALTIME_ALARM), 0 when it succeeded
    std::string PowerStates;   // the contents of /sys/power/state; empty when it could not be read
};

TWakeStatus JudgeWake(const TWakeFacts &facts);

// Gathers the facts for this process; powerStateFile is normally /sys/power/state.
TWakeFacts ProbeWake(const char *powerStateFile);

// The facts as the status line shows them after the word: "clock=yes|no timer=ok|denied|<errno> sleep=yes|no".
std::string FactsText(const TWakeFacts &facts);

// The word a status travels as on the helper's pipe ("ready", "no-clock", "no-capability", "no-sleep"), and back.
std::string_view StatusWord(TWakeStatus status);
std::optional<TWakeStatus> StatusFromWord(std::string_view word);

// One line from the program to the helper, which answers each on its standard output:
//   arm <row> <ms>    wake the computer at <ms> milliseconds after the Unix epoch (CLOCK_REALTIME): "armed <row>",
//                     or "failed <row> <reason>"; a row armed again moves to the new time
//   disarm <row>      "disarmed <row>", also for a row that was not armed
//   quit              ends the helper, as does the end of its input
// The helper starts by writing "status <word> <facts>" (it ends there when it cannot make a timer) and writes "fired
// <row>" when a row's time has come (the row is then no longer armed). Rows are 0 to MaxWakeRows - 1; anything else is
// answered with "unknown".
inline constexpr int MaxWakeRows = 16;
inline constexpr std::size_t MaxWakeLine = 256;

struct TWakeCommand
{
    enum class Kind : std::uint8_t
    {
        Arm,
        Disarm,
        Quit
    };
    Kind What = Kind::Quit;
    int Row = 0;
    std::int64_t EpochMs = 0;
};

// Reads one line without its line break; nullopt for anything that is not exactly one of the commands above.
std::optional<TWakeCommand> ParseWakeCommand(std::string_view line);
