#include "platform/SleepGuard.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace {

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString Path = QStringLiteral("/org/freedesktop/login1");
const QString Manager = QStringLiteral("org.freedesktop.login1.Manager");
// logind answers at once; a bus that hangs must not hold the alarm clock for long.
constexpr int CallTimeoutMs = 2000;

} // namespace

TLogindSleepGuard::TLogindSleepGuard(QDBusConnection bus) : m_bus(std::move(bus))
{
    // QtDBus reaches another process's signals only through a slot named by text.
    if (m_bus.isConnected())
        m_bus.connect(Service, Path, Manager, QStringLiteral("PrepareForSleep"), this, SLOT(PrepareForSleep(bool)));
}

TLogindSleepGuard::~TLogindSleepGuard() = default;

std::optional<QDBusUnixFileDescriptor> TLogindSleepGuard::Inhibit(const QString &what, const QString &why,
                                                                  const QString &mode)
{
    if (!m_bus.isConnected() || m_absent)
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Manager, QStringLiteral("Inhibit"));
    call << what << QStringLiteral("Tocsinet") << why << mode;
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(call, QDBus::Block, CallTimeoutMs);
    if (!reply.isValid() || !reply.value().isValid()) {
        // No login manager, or one that will not answer: not asked again at every change of the rows, each of
        // which would wait for the call's timeout. A refusal by policy (access denied) leaves the other kind free.
        switch (reply.error().type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
        case QDBusError::NoServer:
        case QDBusError::Disconnected:
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod:
            m_absent = true;
            break;
        default:
            break;
        }
        return std::nullopt;
    }
    return reply.value();
}

void TLogindSleepGuard::HoldSleepDelay(bool hold)
{
    if (!hold)
        m_delay.reset(); // closing the descriptor is what lets go
    else if (!m_delay)
        m_delay = Inhibit(QStringLiteral("sleep"), QStringLiteral("Setting the wake-up time of an armed alarm"),
                          QStringLiteral("delay"));
}

void TLogindSleepGuard::HoldIdleBlock(bool hold)
{
    if (!hold)
        m_block.reset();
    else if (!m_block)
        m_block = Inhibit(QStringLiteral("idle"), QStringLiteral("An alarm is ringing"), QStringLiteral("block"));
}

void TLogindSleepGuard::PrepareForSleep(bool start)
{
    if (OnPrepareForSleep)
        OnPrepareForSleep(start);
}
