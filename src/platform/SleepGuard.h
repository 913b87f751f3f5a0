#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>
#include <optional>

// The login manager's hold on sleep. A "delay" inhibitor gives the program a moment before the computer sleeps
// (to set its wake-up timers); a "block" inhibitor on idle sleep keeps the computer awake while an alarm sounds.
// Without a login manager nothing is held and nothing fails; once it has not answered it is not asked again.
class ISleepGuard
{
public:
    virtual ~ISleepGuard() = default;
    // Takes or lets go of the delay inhibitor for sleep; a second take keeps the one held.
    virtual void HoldSleepDelay(bool hold) = 0;
    // Takes or lets go of the block inhibitor for idle sleep.
    virtual void HoldIdleBlock(bool hold) = 0;
    virtual bool HoldsSleepDelay() const = 0;
    virtual bool HoldsIdleBlock() const = 0;
    // Raised with true when the computer is about to sleep (the delay inhibitor's moment) and with false after it
    // woke up.
    std::function<void(bool sleeping)> OnPrepareForSleep;
};

// systemd-logind on the system bus (org.freedesktop.login1), or on the bus that the caller gives.
class TLogindSleepGuard final : public QObject, public ISleepGuard
{
    Q_OBJECT
public:
    explicit TLogindSleepGuard(QDBusConnection bus = QDBusConnection::systemBus());
    ~TLogindSleepGuard() override;

    void HoldSleepDelay(bool hold) override;
    void HoldIdleBlock(bool hold) override;
    bool HoldsSleepDelay() const override { return m_delay.has_value(); }
    bool HoldsIdleBlock() const override { return m_block.has_value(); }

private Q_SLOTS:
    void PrepareForSleep(bool start);

private:
    std::optional<QDBusUnixFileDescriptor> Inhibit(const QString &what, const QString &why, const QString &mode);

    QDBusConnection m_bus;
    bool m_absent = false; // logind did not answer or is not there: not asked again
    std::optional<QDBusUnixFileDescriptor> m_delay;
    std::optional<QDBusUnixFileDescriptor> m_block;
};
