/*
 * Runs SQL statements so that a watched progress can stop them, using SQLite and libpq functions
 * looked up at run time from libraries Qt's drivers already loaded. RunCancellable executes
 * directly when no progress is watched. When a second connection would see the same data (open,
 * not an in-memory SQLite database, no open transaction), a TQueryWorker runs the statement on its
 * own thread and cloned connection while the calling thread polls the progress every 25 ms; a
 * cancel reaches the engine through the worker's stop function. Otherwise, or when the worker's
 * result is not Ok, RunInPlace runs it on the caller's connection, and for SQLite a progress
 * handler lets a cancel interrupt it. TBackgroundQuery exposes the same worker with no row limit
 * and a completion callback.
 */
#include "data/CancellableQuery.h"

#include "data/Progress.h"
#include "data/SqlStatementBuilder.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>

#include <dlfcn.h>
#include <postgresql/libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The engines' own functions, from the libraries Qt's drivers already loaded: the data library links neither, and
// a program that never loads a driver never needs it.
template <typename TFunction> TFunction *Native(const char *library, const char *name)
{
    // RTLD_NOLOAD yields a handle only for a library already in the process, so an unloaded engine
    // gives null pointers, which every caller checks.
    void *handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    return handle ? reinterpret_cast<TFunction *>(dlsym(handle, name)) : nullptr;
}

struct TSqliteApi
{
    decltype(&sqlite3_progress_handler) ProgressHandler =
        Native<decltype(sqlite3_progress_handler)>("libsqlite3.so.0", "sqlite3_progress_handler");
    decltype(&sqlite3_interrupt) Interrupt =
        Native<decltype(sqlite3_interrupt)>("libsqlite3.so.0", "sqlite3_interrupt");
    decltype(&sqlite3_get_autocommit) Autocommit =
        Native<decltype(sqlite3_get_autocommit)>("libsqlite3.so.0", "sqlite3_get_autocommit");
};

struct TPostgresApi
{
    decltype(&PQgetCancel) GetCancel = Native<decltype(PQgetCancel)>("libpq.so.5", "PQgetCancel");
    decltype(&PQcancel) Cancel = Native<decltype(PQcancel)>("libpq.so.5", "PQcancel");
    decltype(&PQfreeCancel) FreeCancel = Native<decltype(PQfreeCancel)>("libpq.so.5", "PQfreeCancel");
    decltype(&PQtransactionStatus) TransactionStatus =
        Native<decltype(PQtransactionStatus)>("libpq.so.5", "PQtransactionStatus");
};

// A function-local static: the lookups run once, on first use, with thread-safe initialisation.
const TSqliteApi &Sqlite()
{
    static const TSqliteApi api;
    return api;
}

const TPostgresApi &Postgres()
{
    static const TPostgresApi api;
    return api;
}

// The driver's handle, named as Qt registered its type: "PGconn*" is known as "pg_conn*", the struct it names.
template <typename THandle>
THandle *NativeHandle(const QSqlDatabase &db, const char *typeName, const char *otherName = nullptr)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), typeName) != 0 && (!otherName || qstrcmp(handle.typeName(), otherName) != 0)))
        return nullptr;
    // constData points at the stored pointer; dereferencing it yields the handle.
    return *static_cast<THandle *const *>(handle.constData());
}

bool IsPostgres(const QSqlDatabase &db)
{
    return db.driverName() == u"QPSQL";
}

bool InMemory(const QSqlDatabase &db)
{
    const QString name = db.databaseName();
    // A clone of an in-memory SQLite database would open a separate, empty database, as an empty
    // name does.
    return name.isEmpty() || name == u":memory:" || name.startsWith(u"file::memory:") || name.contains(u"mode=memory");
}

// True when a statement on another connection might not see what this one sees.
bool InTransaction(const QSqlDatabase &db)
{
    if (IsPostgres(db)) {
        PGconn *conn = NativeHandle<PGconn>(db, "PGconn*", "pg_conn*");
        // A missing handle or function counts as a transaction, keeping the statement on this
        // connection.
        return !conn || !Postgres().TransactionStatus || Postgres().TransactionStatus(conn) != PQTRANS_IDLE;
    }
    sqlite3 *handle = NativeHandle<sqlite3>(db, "sqlite3*");
    // sqlite3_get_autocommit returns 0 while a transaction is open.
    return !handle || !Sqlite().Autocommit || Sqlite().Autocommit(handle) == 0;
}

TQueryResult Execute(QSqlDatabase &db, const TSqlStatement &statement, int maxRows)
{
    TQueryResult result;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.prepare(statement.Text)) {
        result.Error = query.lastError();
        return result;
    }
    for (const QVariant &bind : statement.Binds)
        query.addBindValue(bind);
    if (!query.exec()) {
        result.Error = query.lastError();
        return result;
    }
    // Values is flat and row-major: with 3 columns and 2 rows it holds 6 values, and row 1, column
    // 2 is at index 1*3+2 = 5.
    result.Columns = query.record().count();
    int rows = 0;
    while (rows < maxRows && query.next()) {
        for (int i = 0; i < result.Columns; ++i)
            result.Values.append(query.value(i));
        ++rows;
    }
    // An error raised while fetching is returned together with the rows already read.
    if (query.lastError().isValid())
        result.Error = query.lastError();
    return result;
}

// SQLite calls back every few thousand steps of the statement: the progress is polled there, and a cancel stops
// the statement (SQLITE_INTERRUPT).
struct THandlerContext
{
    TProgress *Progress;
    bool Cancelled = false;
};

// A non-zero return makes SQLite interrupt the statement; the EAbort is caught because it must not
// cross the C callback.
int SqliteProgress(void *context)
{
    auto *handler = static_cast<THandlerContext *>(context);
    try {
        handler->Progress->Poll();
    } catch (const EAbort &) {
        handler->Cancelled = true;
        return 1;
    }
    return 0;
}

TQueryResult RunInPlace(QSqlDatabase &db, const TSqlStatement &statement, int maxRows, TProgress *progress)
{
    // Only a SQLite connection with a progress gets a handler; anything else executes plainly.
    sqlite3 *handle = progress && !IsPostgres(db) ? NativeHandle<sqlite3>(db, "sqlite3*") : nullptr;
    if (!handle || !Sqlite().ProgressHandler)
        return Execute(db, statement, maxRows);
    THandlerContext context{progress};
    // The callback runs about every 20000 virtual machine steps.
    Sqlite().ProgressHandler(handle, 20000, &SqliteProgress, &context);
    TQueryResult result = Execute(db, statement, maxRows);
    // The handler is removed before context leaves scope; the cancel is then rethrown outside
    // SQLite.
    Sqlite().ProgressHandler(handle, 0, nullptr, nullptr);
    if (context.Cancelled)
        throw EAbort();
    return result;
}

QString WorkerConnectionName()
{
    static QAtomicInteger<quint64> counter;
    // Each worker gets its own connection name, 1 for the first, so concurrent workers never share
    // one; the counter is atomic because names are taken on worker threads.
    return u"tocsinet-worker-%1"_s.arg(counter.fetchAndAddRelaxed(1) + 1);
}

// The worker's side: its connection, and how the calling thread stops its statement.
class TQueryWorker
{
public:
    // The lambda captures copies of the name and statement, so the thread does not depend on the
    // caller's objects.
    TQueryWorker(const QString &connectionName, const TSqlStatement &statement, int maxRows,
                 std::function<void()> onDone = {})
        : m_onDone(std::move(onDone)),
          m_thread([this, connectionName, statement, maxRows] { Run(connectionName, statement, maxRows); })
    {
    }
    // Cancels, then blocks until the thread ends, so a worker never outlives its object.
    ~TQueryWorker()
    {
        Cancel();
        m_thread.join();
    }
    TQueryWorker(const TQueryWorker &) = delete;
    TQueryWorker &operator=(const TQueryWorker &) = delete;

    // Waits at most for timeout; true once the statement ended.
    bool Wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_lock);
        // The predicate covers spurious wake-ups; at timeout the current m_done is returned.
        return m_ended.wait_for(lock, timeout, [this] { return m_done; });
    }

    void Cancel()
    {
        const std::lock_guard lock(m_lock);
        m_cancelled = true;
        // m_stop exists only under the lock while the statement may run; a cancel arriving earlier
        // leaves only m_cancelled, which Run checks before executing.
        if (m_stop)
            m_stop();
    }

    // Once Wait returned true.
    TQueryResult Take()
    {
        const std::lock_guard lock(m_lock);
        // Moves the result out; a second call gets a moved-from value.
        return std::move(m_result);
    }

private:
    void Run(const QString &connectionName, const TSqlStatement &statement, int maxRows)
    {
        const QString name = WorkerConnectionName();
        TQueryResult result;
        {
            // The clone copies the named connection's settings and is opened and used only on this
            // thread.
            QSqlDatabase db = QSqlDatabase::cloneDatabase(connectionName, name);
            if (!db.open()) {
                result.Error = db.lastError();
            } else {
                PGcancel *cancel = nullptr;
                {
                    const std::lock_guard lock(m_lock);
                    if (IsPostgres(db)) {
                        PGconn *conn = NativeHandle<PGconn>(db, "PGconn*", "pg_conn*");
                        if (conn && Postgres().GetCancel && Postgres().Cancel && Postgres().FreeCancel)
                            cancel = Postgres().GetCancel(conn);
                        if (cancel) {
                            m_stop = [cancel] {
                                char reason[256];
                                // The error text PQcancel writes into reason is not read.
                                Postgres().Cancel(cancel, reason, int(sizeof reason));
                            };
                        }
                    } else {
                        // Waits for a writer's lock as the original connection does.
                        QSqlQuery(db).exec(u"PRAGMA busy_timeout = 1000"_s);
                        sqlite3 *handle = NativeHandle<sqlite3>(db, "sqlite3*");
                        if (handle && Sqlite().Interrupt)
                            m_stop = [handle] { Sqlite().Interrupt(handle); };
                    }
                }
                // A cancel that came before m_stop was set prevents the statement from starting.
                if (!m_cancelled)
                    result = Execute(db, statement, maxRows);
                const std::lock_guard lock(m_lock);
                // Cleared under the lock before PQfreeCancel, so Cancel never calls into a freed
                // cancel object.
                m_stop = nullptr;
                if (cancel)
                    Postgres().FreeCancel(cancel);
            }
            // The QSqlDatabase goes out of scope before removeDatabase, which requires no live
            // handle to the connection.
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        {
            const std::lock_guard lock(m_lock);
            m_result = std::move(result);
            m_done = true;
            // The result and m_done are published under the lock; m_onDone then runs on the worker
            // thread, outside it.
            m_ended.notify_all();
        }
        if (m_onDone)
            m_onDone();
    }

    std::mutex m_lock;
    std::condition_variable m_ended;
    std::function<void()> m_stop; // while the statement may run
    std::atomic<bool> m_cancelled = false; // read by the worker without the lock
    bool m_done = false;
    TQueryResult m_result;
    std::function<void()> m_onDone;
    // Members initialise in declaration order, so the thread starts after everything Run touches
    // exists.
    std::thread m_thread; // last: it starts once the rest is ready
};

} // namespace

TQueryResult RunCancellable(const QString &connectionName, const TSqlStatement &statement, int maxRows)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TProgress *progress = TProgress::Current();
    if (!progress || !progress->Watched())
        return Execute(db, statement, maxRows);
    // An already cancelled progress throws here, before any work starts.
    progress->Poll();
    if (!db.isOpen() || (!IsPostgres(db) && InMemory(db)) || InTransaction(db))
        return RunInPlace(db, statement, maxRows, progress);

    TQueryResult result;
    {
        TQueryWorker worker(connectionName, statement, maxRows);
        // An EAbort unwinds through the worker's destructor, which cancels the statement and joins
        // the thread.
        while (!worker.Wait(std::chrono::milliseconds(25)))
            progress->Poll(); // an EAbort stops the statement and waits for the worker as it unwinds
        result = worker.Take();
    }
    // A failure on the worker, such as a clone that cannot open, reruns the statement on the
    // caller's connection, whose error is then returned.
    if (!result.Ok())
        return RunInPlace(db, statement, maxRows, progress);
    return result;
}

bool CanRunElsewhere(const QString &connectionName)
{
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    // The same test RunCancellable uses to choose a worker.
    return db.isOpen() && !(!IsPostgres(db) && InMemory(db)) && !InTransaction(db);
}

// Gives the nested type TBackgroundQuery holds the worker's behaviour while TQueryWorker stays
// local to this file.
class TBackgroundQuery::TWorker : public TQueryWorker
{
public:
    using TQueryWorker::TQueryWorker;
};

TBackgroundQuery::TBackgroundQuery(const QString &connectionName, const TSqlStatement &statement,
                                   std::function<void()> onDone)
    : m_worker(std::make_unique<TWorker>(connectionName, statement, std::numeric_limits<int>::max(), std::move(onDone)))
{
}

TBackgroundQuery::~TBackgroundQuery() = default;

bool TBackgroundQuery::Wait(std::chrono::milliseconds timeout)
{
    return m_worker->Wait(timeout);
}

void TBackgroundQuery::Cancel()
{
    m_worker->Cancel();
}

TQueryResult TBackgroundQuery::Take()
{
    return m_worker->Take();
}

// No progress polling and no cancel: the statement runs on the calling thread.
TQueryResult RunHere(const QString &connectionName, const TSqlStatement &statement, int maxRows)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    return Execute(db, statement, maxRows);
}
