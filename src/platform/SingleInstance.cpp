/*
 * Keeps one running copy per user and name. Acquire takes a non-blocking exclusive flock on a lock
 * file and, while holding it, listens on a local socket in the same folder. A copy that fails
 * Acquire calls SendWakeUp, which writes one line, "WAKE <number> [token]", to that socket;
 * ReadWakeUps parses the line and raises OnWakeUp. An empty folder turns the check off: Acquire
 * then returns true and SendWakeUp false.
 */
#include "platform/SingleInstance.h"

#include "platform/WindowActivation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString DefaultFolder(const QString &name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    QString problem;
    const QString folder = TSingleInstance::PrivateTempFolder(QDir::tempPath(), name, &problem);
    // An empty result leaves m_folder empty, which turns the check off instead of stopping the
    // program.
    if (folder.isEmpty())
        qWarning("%s: %s; running without the check for another running copy", qPrintable(name), qPrintable(problem));
    return folder;
}

constexpr int MaxMessage = 300; // "WAKE <lParam> <token>"

} // namespace

TSingleInstance::TSingleInstance(const QString &name, const QString &folder)
    : m_folder(folder.isEmpty() ? DefaultFolder(name) : folder), m_name(name)
{
}

QString TSingleInstance::PrivateTempFolder(const QString &base, const QString &name, QString *problem)
{
    // Example: base /tmp, name app and user id 1000 give /tmp/app-1000.
    const QString folder = base + u'/' + name + u'-' + QString::number(getuid());
    const QByteArray path = QFile::encodeName(folder);
    auto refuse = [&](const char *why) {
        if (problem)
            *problem = folder + QStringLiteral(" ") + QLatin1StringView(why);
        return QString();
    };
    // EEXIST is accepted so that a folder left by an earlier run is reused, but only after the
    // checks below. lstat does not follow a link, so a link at this path is refused instead of
    // followed.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return refuse("cannot be made");
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0)
        return refuse("cannot be read");
    if (S_ISLNK(info.st_mode))
        return refuse("is a symbolic link");
    if (!S_ISDIR(info.st_mode))
        return refuse("is not a folder");
    if (info.st_uid != getuid())
        return refuse("belongs to another user");
    // 07777 also keeps the set-id and sticky bits, so any of those, or any group or other access,
    // fails the check.
    if ((info.st_mode & 07777) != 0700)
        return refuse("is open to other users (its mode is not 0700)");
    return folder;
}

TSingleInstance::~TSingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString TSingleInstance::LockPath() const
{
    return m_folder + u'/' + m_name + QStringLiteral(".lock");
}

QString TSingleInstance::SocketPath() const
{
    return m_folder + u'/' + m_name + QStringLiteral(".socket");
}

bool TSingleInstance::Acquire()
{
    if (m_lockFd >= 0 || m_folder.isEmpty())
        return true;
    // Only the flock on the open descriptor marks a running copy. The kernel drops it when the
    // process ends, even by a crash, so a lock file left behind does not block a new start.
    const int fd = ::open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no lock can be had at all: run rather than refuse to start
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    // Holding the lock makes any socket left behind by a crashed copy ours to replace.
    QLocalServer::removeServer(SocketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->listen(SocketPath());
    connect(m_server.get(), &QLocalServer::newConnection, this, &TSingleInstance::ReadWakeUps);
    return true;
}

void TSingleInstance::ReadWakeUps()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > MaxMessage)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(MaxMessage).trimmed();
            socket->abort();
            const QList<QByteArray> words = line.split(' ');
            bool ok = false;
            // Needs "WAKE" and one or two more words; split gives at least one element, so
            // words[0] exists. For example, "WAKE 5 abc" gives lParam 5 and token abc, while a
            // non-number leaves ok false and nothing is raised.
            const int lParam = words.size() <= 3 && words[0] == "WAKE" && words.size() >= 2 ? words[1].toInt(&ok) : 0;
            if (ok && OnWakeUp)
                OnWakeUp(lParam, words.size() == 3 ? CleanActivationToken(words[2]) : QByteArray());
        });
    }
}

bool TSingleInstance::SendWakeUp(int lParam, const QByteArray &activationToken, int timeoutMs) const
{
    if (m_folder.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(SocketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero; a longer path cannot be addressed.
    if (path.size() >= int(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const QByteArray token = CleanActivationToken(activationToken);
    const QByteArray message =
        "WAKE " + QByteArray::number(lParam) + (token.isEmpty() ? QByteArray() : ' ' + token) + '\n';

    QElapsedTimer clock;
    clock.start();
    // With a timeoutMs of 0 or less, the do-while still makes one attempt; otherwise it retries
    // about every 50 ms until the time is spent.
    do {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            // MSG_NOSIGNAL keeps a peer that closed from raising SIGPIPE. A short send counts as a
            // failure.
            const bool sent = ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) == message.size();
            ::close(fd);
            return sent;
        }
        ::close(fd);
        // The running copy holds the lock but may not listen yet.
        QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    return false;
}
