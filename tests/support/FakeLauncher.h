#pragma once

#include "automation/Launcher.h"

#include <QHash>

#include <ostream>
#include <vector>

// Finds only the programs it was given, records what it would start, and starts nothing.
class TFakeLauncher final : public ILauncher
{
public:
    struct TStart
    {
        QString Program;
        QStringList Args;
        bool operator==(const TStart &) const = default;
        friend void PrintTo(const TStart &s, std::ostream *os)
        {
            *os << s.Program.toStdString() << ' ' << s.Args.join(u' ').toStdString();
        }
    };

    QHash<QString, QString> Programs; // name on $PATH -> full path
    bool StartWorks = true;           // what StartDetached answers
    bool DesktopWorks = true;         // what OpenWithDesktop answers
    std::vector<TStart> Started;
    QStringList DesktopOpened;

    QString FindProgram(const QString &name) override { return Programs.value(name); }
    bool StartDetached(const QString &program, const QStringList &args) override
    {
        Started.push_back({program, args});
        return StartWorks;
    }
    bool OpenWithDesktop(const QString &file) override
    {
        DesktopOpened << file;
        return DesktopWorks;
    }
};
