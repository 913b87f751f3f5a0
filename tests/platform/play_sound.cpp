// Plays one file through TSoundPlayer, as the alarm does, and prints how long the call took in milliseconds. On
// standard error it names the outcome: played, stopped, or unheard (the beep stood in).
// Usage: play_sound <path>
#include "platform/Notice.h"
#include "platform/SoundPlayer.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cstdio>

namespace {
// No desktop here: the beep that stands in for an unheard sound is only named.
class TPrintedNotice final : public IUserNotice
{
public:
    void Beep() override { std::fprintf(stderr, "beep\n"); }
    void Message(QWidget *, const QString &, const QString &, Icon) override {}
    void Error(QWidget *, const QString &) override {}
};
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: play_sound <path>\n");
        return 2;
    }
    QCoreApplication app(argc, argv); // PlaySync keeps an event loop going, as in the program
    TPrintedNotice notice;
    setUserNotice(&notice);
    TSoundPlayer player;
    const auto started = std::chrono::steady_clock::now();
    player.PlaySync(QString::fromLocal8Bit(argv[1]));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    std::printf("%lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    const char *outcome[] = {"played", "stopped", "unheard"};
    std::fprintf(stderr, "outcome: %s\n", outcome[static_cast<int>(player.LastOutcome())]);
    setUserNotice(nullptr);
    return 0;
}
