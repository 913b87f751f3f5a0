#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

// The process's resident memory now, in KiB; 0 when /proc cannot be read.
inline long ResidentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}
