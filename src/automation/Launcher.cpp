#include "automation/Launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

QString TLauncher::FindProgram(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

bool TLauncher::StartDetached(const QString &program, const QStringList &args)
{
    return QProcess::startDetached(program, args);
}

bool TLauncher::OpenWithDesktop(const QString &file)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

bool OpenSpreadsheet(const QString &file, ILauncher &launcher)
{
    const QString command = qEnvironmentVariable("TOCSINET_SPREADSHEET").trimmed();
    if (!command.isEmpty()) {
        QStringList args = QProcess::splitCommand(command);
        if (!args.isEmpty()) {
            const QString program = args.takeFirst();
            bool placed = false;
            for (QString &arg : args) {
                if (arg.contains(u"%f")) {
                    arg.replace(QStringLiteral("%f"), file);
                    placed = true;
                }
            }
            if (!placed)
                args.append(file);
            // A program named without a path is looked up on $PATH, as the shell would.
            const QString found = program.contains(u'/') ? program : launcher.FindProgram(program);
            if (!found.isEmpty() && launcher.StartDetached(found, args))
                return true;
        }
    }
    for (const QString &name : {QStringLiteral("libreoffice"), QStringLiteral("soffice")}) {
        const QString office = launcher.FindProgram(name);
        if (!office.isEmpty())
            return launcher.StartDetached(office, {QStringLiteral("--calc"), QStringLiteral("-n"), file}) ||
                   launcher.OpenWithDesktop(file);
    }
    return launcher.OpenWithDesktop(file);
}
