/*
 * Gives each data test a PostgreSQL or SQLite database and starts whole PostgreSQL servers by
 * running shell scripts, reporting trouble through ADD_FAILURE instead of throwing.
 * TestPostgresUrl chooses the server; TTestDatabase creates a uniquely named database on it and
 * drops it again. TTestCluster and TTestPair pass a state file in their own temporary folder to
 * their script and read connection details back from it. An empty URL or folder marks a failed
 * start, and it also keeps the destructor from running the stop action.
 */
#include "support/TestDatabase.h"

#include "data/Connection.h"
#include "data/DataError.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Only the first line counts, trimmed of its newline. An unreadable file gives an empty string,
// which TestPostgresUrl treats as no file.
QString ReadUrlFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

QString NextDatabaseName()
{
    // Atomic, so tests on several threads never draw the same number. The process id keeps names
    // apart across parallel test processes: pid 4242 yields tocsinet_test_4242_0, then
    // tocsinet_test_4242_1.
    static QAtomicInteger<int> counter;
    return u"tocsinet_test_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1));
}

// Runs one statement on the server's maintenance database.
bool ServerCommand(const QString &sql)
{
    // A failure to connect or to run the statement marks the current test failed and returns
    // false, so callers only need to give up.
    try {
        TConnection server(TestPostgresUrl());
        QSqlQuery query(server.Database());
        if (!query.exec(sql)) {
            ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
            return false;
        }
        return true;
    } catch (const EDatabaseError &error) {
        ADD_FAILURE() << error.Message().toStdString();
        return false;
    }
}

// Runs one of the cluster scripts, killing it when it outlasts timeoutMs; true when it succeeded.
bool RunScript(const QString &script, const QStringList &arguments, int timeoutMs,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setProcessEnvironment(environment);
    // Started through sh, so the script needs no execute bit; the script path comes first,
    // followed by the action and the state file.
    process.start(u"sh"_s, QStringList{script} + arguments);
    // On timeout the script is killed and reaped, waiting up to 5 s more, so none keeps running
    // behind the test; a timeout always counts as failure.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    // A crash counts as failure even when the reported exit code is 0.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

TTestCluster::TTestCluster(const QString &password)
{
    m_state = m_dir.filePath(u"cluster.state"_s);
    // Startup may take 2 minutes. On failure m_url stays empty, and both Url() callers and the
    // destructor rely on that.
    if (Script(u"start"_s, 120000, password)) {
        QFile file(m_state);
        if (file.open(QIODevice::ReadOnly))
            m_url = QString::fromUtf8(file.readLine()).trimmed();
    }
}

TTestCluster::~TTestCluster()
{
    if (!m_url.isEmpty())
        Script(u"stop"_s, 60000);
}

bool TTestCluster::Script(const QString &action, int timeoutMs, const QString &password)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password reaches the script through the environment, not the command line; an empty one
    // leaves the variable unset.
    if (!password.isEmpty())
        environment.insert(u"TOCSINET_PG_PASSWORD"_s, password);
    return RunScript(QStringLiteral(TOCSINET_PG_CLUSTER_SCRIPT), {action, m_state}, timeoutMs, environment);
}

TTestPair::TTestPair()
{
    m_state = m_dir.filePath(u"pair.state"_s);
    if (RunScript(QStringLiteral(TOCSINET_PG_PAIR_SCRIPT), {u"start"_s, m_state}, 120000)) {
        QFile file(m_state);
        if (file.open(QIODevice::ReadOnly)) {
            // The first line is skipped. The second holds the socket folder, percent-encoded so
            // its slashes can sit in the host part of a URL: /tmp/x becomes %2Ftmp%2Fx.
            file.readLine();
            m_folder = QString::fromUtf8(QUrl::toPercentEncoding(QString::fromUtf8(file.readLine()).trimmed()));
        }
    }
}

TTestPair::~TTestPair()
{
    if (!m_folder.isEmpty())
        RunScript(QStringLiteral(TOCSINET_PG_PAIR_SCRIPT), {u"stop"_s, m_state}, 60000);
}

QString TTestPair::HostsUrl(const QString &hosts, const QString &query) const
{
    return m_folder.isEmpty() ? QString() : u"postgresql://tocsinet@%1/postgres%2"_s.arg(hosts, query);
}

bool TTestPair::WaitForStandby() const
{
    try {
        TConnection primary(PrimaryUrl());
        TConnection standby(StandbyUrl());
        QSqlQuery written(primary.Database());
        // Takes the primary's current WAL position once, then polls the standby every 20 ms until
        // its replay position reaches that value.
        if (!written.exec(u"SELECT pg_current_wal_lsn()::text"_s) || !written.next())
            return false;
        const QString lsn = written.value(0).toString();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            QSqlQuery replayed(standby.Database());
            if (replayed.exec(u"SELECT pg_last_wal_replay_lsn() >= '%1'::pg_lsn"_s.arg(lsn)) && replayed.next() &&
                replayed.value(0).toBool())
                return true;
            QThread::msleep(20);
        }
    } catch (const EDatabaseError &error) {
        // A connection failure fails the test; a plain timeout only returns false.
        ADD_FAILURE() << error.Message().toStdString();
    }
    return false;
}

bool TTestPair::StopPrimary(bool immediate)
{
    return RunScript(QStringLiteral(TOCSINET_PG_PAIR_SCRIPT),
                     {u"stop-primary"_s, m_state, immediate ? u"immediate"_s : u"fast"_s}, 60000);
}

bool TTestPair::Promote()
{
    return RunScript(QStringLiteral(TOCSINET_PG_PAIR_SCRIPT), {u"promote"_s, m_state}, 60000);
}

const char *EngineName(TTestEngine engine)
{
    return engine == TTestEngine::SQLite ? "SQLite" : "PostgreSQL";
}

QString TestPostgresUrl()
{
    QString url = qEnvironmentVariable("TOCSINET_PG_URL");
    if (url.isEmpty() && qEnvironmentVariableIsSet("TOCSINET_PG_URL_FILE"))
        url = ReadUrlFile(qEnvironmentVariable("TOCSINET_PG_URL_FILE"));
    if (url.isEmpty()) {
        // Function-local static: it is started on the first call that finds no URL and destroyed,
        // and so stopped, at process exit. Later calls reuse it even when it failed to start.
        static TTestCluster cluster;
        url = cluster.Url();
    }
    if (url.isEmpty())
        ADD_FAILURE() << "No PostgreSQL test server: the cluster did not start (see the messages above)";
    return url;
}

TTestDatabase::TTestDatabase(TTestEngine engine) : m_engine(engine)
{
    if (engine == TTestEngine::SQLite) {
        // The file lives in m_dir, so it goes away with the object without any drop.
        m_url = u"sqlite:"_s + m_dir.filePath(u"test.sqlite"_s);
        return;
    }
    const QString server = TestPostgresUrl();
    m_pgName = NextDatabaseName();
    // On failure the name is cleared so the destructor drops nothing, and m_url stays empty.
    if (server.isEmpty() || !ServerCommand(u"CREATE DATABASE %1"_s.arg(m_pgName))) {
        m_pgName.clear();
        return;
    }
    m_url = server.left(server.lastIndexOf(u'/') + 1) + m_pgName;
}

TTestDatabase::~TTestDatabase()
{
    if (!m_pgName.isEmpty())
        ServerCommand(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(m_pgName));
}
