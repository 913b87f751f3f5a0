// tocsinet-wake: holds the timers that wake the computer from suspend for Tocsinet's armed alarms. It is the one
// part of Tocsinet that may carry the CAP_WAKE_ALARM file capability, so it stays small: no Qt, no files beyond
// /sys/power/state, and nothing but its own pipe as input. The protocol is described in WakeAlarms.h.
#include "wake/WakeAlarms.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void Say(const std::string &line)
{
    std::string out = line + '\n';
    std::string_view rest(out);
    while (!rest.empty()) {
        const ssize_t written = write(STDOUT_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            _exit(0); // the program has gone: nothing is left to wake the computer for
        rest.remove_prefix(std::size_t(written));
    }
}

class TWakeTable
{
public:
    TWakeTable() { m_fds.fill(-1); }
    ~TWakeTable()
    {
        for (int row = 0; row < MaxWakeRows; ++row)
            Disarm(row);
    }
    TWakeTable(const TWakeTable &) = delete;
    TWakeTable &operator=(const TWakeTable &) = delete;

    // Empty when armed, else why not.
    std::string Arm(int row, std::int64_t epochMs)
    {
        if (m_fds[row] < 0) {
            m_fds[row] = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK);
            if (m_fds[row] < 0)
                return std::strerror(errno);
        }
        itimerspec when{};
        when.it_value.tv_sec = time_t(epochMs / 1000);
        when.it_value.tv_nsec = long(epochMs % 1000) * 1000000L;
        // Absolute on the wall clock: a clock set meanwhile moves the wake-up with it, as it moves the alarm.
        if (timerfd_settime(m_fds[row], TFD_TIMER_ABSTIME, &when, nullptr) != 0) {
            const std::string why = std::strerror(errno);
            Disarm(row);
            return why;
        }
        return {};
    }

    void Disarm(int row)
    {
        if (m_fds[row] >= 0)
            close(m_fds[row]);
        m_fds[row] = -1;
    }

    int Fd(int row) const { return m_fds[row]; }

private:
    std::array<int, MaxWakeRows> m_fds{};
};

// Returns false when the helper should end.
bool Obey(std::string_view line, TWakeTable &table)
{
    const std::optional<TWakeCommand> command = ParseWakeCommand(line);
    if (!command) {
        Say("unknown");
        return true;
    }
    const std::string row = std::to_string(command->Row);
    switch (command->What) {
    case TWakeCommand::Kind::Quit:
        return false;
    case TWakeCommand::Kind::Disarm:
        table.Disarm(command->Row);
        Say("disarmed " + row);
        return true;
    case TWakeCommand::Kind::Arm: {
        const std::string why = table.Arm(command->Row, command->EpochMs);
        Say(why.empty() ? "armed " + row : "failed " + row + ' ' + why);
        return true;
    }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const char *powerState = "/sys/power/state";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--power-state" && i + 1 < argc) {
            powerState = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--power-state FILE]\n", argv[0]);
            return 2;
        }
    }
    // Ends with the program even if the program could not close the pipe (killed), and not only at the next read.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 0;
    signal(SIGPIPE, SIG_IGN);

    const TWakeFacts facts = ProbeWake(powerState);
    Say("status " + std::string(StatusWord(JudgeWake(facts))) + ' ' + FactsText(facts));
    if (facts.TimerError != 0)
        return 0; // no timer of this kind can be made (no capability): nothing to offer

    TWakeTable table;
    std::string pending;
    bool discarding = false; // inside a line that grew past the limit
    for (;;) {
        std::array<pollfd, MaxWakeRows + 1> fds{};
        fds[0] = {STDIN_FILENO, POLLIN, 0};
        for (int row = 0; row < MaxWakeRows; ++row)
            fds[std::size_t(row) + 1] = {table.Fd(row), POLLIN, 0}; // a negative fd is skipped by poll
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        for (int row = 0; row < MaxWakeRows; ++row) {
            if (fds[std::size_t(row) + 1].revents & POLLIN) {
                table.Disarm(row);
                Say("fired " + std::to_string(row));
            }
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[512];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return 0; // the program closed its end, or ended
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                if (pending.size() > MaxWakeLine)
                    discarding = true;
                if (!discarding)
                    pending += buffer[i];
                continue;
            }
            if (discarding)
                Say("unknown");
            else if (!Obey(pending, table))
                return 0;
            pending.clear();
            discarding = false;
        }
    }
}
