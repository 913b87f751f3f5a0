/*
 * Holds the pure parts of the wake helper: gathering and judging what the system allows, turning
 * the result into protocol words, and parsing the program's command lines. ProbeWake makes the
 * only system calls here and fills a TWakeFacts. JudgeWake and FactsText read those facts to build
 * the helper's status line, and StatusFromWord turns the status word back into a status.
 * ParseWakeCommand and HasWord share Words, which splits on single spaces.
 */
#include "wake/WakeAlarms.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Empty words are kept so that stray spaces reject a line. Example: "arm  3" gives "arm", "", "3",
// a leading space gives a leading "", and an empty line gives no words.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = line.find(' ', at);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        words.push_back(line.substr(at, stop - at)); // an empty word (two spaces) makes the line malformed
        if (end == std::string_view::npos)
            break;
        at = end + 1;
        // A trailing space ends the loop before another pass, so the empty last word is added
        // here. Example: "quit " gives two words and is not a quit.
        if (at == line.size())
            words.emplace_back();
    }
    return words;
}

// Signs are refused outright because from_chars takes '-' for signed types. The whole text must
// parse and fit in T, so "12x" and an int past its range both give nullopt.
template <typename T> std::optional<T> Number(std::string_view text)
{
    T value{};
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Trailing CR and LF are dropped, so the last word of a file line such as "freeze mem\n" still
// matches "mem".
bool HasWord(std::string_view text, std::string_view word)
{
    for (std::string_view w : Words(text)) {
        while (!w.empty() && (w.back() == '\n' || w.back() == '\r'))
            w.remove_suffix(1);
        if (w == word)
            return true;
    }
    return false;
}

} // namespace

// The checks run in a fixed order, so a machine lacking both the clock and sleep states reports
// NoClock.
TWakeStatus JudgeWake(const TWakeFacts &facts)
{
    if (!facts.ClockPresent)
        return TWakeStatus::NoClock;
    if (facts.TimerError != 0)
        return TWakeStatus::NoCapability;
    // Example: "freeze mem disk\n" is Ready, and "disk\n" or an empty string is NoSleep.
    if (!HasWord(facts.PowerStates, "mem") && !HasWord(facts.PowerStates, "freeze"))
        return TWakeStatus::NoSleep;
    return TWakeStatus::Ready;
}

TWakeFacts ProbeWake(const char *powerStateFile)
{
    TWakeFacts facts;
    timespec resolution{};
    facts.ClockPresent = clock_getres(CLOCK_REALTIME_ALARM, &resolution) == 0;
    const int fd = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC);
    // errno is read straight after the failing call, before close could change it.
    facts.TimerError = fd < 0 ? errno : 0;
    if (fd >= 0)
        close(fd);
    // The "e" mode sets close-on-exec. Only the first 256 bytes are kept, and a missing file
    // leaves PowerStates empty.
    if (FILE *file = std::fopen(powerStateFile, "re")) {
        char buffer[256];
        const std::size_t read = std::fread(buffer, 1, sizeof buffer, file);
        facts.PowerStates.assign(buffer, read);
        std::fclose(file);
    }
    return facts;
}

std::string FactsText(const TWakeFacts &facts)
{
    // Passing a present clock and no timer error leaves the sleep states as the only thing that
    // decides.
    const bool sleeps = JudgeWake({true, 0, facts.PowerStates}) == TWakeStatus::Ready;
    // Example: EPERM with sleep states present gives "clock=yes timer=denied sleep=yes". Any other
    // errno is printed as its number.
    const std::string timer = facts.TimerError == 0       ? "ok"
                              : facts.TimerError == EPERM ? "denied"
                                                          : std::to_string(facts.TimerError);
    return std::string("clock=") + (facts.ClockPresent ? "yes" : "no") + " timer=" + timer +
           " sleep=" + (sleeps ? "yes" : "no");
}

std::string_view StatusWord(TWakeStatus status)
{
    switch (status) {
    case TWakeStatus::Ready:
        return "ready";
    case TWakeStatus::NoClock:
        return "no-clock";
    case TWakeStatus::NoCapability:
        return "no-capability";
    case TWakeStatus::NoSleep:
        return "no-sleep";
    }
    // Reached only for a value outside the four enumerators.
    return "no-clock";
}

std::optional<TWakeStatus> StatusFromWord(std::string_view word)
{
    // The search goes through StatusWord, so the two directions cannot drift apart.
    for (TWakeStatus status :
         {TWakeStatus::Ready, TWakeStatus::NoClock, TWakeStatus::NoCapability, TWakeStatus::NoSleep}) {
        if (StatusWord(status) == word)
            return status;
    }
    return std::nullopt;
}

std::optional<TWakeCommand> ParseWakeCommand(std::string_view line)
{
    // The length is checked before splitting, which keeps the work on one line bounded.
    if (line.size() > MaxWakeLine)
        return std::nullopt;
    const std::vector<std::string_view> words = Words(line);
    if (words.empty())
        return std::nullopt;
    TWakeCommand command;
    if (words[0] == "quit" && words.size() == 1) {
        command.What = TWakeCommand::Kind::Quit;
        return command;
    }
    const bool arm = words[0] == "arm" && words.size() == 3;
    const bool disarm = words[0] == "disarm" && words.size() == 2;
    if (!arm && !disarm)
        return std::nullopt;
    const std::optional<int> row = Number<int>(words[1]);
    // Number has already refused negative values, so a row that passes lies in 0 to MaxWakeRows -
    // 1.
    if (!row || *row >= MaxWakeRows)
        return std::nullopt;
    command.Row = *row;
    command.What = arm ? TWakeCommand::Kind::Arm : TWakeCommand::Kind::Disarm;
    if (arm) {
        const std::optional<std::int64_t> ms = Number<std::int64_t>(words[2]);
        // Zero is refused because an all-zero it_value disarms a timerfd instead of arming it.
        if (!ms || *ms == 0)
            return std::nullopt;
        command.EpochMs = *ms;
    }
    return command;
}
