#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Sets the process's time zone (TZ) for one test and puts the previous one back afterwards.
class TScopedZone
{
public:
    explicit TScopedZone(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TScopedZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    TScopedZone(const TScopedZone &) = delete;
    TScopedZone &operator=(const TScopedZone &) = delete;

private:
    bool m_had;
    QByteArray m_old;
};
