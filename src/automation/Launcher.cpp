#include "automation/Launcher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

namespace {

// How long the desktop's opener may take to say whether a handler took the file. Openers that hand the file to a
// running desktop service answer at once; one that waits for the handler itself to end is taken as having
// started it once this time has passed.
constexpr int OpenerVerdictMs = 5000;

} // namespace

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
    // QDesktopServices reports success as soon as the opener starts, even when no handler takes the file; the
    // opener's exit status says whether one did.
    const QString opener = FindProgram(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({file});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(OpenerVerdictMs)) {
        process->deleteLater();
        return false;
    }
    if (!process->waitForFinished(OpenerVerdictMs)) {
        // Still running: its handler is in the foreground. It is reaped when it ends.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    process->deleteLater();
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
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
