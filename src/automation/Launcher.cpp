#include "automation/Launcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <ctime>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long a started spreadsheet program may take to fail. One that hands the file to a running instance of
// itself ends at once, with its verdict; one that fails to start (LibreOffice without its user interface) ends
// within a second or two; one still running by then has the file open.
constexpr int ProgramVerdictMs = 3000;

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
    // The program must outlive this one (a spreadsheet with the user's work in it), so it is not this process's
    // child: a go-between starts it, waits a little for it to fail, and ends with the verdict, leaving a program
    // still running to the system. Everything the children need is made before the fork.
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString &arg : args)
        words.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t between = ::fork();
    if (between < 0)
        return false;
    if (between == 0) {
        ::setsid();
        const pid_t child = ::fork();
        if (child < 0)
            ::_exit(1);
        if (child == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        const timespec tick{0, 20 * 1000 * 1000};
        for (int waited = 0; waited < ProgramVerdictMs; waited += 20) {
            int status = 0;
            const pid_t ended = ::waitpid(child, &status, WNOHANG);
            if (ended == child)
                ::_exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
            if (ended < 0 && errno != EINTR)
                ::_exit(1);
            ::nanosleep(&tick, nullptr);
        }
        ::_exit(0); // still running: it took the file
    }
    // The verdict may take the whole wait: meanwhile the windows keep drawing, and what the user types waits.
    int status = 0;
    const timespec tick{0, 10 * 1000 * 1000};
    for (;;) {
        const pid_t ended = ::waitpid(between, &status, WNOHANG);
        if (ended == between)
            break;
        if (ended < 0 && errno != EINTR)
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        ::nanosleep(&tick, nullptr);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
