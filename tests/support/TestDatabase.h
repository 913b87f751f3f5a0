#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

// The database engines the data tests run on.
enum class TTestEngine
{
    SQLite,
    PostgreSQL
};

const char *EngineName(TTestEngine engine);

// A fresh, empty database for one test, dropped when the object goes: a file in a temporary folder for SQLite,
// a database of its own on the test PostgreSQL server for PostgreSQL. Open it with TConnection(Url()) as often as
// the test needs connections.
class TTestDatabase
{
public:
    explicit TTestDatabase(TTestEngine engine);
    ~TTestDatabase();
    TTestDatabase(const TTestDatabase &) = delete;
    TTestDatabase &operator=(const TTestDatabase &) = delete;

    TTestEngine Engine() const { return m_engine; }
    const QString &Url() const { return m_url; }

private:
    TTestEngine m_engine;
    QTemporaryDir m_dir;
    QString m_url;
    QString m_pgName;
};

// A PostgreSQL cluster of its own, started by the constructor (Url() stays empty when it cannot start) and removed
// by the destructor; for tests that stop the server under open connections. Given a password, the server asks for
// it (the URL holds none); without one it trusts every local client.
class TTestCluster
{
public:
    explicit TTestCluster(const QString &password = {});
    ~TTestCluster();
    TTestCluster(const TTestCluster &) = delete;
    TTestCluster &operator=(const TTestCluster &) = delete;

    // postgresql://… of the cluster's maintenance database.
    const QString &Url() const { return m_url; }
    // Stops the server, keeping its data, and starts it again; false when the script fails or times out.
    bool Pause() { return Script(QStringLiteral("pause"), 60000); }
    bool Resume() { return Script(QStringLiteral("resume"), 60000); }

private:
    bool Script(const QString &action, int timeoutMs, const QString &password = {});

    QTemporaryDir m_dir;
    QString m_state;
    QString m_url;
};

// A primary and a hot standby streaming from it, on one machine, started by the constructor (Url() stays empty when
// they cannot start) and removed by the destructor; for tests of a failover. Both listen on Unix sockets only.
class TTestPair
{
public:
    TTestPair();
    ~TTestPair();
    TTestPair(const TTestPair &) = delete;
    TTestPair &operator=(const TTestPair &) = delete;

    // postgresql://… listing the primary, then the standby, on the maintenance database; query is appended.
    QString Url(const QString &query = {}) const { return HostsUrl(PrimaryHost() + u',' + StandbyHost(), query); }
    // The same two hosts, the standby first.
    QString StandbyFirstUrl(const QString &query = {}) const
    {
        return HostsUrl(StandbyHost() + u',' + PrimaryHost(), query);
    }
    QString PrimaryUrl() const { return HostsUrl(PrimaryHost(), {}); }
    QString StandbyUrl() const { return HostsUrl(StandbyHost(), {}); }

    // Waits (at most 30 s) until the standby has replayed everything the primary wrote so far.
    bool WaitForStandby() const;
    // Stops the primary: fast (sessions told, then ended) or immediate (the processes killed).
    bool StopPrimary(bool immediate);
    // Promotes the standby and waits until it takes writes.
    bool Promote();

private:
    QString PrimaryHost() const { return m_folder + QStringLiteral(":5432"); }
    QString StandbyHost() const { return m_folder + QStringLiteral(":5433"); }
    QString HostsUrl(const QString &hosts, const QString &query) const;

    QTemporaryDir m_dir;
    QString m_state;
    QString m_folder; // percent-encoded
};

// The test PostgreSQL server: TOCSINET_PG_URL, else the URL in the file TOCSINET_PG_URL_FILE (written by the ctest
// fixture that starts the cluster), else a private cluster started for this process and stopped at its exit.
// Fails the calling test (never skips it) when no server can be had.
QString TestPostgresUrl();

inline void PrintTo(TTestEngine engine, std::ostream *os)
{
    *os << EngineName(engine);
}
