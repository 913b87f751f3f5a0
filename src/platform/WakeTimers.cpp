/*
 * Decides at construction who holds the wake timers: this process, by probing the machine unless
 * told, or, only on NoCapability, the helper, whose first "status" line sets the ability. In own
 * mode each row gets a timerfd on CLOCK_REALTIME_ALARM set to an absolute epoch time. In helper
 * mode Arm and Disarm write one command line and block until the matching answer, skipping "fired"
 * lines. m_awaiting passes line reading to that waiter; otherwise a readyRead handler drains
 * unasked lines. The destructor closes timers and asks the helper to quit, killing it if it
 * lingers.
 */
#include "platform/WakeTimers.h"

#include "wake/WakeAlarms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

// How long the helper may take to start and to answer; it does nothing slow.
constexpr int HelperAnswerMs = 2000;

// The first executable candidate wins, beside the program before ../libexec; empty when neither is
// executable.
QString FindHelper()
{
    const QDir dir(QCoreApplication::applicationDirPath());
    for (const QString &candidate : {dir.filePath(QStringLiteral("tocsinet-wake")),
                                     dir.filePath(QStringLiteral("../libexec/tocsinet/tocsinet-wake"))}) {
        if (QFileInfo(candidate).isExecutable())
            return QDir::cleanPath(candidate);
    }
    return {};
}

// At least 1 ms is added, so a zero or negative delay still lands just after now: now 5.0004 s and
// 0 ms gives 5001.
std::int64_t EpochMsFromNow(std::int64_t msecsFromNow)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + std::max<std::int64_t>(msecsFromNow, 1);
}

// The return after the switch covers a value outside the enum.
TWakeAbility FromStatus(TWakeStatus status)
{
    switch (status) {
    case TWakeStatus::Ready:
        return TWakeAbility::Ready;
    case TWakeStatus::NoClock:
        return TWakeAbility::NoClock;
    case TWakeStatus::NoCapability:
        return TWakeAbility::NoCapability;
    case TWakeStatus::NoSleep:
        return TWakeAbility::NoSleep;
    }
    return TWakeAbility::NoClock;
}

// Rows index m_fds, so 0 to MaxWakeRows - 1; the constructor's static_assert ties the array size
// to it.
bool ValidRow(int row)
{
    return row >= 0 && row < MaxWakeRows;
}

} // namespace

QString WakeUnavailableReason(TWakeAbility ability)
{
    switch (ability) {
    case TWakeAbility::Ready:
        return {};
    case TWakeAbility::NoClock:
        return QStringLiteral("This computer has no wake-up clock");
    case TWakeAbility::NoCapability:
        return QStringLiteral("Reinstall the tocsinet-wake package: its helper may not set the wake-up clock");
    case TWakeAbility::NoSleep:
        return QStringLiteral("This computer offers no suspend to wake from");
    case TWakeAbility::NoHelper:
        return QStringLiteral("Install the tocsinet-wake package");
    }
    return {};
}

TWakeTimers::TWakeTimers(QString helperPath, QString powerStateFile, std::optional<TWakeAbility> own)
    : m_helperPath(std::move(helperPath)), m_powerStateFile(std::move(powerStateFile))
{
    static_assert(std::tuple_size_v<decltype(m_fds)> == MaxWakeRows);
    m_fds.fill(-1);
    // Without a given ability, the machine is probed through the power state file.
    if (!own) {
        const TWakeFacts facts = ProbeWake(m_powerStateFile.toLocal8Bit().constData());
        own = FromStatus(JudgeWake(facts));
    }
    if (*own != TWakeAbility::NoCapability) {
        // No clock, no sleep or all there: the helper could not do better than this process.
        m_own = *own == TWakeAbility::Ready;
        m_ability = *own;
        return;
    }
    // The search runs only when no helper path was given.
    if (m_helperPath.isEmpty())
        m_helperPath = FindHelper();
    if (!m_helperPath.isEmpty())
        StartHelper();
}

TWakeTimers::~TWakeTimers()
{
    for (int &fd : m_fds) {
        if (fd >= 0)
            close(fd);
    }
    if (m_helper) {
        m_helper->write("quit\n");
        m_helper->closeWriteChannel();
        // A helper that does not finish within HelperAnswerMs after "quit" is killed.
        if (!m_helper->waitForFinished(HelperAnswerMs))
            m_helper->kill();
    }
}

void TWakeTimers::StartHelper()
{
    m_helper = std::make_unique<QProcess>();
    m_helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_helper->start(m_helperPath, {QStringLiteral("--power-state"), m_powerStateFile});
    // A helper that cannot start counts as absent.
    if (!m_helper->waitForStarted(HelperAnswerMs)) {
        m_helper.reset();
        m_ability = TWakeAbility::NoHelper;
        return;
    }
    // Each wait restarts the timeout, so a helper sending partial lines can hold this longer than
    // HelperAnswerMs.
    while (!m_helper->canReadLine() && m_helper->waitForReadyRead(HelperAnswerMs)) {
    }
    const QByteArray status = m_helper->readLine().trimmed();
    const QList<QByteArray> words = status.split(' ');
    // Only "status <word>" counts; no line or any other text gives NoCapability.
    const std::optional<TWakeStatus> reported =
        words.size() >= 2 && words[0] == "status" ? StatusFromWord(words[1].toStdString()) : std::nullopt;
    m_ability = reported ? FromStatus(*reported) : TWakeAbility::NoCapability;
    // A helper that is not Ready is dropped, so Arm returns false and Disarm sends nothing.
    if (m_ability != TWakeAbility::Ready) {
        m_helper->kill();
        m_helper->waitForFinished(HelperAnswerMs);
        m_helper.reset();
        return;
    }
    // Fired rows need no answer: the program rings on its own clock. What the helper says is read and dropped, so
    // its pipe never fills.
    connect(m_helper.get(), &QProcess::readyReadStandardOutput, this, [this] {
        while (!m_awaiting && m_helper && m_helper->canReadLine())
            m_helper->readLine();
    });
}

bool TWakeTimers::HelperSays(const QByteArray &expected)
{
    // Answers come in order; a "fired" line may come between.
    m_awaiting = true;
    const auto done = qScopeGuard([this] { m_awaiting = false; });
    for (;;) {
        while (!m_helper->canReadLine()) {
            if (!m_helper->waitForReadyRead(HelperAnswerMs))
                return false;
        }
        const QByteArray line = m_helper->readLine().trimmed();
        if (line.startsWith("fired "))
            continue;
        // Any other answer is consumed and gives false, without reading further.
        return line == expected;
    }
}

bool TWakeTimers::Arm(int row, std::int64_t msecsFromNow)
{
    if (m_ability != TWakeAbility::Ready || !ValidRow(row))
        return false;
    const std::int64_t at = EpochMsFromNow(msecsFromNow);
    if (m_own) {
        // The timerfd is made once per row and reused; settime replaces its earlier expiry.
        if (m_fds[row] < 0)
            m_fds[row] = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK);
        if (m_fds[row] < 0)
            return false;
        itimerspec when{};
        // at = 5123 gives 5 s and 123000000 ns.
        when.it_value.tv_sec = time_t(at / 1000);
        when.it_value.tv_nsec = long(at % 1000) * 1000000L;
        return timerfd_settime(m_fds[row], TFD_TIMER_ABSTIME, &when, nullptr) == 0;
    }
    // Helper mode: a stopped helper cannot arm.
    if (!m_helper || m_helper->state() != QProcess::Running)
        return false;
    m_helper->write(QByteArrayLiteral("arm ") + QByteArray::number(row) + ' ' + QByteArray::number(at) + '\n');
    return HelperSays(QByteArrayLiteral("armed ") + QByteArray::number(row));
}

void TWakeTimers::Disarm(int row)
{
    if (!ValidRow(row))
        return;
    // Closing the timerfd drops its expiry; the next Arm for the row creates a new one.
    if (m_fds[row] >= 0) {
        close(m_fds[row]);
        m_fds[row] = -1;
    }
    if (m_helper && m_helper->state() == QProcess::Running) {
        m_helper->write(QByteArrayLiteral("disarm ") + QByteArray::number(row) + '\n');
        HelperSays(QByteArrayLiteral("disarmed ") + QByteArray::number(row));
    }
}
