#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

// One running copy per user. The first process to take the lock is the running copy and listens for wake-ups;
// a later start finds the lock taken and sends its wake-up to the running copy instead of starting.
class TSingleInstance final : public QObject
{
    Q_OBJECT
public:
    // folder: where the lock and the socket live; empty = $XDG_RUNTIME_DIR, or else PrivateTempFolder(). When
    // neither can be used safely the program runs without the guarantee of one copy, and says so on stderr.
    explicit TSingleInstance(const QString &name, const QString &folder = {});
    ~TSingleInstance() override;

    // True when this process is now the running copy (or runs without the guarantee). The lock is held until the
    // object is destroyed.
    bool Acquire();

    // From a later start: delivers lParam and the launcher's activation token (may be empty; cleaned with
    // CleanActivationToken) to the running copy. Retries while the running copy is still starting, up to timeoutMs;
    // false when nobody answered.
    bool SendWakeUp(int lParam, const QByteArray &activationToken = {}, int timeoutMs = 3000) const;

    // Called on the running copy's thread for each wake-up received.
    std::function<void(int lParam, const QByteArray &activationToken)> OnWakeUp;

    // <base>/<name>-<uid>, made with mode 0700 when missing, if it is a real folder (not a link) owned by this user
    // with mode 0700. Otherwise empty, with the reason in *problem: another local user could have made it first to
    // hold the lock or listen in our place.
    static QString PrivateTempFolder(const QString &base, const QString &name, QString *problem = nullptr);
    // False when no safe folder was found and any number of copies may run.
    bool HasFolder() const { return !m_folder.isEmpty(); }

    QString LockPath() const;
    QString SocketPath() const;

private:
    void ReadWakeUps();

    QString m_folder;
    QString m_name;
    int m_lockFd = -1;
    std::unique_ptr<QLocalServer> m_server;
};
