// Feeds arbitrary lines to the wake-up helper's command reader, the one input of a program that may carry a
// capability. A line is read as one command or refused; a command read is well formed (a row in range, a time
// after the epoch) and reads back the same from its own canonical text. The sleep states of the input are judged
// without fault.
#include "wake/WakeAlarms.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    if (const std::optional<TWakeCommand> command = ParseWakeCommand(line)) {
        if (command->Row < 0 || command->Row >= MaxWakeRows || line.size() > MaxWakeLine)
            std::abort();
        std::string canonical;
        switch (command->What) {
        case TWakeCommand::Kind::Arm:
            if (command->EpochMs <= 0)
                std::abort();
            canonical = "arm " + std::to_string(command->Row) + ' ' + std::to_string(command->EpochMs);
            break;
        case TWakeCommand::Kind::Disarm:
            canonical = "disarm " + std::to_string(command->Row);
            break;
        case TWakeCommand::Kind::Quit:
            canonical = "quit";
            break;
        }
        const std::optional<TWakeCommand> again = ParseWakeCommand(canonical);
        if (!again || again->What != command->What || again->Row != command->Row || again->EpochMs != command->EpochMs)
            std::abort();
    }
    const TWakeStatus status = JudgeWake({true, 0, std::string(line)});
    if (status != TWakeStatus::Ready && status != TWakeStatus::NoSleep)
        std::abort();
    return 0;
}
