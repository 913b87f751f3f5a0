/*
 * Tests the wake-alarm helper, first through its pure decision and parsing functions, then as a
 * child process spoken to line by line over stdin and stdout. THelper starts the helper,
 * optionally behind a setpriv prefix, and reads its replies against a deadline. The WakeHelper
 * fixture gives each test a world-readable temporary folder holding a power-state file, which is
 * passed with --power-state, and copies of the helper binary. Expected status lines come from
 * running ProbeWake and JudgeWake on that same file, so tests match the machine instead of fixed
 * text. Most process tests skip unless run as root. The last test forks by hand and becomes a
 * subreaper to watch the helper die with its parent.
 */
#include "support/TestSupport.h"

#include "wake/WakeAlarms.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

// One table row: its name serves as both the printed parameter and the test name suffix.
struct TJudgeCase
{
    const char *name;
    TWakeFacts facts;
    TWakeStatus status;
    friend void PrintTo(const TJudgeCase &c, std::ostream *os) { *os << c.name; }
};

class WakeJudge : public testing::TestWithParam<TJudgeCase>
{
};

// The rows pin down the order of checks: no_clock_before_capability has both a missing clock and
// EPERM, yet expects NoClock.
TEST_P(WakeJudge, FirstFailedCheckDecides)
{
    EXPECT_EQ(JudgeWake(GetParam().facts), GetParam().status);
}

// The lambda turns each row's name into the test name, for example
// Facts/WakeJudge.FirstFailedCheckDecides/all_there.
INSTANTIATE_TEST_SUITE_P(
    Facts, WakeJudge,
    testing::Values(TJudgeCase{"all_there", {true, 0, "freeze mem disk\n"}, TWakeStatus::Ready},
                    TJudgeCase{"idle_suspend_only", {true, 0, "freeze\n"}, TWakeStatus::Ready},
                    TJudgeCase{"no_clock_before_capability", {false, EPERM, "mem\n"}, TWakeStatus::NoClock},
                    TJudgeCase{"no_capability", {true, EPERM, "mem\n"}, TWakeStatus::NoCapability},
                    TJudgeCase{"hibernation_only", {true, 0, "disk\n"}, TWakeStatus::NoSleep},
                    TJudgeCase{"word_not_prefix", {true, 0, "memory standby\n"}, TWakeStatus::NoSleep},
                    TJudgeCase{"unreadable_state", {true, 0, ""}, TWakeStatus::NoSleep}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(WakeProtocol, ReadsOnlyWellFormedCommands)
{
    // arm takes a row and an epoch time in milliseconds, disarm takes only a row, and quit takes
    // nothing.
    const std::optional<TWakeCommand> arm = ParseWakeCommand("arm 2 1765650000123");
    ASSERT_TRUE(arm);
    EXPECT_EQ(arm->What, TWakeCommand::Kind::Arm);
    EXPECT_EQ(arm->Row, 2);
    EXPECT_EQ(arm->EpochMs, 1765650000123);
    const std::optional<TWakeCommand> disarm = ParseWakeCommand("disarm 15");
    ASSERT_TRUE(disarm);
    EXPECT_EQ(disarm->What, TWakeCommand::Kind::Disarm);
    EXPECT_EQ(disarm->Row, 15);
    ASSERT_TRUE(ParseWakeCommand("quit"));
    // The rejects fix the grammar: rows run 0..15 (16 fails), the time must be positive and
    // unsigned, separators are single spaces, and a trailing space, carriage return, capitals or
    // an overflowing number are all refused.
    for (const char *bad : {"", "arm", "arm 1", "arm 1 2 3", "arm -1 5", "arm 16 5", "arm 1 -5", "arm 1 0", "arm 1 +5",
                            "arm  1 5", "arm 1 5 ", "arm x 5", "arm 1 99999999999999999999", "disarm", "disarm 1 2",
                            "quit now", "ARM 1 5", "arm 1 5\r"})
        EXPECT_FALSE(ParseWakeCommand(bad)) << bad;
    // A line longer than MaxWakeLine is refused even when it is otherwise well formed.
    EXPECT_FALSE(ParseWakeCommand("arm 1 " + std::string(MaxWakeLine, '1')));
}

std::int64_t EpochMsNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Wall-clock milliseconds, matching what arm expects: tv_sec 1765650000 and tv_nsec 123456789
    // give 1765650000123.
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The helper as a child of the test, talked to line by line.
class THelper
{
public:
    // prefix: a command that runs the helper (setpriv and its options), or none.
    explicit THelper(const QString &program, QStringList prefix = {}, const QString &powerState = {})
    {
        // The prefix comes first, so takeFirst below makes setpriv the program when there is a
        // prefix and the helper itself when there is none.
        QStringList args = prefix;
        args << program;
        if (!powerState.isEmpty())
            args << QStringLiteral("--power-state") << powerState;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(args.takeFirst(), args);
    }
    // Kills any helper still running so none outlives its test.
    ~THelper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    void Send(const std::string &line) { m_process.write(QByteArray::fromStdString(line + '\n')); }

    // The next line, or the empty text after timeoutMs.
    QString Line(int timeoutMs = 3000)
    {
        // The deadline is fixed once, so repeated partial reads cannot stretch the total wait past
        // timeoutMs.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_process.canReadLine()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // Stops at the deadline, or when waitForReadyRead reports that no data came, for
            // instance because the helper exited.
            if (left.count() <= 0 || !m_process.waitForReadyRead(int(left.count())))
                break;
        }
        // Trimmed, so the newline is gone. A timeout and an empty line from the helper both come
        // back as empty text.
        return m_process.canReadLine() ? QString::fromUtf8(m_process.readLine()).trimmed() : QString();
    }

    QProcess &Process() { return m_process; }

private:
    QProcess m_process;
};

// What this machine offers the test as root: the status the helper must report, from the same checks made here.
QString ExpectedStatusLine(const QString &powerState, bool capability)
{
    // Runs the same probe the helper makes, on the same file. Without the capability the timer
    // error is forced to EPERM, which is how an unprivileged helper sees timer creation refused.
    TWakeFacts facts = ProbeWake(powerState.toLocal8Bit().constData());
    if (!capability)
        facts.TimerError = EPERM;
    return QStringLiteral("status %1 %2")
        .arg(QString::fromStdString(std::string(StatusWord(JudgeWake(facts)))),
             QString::fromStdString(FactsText(facts)));
}

class WakeHelper : public testing::Test
{
protected:
    void SetUp() override
    {
        // Mode 0755 on the folder lets nobody reach the helper copies and the state file.
        ASSERT_TRUE(m_dir.isValid());
        // Readable by the unprivileged user that some tests switch to.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther |
                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        QFile state(PowerState());
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
        // Offers all three sleep kinds, so the status is Ready unless a test rewrites the file.
        state.write("freeze mem disk\n");
    }

    QString PowerState() const { return m_dir.filePath(QStringLiteral("state")); }

    // A copy of the helper in the test's folder, with the capability set on it when asked.
    QString Copy(const QString &name, bool withCapability)
    {
        const QString path = m_dir.filePath(name);
        // setcap acts on a copy, not on the built binary, and needs root. A failure is recorded,
        // but the path is still returned.
        EXPECT_TRUE(QFile::copy(QStringLiteral(TOCSINET_WAKE_HELPER), path));
        if (withCapability) {
            const int rc = QProcess::execute(QStringLiteral("setcap"), {QStringLiteral("cap_wake_alarm+ep"), path});
            EXPECT_EQ(rc, 0) << "setcap failed";
        }
        return path;
    }

    static QStringList AsNobody(const QStringList &extra = {})
    {
        // setpriv drops the real and effective ids to nobody and nogroup and clears supplementary
        // groups; extra adds options such as capability sets.
        return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                           QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")} +
               extra;
    }

    // Arms row 0 one second ahead and checks that it fires within 50 ms of that moment.
    static void FiresOnTime(THelper &helper)
    {
        // The target is one second ahead. Line waits up to 3 s, and the firing must land within 50
        // ms of the target by the wall clock.
        const std::int64_t target = EpochMsNow() + 1000;
        helper.Send("arm 0 " + std::to_string(target));
        ASSERT_EQ(helper.Line(), u"armed 0"_s);
        ASSERT_EQ(helper.Line(3000), u"fired 0"_s);
        EXPECT_NEAR(double(EpochMsNow()), double(target), 50.0);
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/tocsinet-wake-XXXXXX")};
};

TEST_F(WakeHelper, AsRootReportsTheMachineAndFiresOnTime)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    THelper helper(QStringLiteral(TOCSINET_WAKE_HELPER), {}, PowerState());
    EXPECT_EQ(helper.Line(), ExpectedStatusLine(PowerState(), true));
    FiresOnTime(helper);
}

TEST_F(WakeHelper, ReportsAMachineThatCannotSuspend)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    QFile state(PowerState());
    // Truncate is needed because disk followed by a newline is shorter than the fixture's text;
    // without it the file would read disk, newline, mem disk.
    ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
    state.write("disk\n");
    state.close();
    THelper helper(QStringLiteral(TOCSINET_WAKE_HELPER), {}, PowerState());
    const QString status = helper.Line();
    // The sleep=no suffix matches the judge's NoSleep for a machine offering hibernation only.
    EXPECT_TRUE(status.endsWith(u" sleep=no"_s)) << status.toStdString();
    EXPECT_EQ(status, ExpectedStatusLine(PowerState(), true));
}

TEST_F(WakeHelper, ArmsRearmsAndDisarmsRowsApart)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    THelper helper(QStringLiteral(TOCSINET_WAKE_HELPER), {}, PowerState());
    ASSERT_TRUE(helper.Line().startsWith(u"status "_s));
    // All times share one now. Row 3 (+400) is disarmed before it fires, row 2 (+600) fires first,
    // and row 1, moved from +60 s to +800, fires second.
    const std::int64_t now = EpochMsNow();
    helper.Send("arm 1 " + std::to_string(now + 60000));
    helper.Send("arm 2 " + std::to_string(now + 600));
    helper.Send("arm 3 " + std::to_string(now + 400));
    helper.Send("arm 1 " + std::to_string(now + 800)); // moved earlier
    helper.Send("disarm 3");
    helper.Send("disarm 4"); // never armed
    helper.Send("bogus");
    // Every command gets a reply in the order sent, even a disarm of an unarmed row; an
    // unrecognised line gets unknown.
    for (const char *answer : {"armed 1", "armed 2", "armed 3", "armed 1", "disarmed 3", "disarmed 4", "unknown"})
        EXPECT_EQ(helper.Line(), QString::fromLatin1(answer));
    EXPECT_EQ(helper.Line(), u"fired 2"_s);
    EXPECT_EQ(helper.Line(), u"fired 1"_s);
    // The 700 ms of silence shows that neither row 3 nor a second firing of row 1 comes after row
    // 1 fires.
    EXPECT_EQ(helper.Line(700), QString()) << "a disarmed row fired";
    helper.Send("quit");
    // quit ends the helper with exit code 0.
    ASSERT_TRUE(helper.Process().waitForFinished(3000));
    EXPECT_EQ(helper.Process().exitCode(), 0);
}

TEST_F(WakeHelper, UnprivilegedWithoutCapabilityMakesNoTimer)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    THelper helper(Copy(u"plain"_s, false), AsNobody(), PowerState());
    const QString status = helper.Line();
    EXPECT_EQ(status, ExpectedStatusLine(PowerState(), false));
    EXPECT_TRUE(status.contains(u" timer=denied "_s)) << status.toStdString();
    // With the timer denied, the helper reports its status and exits without waiting for commands.
    ASSERT_TRUE(helper.Process().waitForFinished(3000)) << "nothing to offer, yet still running";
}

TEST_F(WakeHelper, UnprivilegedWithFileCapabilityFiresOnTime)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set a capability and become another user";
    THelper helper(Copy(u"capable"_s, true), AsNobody(), PowerState());
    EXPECT_EQ(helper.Line(), ExpectedStatusLine(PowerState(), true));
    FiresOnTime(helper);
}

TEST_F(WakeHelper, UnprivilegedWithAmbientCapabilityFiresOnTime)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    // As a session whose manager hands out the capability: inheritable and ambient, on a binary without one.
    THelper helper(Copy(u"ambient"_s, false), AsNobody({u"--inh-caps=+wake_alarm"_s, u"--ambient-caps=+wake_alarm"_s}),
                   PowerState());
    EXPECT_EQ(helper.Line(), ExpectedStatusLine(PowerState(), true));
    FiresOnTime(helper);
}

TEST_F(WakeHelper, EndsWhenItsInputCloses)
{
    // Needs no root: closing stdin alone must end the helper normally.
    THelper helper(QStringLiteral(TOCSINET_WAKE_HELPER), {}, PowerState());
    ASSERT_TRUE(helper.Line().startsWith(u"status "_s));
    helper.Process().closeWriteChannel();
    ASSERT_TRUE(helper.Process().waitForFinished(3000));
    EXPECT_EQ(helper.Process().exitStatus(), QProcess::NormalExit);
}

TEST_F(WakeHelper, EndsWhenItsProgramIsKilled)
{
    // The helper's input stays open (this test holds it), so only the death signal can end it. Its parent is a
    // stand-in for the program; this test adopts the helper when the stand-in dies, to see how it ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // input feeds the helper's stdin, output carries its stdout, and pids passes the grandchild's
    // pid up, since the helper is not the test's own child.
    int input[2];
    int output[2];
    int pids[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    ASSERT_EQ(pipe(pids), 0);
    const QByteArray helperPath = QByteArrayLiteral(TOCSINET_WAKE_HELPER);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // The middle process forks the helper and then pauses forever, so only the SIGKILL below
        // ends it.
        const pid_t helper = fork();
        if (helper == 0) {
            // Wires the pipes to stdin and stdout before exec; exit code 127 marks a failed exec.
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            execl(helperPath.constData(), helperPath.constData(), static_cast<char *>(nullptr));
            _exit(127);
        }
        write(pids[1], &helper, sizeof helper);
        for (;;)
            pause();
    }
    // Closes the ends this process does not use. input[1] stays open, so the helper never sees end
    // of input.
    close(input[0]);
    close(output[1]);
    close(pids[1]);
    pid_t helper = 0;
    ASSERT_EQ(read(pids[0], &helper, sizeof helper), ssize_t(sizeof helper));
    close(pids[0]);
    char status[64] = {};
    // The buffer is zeroed and at most 63 bytes are read. Any output at all shows that the helper
    // has started.
    ASSERT_GT(read(output[0], status, sizeof status - 1), 0); // the helper runs, its death signal set
    EXPECT_EQ(std::string(status, 7), "status ");
    kill(program, SIGKILL);
    // Reaping the middle process first means the helper, reparented to this subreaper, is what the
    // loop below waits for.
    ASSERT_EQ(waitpid(program, nullptr, 0), program);
    int helperStatus = 0;
    pid_t ended = 0;
    // Polls for up to 300 × 10 ms = 3 s.
    for (int i = 0; i < 300 && ended == 0; ++i) {
        ended = waitpid(-1, &helperStatus, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) { // not left running behind the test
        kill(helper, SIGKILL);
        waitpid(helper, nullptr, 0);
    }
    close(input[1]);
    close(output[0]);
    // Turns subreaping off so later tests in this process run without it.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_EQ(ended, helper) << "the helper outlived its program";
    // The helper must have ended from SIGTERM, the signal it is set to get when its parent dies,
    // not by exiting on its own.
    EXPECT_TRUE(WIFSIGNALED(helperStatus) && WTERMSIG(helperStatus) == SIGTERM);
}

} // namespace
