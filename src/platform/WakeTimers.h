#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QProcess;

// Whether a timer can wake this computer from suspend, and why not.
enum class TWakeAbility : std::uint8_t
{
    Ready = 0,
    NoClock = 1,      // no real-time clock that can wake the machine
    NoCapability = 2, // neither this process nor an installed helper may set such a clock
    NoSleep = 3,      // the machine offers no suspend to wake from
    NoHelper = 4,     // the helper that holds the capability is not installed
};

// The one-line reason shown to the user for an ability other than Ready (empty for Ready).
QString WakeUnavailableReason(TWakeAbility ability);

// Timers that wake the computer from suspend, one per alarm row. They only wake the machine: the alarm itself still
// rings through the program's own clock once it runs again.
class IWakeTimers
{
public:
    virtual ~IWakeTimers() = default;
    virtual TWakeAbility Ability() const = 0;
    // Wakes the computer msecsFromNow milliseconds of real time from now, replacing the row's earlier wake-up.
    // False when nothing can wake the computer, or the timer could not be set.
    virtual bool Arm(int row, std::int64_t msecsFromNow) = 0;
    // Takes the row's wake-up back; nothing when it has none.
    virtual void Disarm(int row) = 0;
};

// The system's wake timers. A process that already holds CAP_WAKE_ALARM (as sessions of systemd 254 and later
// give it) keeps its own timers; otherwise the helper tocsinet-wake, which may carry the capability as a file
// capability, holds them for it and ends when this object, or the program, does.
class TWakeTimers final : public QObject, public IWakeTimers
{
    Q_OBJECT
public:
    // helperPath: the helper program; empty to look beside the running program and in ../libexec/tocsinet.
    // powerStateFile: where the kernel lists its sleep states.
    // own: what this process can do by itself; the machine is asked unless given. Only NoCapability brings in the
    // helper, which then answers for itself.
    explicit TWakeTimers(QString helperPath = {}, QString powerStateFile = QStringLiteral("/sys/power/state"),
                         std::optional<TWakeAbility> own = std::nullopt);
    ~TWakeTimers() override;

    TWakeAbility Ability() const override { return m_ability; }
    bool Arm(int row, std::int64_t msecsFromNow) override;
    void Disarm(int row) override;

private:
    void StartHelper();
    bool HelperSays(const QByteArray &expected);

    QString m_helperPath;
    QString m_powerStateFile;
    TWakeAbility m_ability = TWakeAbility::NoHelper;
    bool m_own = false;        // this process holds the capability itself
    bool m_awaiting = false;   // an answer is being waited for: lines are read by the waiter
    std::array<int, 16> m_fds; // own timers, -1 when a row has none
    std::unique_ptr<QProcess> m_helper;
};
