#include "platform/Clock.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <ctime>

#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil-from-days inverse).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

constexpr std::int64_t EpochOffsetDays = -DaysFromCivil(1899, 12, 30); // 1970-01-01 as a TDateTime day

struct TCivil
{
    std::int64_t Year;
    unsigned Month;
    unsigned Day;
};

// The inverse of DaysFromCivil.
constexpr TCivil CivilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {std::int64_t(yoe) + era * 400 + (m <= 2), m, d};
}

std::int64_t ClockMsecs(clockid_t id)
{
    timespec now{};
    clock_gettime(id, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Local date and time of an instant as seconds on the TDateTime day count.
std::int64_t LocalSeconds(time_t instant)
{
    tm local{};
    localtime_r(&instant, &local);
    const std::int64_t days = DaysFromCivil(local.tm_year + 1900LL, unsigned(local.tm_mon + 1), unsigned(local.tm_mday)) +
                              EpochOffsetDays;
    return days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// How far the boot-time clock has run ahead of the monotonic one: it grows only while the machine is suspended.
std::int64_t SuspendedMsecs()
{
    return ClockMsecs(CLOCK_BOOTTIME) - ClockMsecs(CLOCK_MONOTONIC);
}

IClock *g_clock = nullptr;

} // namespace

TDateTime IClock::Time() const
{
    const TDateTime now = Now();
    return now - std::floor(now);
}

TDateTime TSystemClock::Now() const
{
    // Read ten times a second and on date keystrokes, so it avoids QDateTime's per-call zone lookup; the zone
    // rules are still re-read once a second, so a change of time zone shows at the next second.
    static thread_local timespec lastZoneCheck{};
    timespec monotonic{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &monotonic);
    if (monotonic.tv_sec != lastZoneCheck.tv_sec) {
        tzset();
        lastZoneCheck = monotonic;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    const std::int64_t days = DaysFromCivil(local.tm_year + 1900LL, unsigned(local.tm_mon + 1), unsigned(local.tm_mday)) +
                              EpochOffsetDays;
    const std::int64_t msecs =
        (std::int64_t(local.tm_hour) * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59)) * 1000 +
        now.tv_nsec / 1'000'000;
    return double(days) + double(msecs) / double(MsecsPerDay);
}

std::int64_t IClock::MsecsUntil(TDateTime moment) const
{
    return std::llround((moment - Now()) * double(MsecsPerDay));
}

// Two descriptors that stay silent until something happens: a realtime timer set far ahead with cancel-on-set,
// which the kernel cancels when the clock is set and on resume from suspend, and a watch on the zone's files.
class TSystemClock::TWatch
{
public:
    TWatch(TSystemClock &clock, const QString &zoneFolder)
        : m_clock(clock), m_timer(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)),
          m_zone(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_suspended(SuspendedMsecs())
    {
        if (m_timer >= 0 && ArmTimer()) {
            m_timerNotifier = std::make_unique<QSocketNotifier>(m_timer, QSocketNotifier::Read);
            QObject::connect(m_timerNotifier.get(), &QSocketNotifier::activated, m_timerNotifier.get(),
                             [this] { TimerWoke(); });
        }
        const QByteArray folder = QFile::encodeName(zoneFolder);
        // The zone file is usually a symbolic link that is replaced, not written: creations and renames count.
        if (m_zone >= 0 &&
            inotify_add_watch(m_zone, folder.constData(),
                              IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) >= 0) {
            m_zoneNotifier = std::make_unique<QSocketNotifier>(m_zone, QSocketNotifier::Read);
            QObject::connect(m_zoneNotifier.get(), &QSocketNotifier::activated, m_zoneNotifier.get(),
                             [this] { ZoneFilesChanged(); });
        }
    }

    ~TWatch()
    {
        m_timerNotifier.reset();
        m_zoneNotifier.reset();
        if (m_timer >= 0)
            close(m_timer);
        if (m_zone >= 0)
            close(m_zone);
    }

    TWatch(const TWatch &) = delete;
    TWatch &operator=(const TWatch &) = delete;

    bool Watching() const { return m_timerNotifier && m_zoneNotifier; }

private:
    bool ArmTimer()
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        itimerspec far{};
        far.it_value.tv_sec = now.tv_sec + 100LL * 365 * 86400; // never reached: only the cancellation matters
        return timerfd_settime(m_timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
    }

    void TimerWoke()
    {
        std::uint64_t expirations = 0;
        const bool cancelled = read(m_timer, &expirations, sizeof expirations) < 0 && errno == ECANCELED;
        ArmTimer(); // a cancelled timer stays cancelled until it is set again
        if (!cancelled)
            return;
        const std::int64_t suspended = SuspendedMsecs();
        const bool resumed = suspended - m_suspended >= 1000;
        m_suspended = suspended;
        Report(resumed ? TClockChange::Resume : TClockChange::Set);
    }

    void ZoneFilesChanged()
    {
        alignas(inotify_event) char buffer[4096];
        bool zone = false;
        ssize_t length;
        while ((length = read(m_zone, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                const QByteArray name(event->len ? event->name : "");
                zone = zone || name == "localtime" || name == "timezone" || (event->mask & IN_Q_OVERFLOW);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        if (!zone)
            return;
        tzset(); // the next reading must already use the new zone's rules
        Report(TClockChange::Zone);
    }

    void Report(TClockChange change)
    {
        if (m_clock.OnChange)
            m_clock.OnChange(change);
    }

    TSystemClock &m_clock;
    int m_timer;
    int m_zone;
    std::int64_t m_suspended;
    std::unique_ptr<QSocketNotifier> m_timerNotifier;
    std::unique_ptr<QSocketNotifier> m_zoneNotifier;
};

TSystemClock::TSystemClock(const QString &zoneFolder) : m_zoneFolder(zoneFolder) {}

TSystemClock::~TSystemClock() = default;

bool TSystemClock::WatchChanges()
{
    if (!m_watch)
        m_watch = std::make_unique<TWatch>(*this, m_zoneFolder);
    return m_watch->Watching();
}

std::int64_t TSystemClock::MsecsUntil(TDateTime moment) const
{
    // Through the zone's rules, so that a sleep across a daylight-saving change ends at the right local time.
    const std::int64_t total = std::llround(moment * double(MsecsPerDay));
    const std::int64_t days = total >= 0 ? total / MsecsPerDay : -((-total + MsecsPerDay - 1) / MsecsPerDay);
    const std::int64_t ofDay = total - days * MsecsPerDay;
    const TCivil date = CivilFromDays(days - EpochOffsetDays);
    tm local{};
    local.tm_year = int(date.Year - 1900);
    local.tm_mon = int(date.Month) - 1;
    local.tm_mday = int(date.Day);
    local.tm_hour = int(ofDay / 3'600'000);
    local.tm_min = int(ofDay / 60'000 % 60);
    local.tm_sec = int(ofDay / 1000 % 60);
    local.tm_isdst = -1;
    const time_t seconds = mktime(&local);
    if (seconds == time_t(-1))
        return IClock::MsecsUntil(moment);
    const std::int64_t wanted = days * 86400 + ofDay / 1000;
    if (LocalSeconds(seconds) == wanted)
        return std::int64_t(seconds) * 1000 + ofDay % 1000 - ClockMsecs(CLOCK_REALTIME);
    // A local time that the clock skips when daylight saving starts: mktime moves it on by the gap, but what is due
    // then is the first moment whose local time is at or past it, which is the change itself.
    time_t low = seconds - 86400;
    time_t high = seconds;
    while (high - low > 1) {
        const time_t middle = low + (high - low) / 2;
        (LocalSeconds(middle) >= wanted ? high : low) = middle;
    }
    return std::int64_t(high) * 1000 - ClockMsecs(CLOCK_REALTIME);
}

IClock &processClock()
{
    static TSystemClock system;
    return g_clock ? *g_clock : system;
}

void setProcessClock(IClock *clock)
{
    g_clock = clock;
}
