#pragma once

#include <QList>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>

struct TSqlStatement;

// The rows a statement returned, read whole, as the driver gave them; or why it failed.
struct TQueryResult
{
    QSqlError Error; // valid when the statement failed
    int Columns = 0;
    QList<QVariant> Values; // row after row

    bool Ok() const { return !Error.isValid(); }
    int Rows() const { return Columns > 0 ? int(Values.size() / Columns) : 0; }
};

// Runs one statement that may take long on a large table (a count, a search, a far OFFSET) so that the user can
// cancel it while it runs: inside a TProgress that someone watches, the window keeps answering and a cancel stops
// the statement in the database and raises EAbort. A single statement cannot call back from inside Qt's driver, so:
//  - PostgreSQL and SQLite files: the statement runs on a worker thread over a connection of its own, cloned from
//    connectionName (Qt's connections stay on the thread that made them), and the calling thread polls the
//    progress meanwhile; a cancel asks the server to stop (PQcancel) or interrupts SQLite (sqlite3_interrupt).
//  - where another connection would see other data, it runs in place: an SQLite database in memory (a new
//    connection would get an empty one), and a connection inside a transaction (its changes not yet committed are
//    invisible to others). SQLite then calls back through a progress handler; PostgreSQL cannot be cancelled there.
//  - a statement the worker's connection refuses (a temporary table only the original connection sees) runs again
//    in place, and its failure there is the one reported.
// Outside a watched TProgress it runs in place with no cost added. Failures are returned, never raised.
TQueryResult RunCancellable(const QString &connectionName, const TSqlStatement &statement,
                            int maxRows = std::numeric_limits<int>::max());

// Runs a statement whose cost is bounded (an index seek, a count of a few thousand keys) in place, reading its
// rows as RunCancellable does: a connection of its own would cost more than the statement.
TQueryResult RunHere(const QString &connectionName, const TSqlStatement &statement,
                     int maxRows = std::numeric_limits<int>::max());

// True when a statement on connectionName may run on a connection cloned from it and see the same data: not an
// SQLite database in memory, not a connection inside a transaction.
bool CanRunElsewhere(const QString &connectionName);

// One statement running on a worker thread over a connection of its own, cloned from connectionName, while the
// caller goes on (a count that the interface should not wait for). Destroying it stops the statement in the
// database and waits for the worker.
class TBackgroundQuery
{
public:
    // onDone, if given, is called on the worker thread once the result can be taken.
    TBackgroundQuery(const QString &connectionName, const TSqlStatement &statement, std::function<void()> onDone = {});
    ~TBackgroundQuery();
    TBackgroundQuery(const TBackgroundQuery &) = delete;
    TBackgroundQuery &operator=(const TBackgroundQuery &) = delete;

    // Waits at most timeout; true once the statement ended.
    bool Wait(std::chrono::milliseconds timeout);
    // Stops the statement in the database; it then ends with an error.
    void Cancel();
    // The result, once Wait returned true.
    TQueryResult Take();

private:
    class TWorker;
    std::unique_ptr<TWorker> m_worker;
};
