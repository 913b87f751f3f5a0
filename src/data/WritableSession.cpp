#include "data/WritableSession.h"

#include "data/CancellableQuery.h"
#include "data/DataError.h"
#include "data/SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

// Asked only after a failure: a change that succeeds costs nothing more.
bool ReadOnlySession(const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (db.driverName() != u"QPSQL" || !CanRunElsewhere(connectionName))
        return false;
    QSqlQuery probe(db);
    return probe.exec(u"SHOW transaction_read_only"_s) && probe.next() && probe.value(0).toString() == u"on";
}

// Empty when the connection is open again on a server that takes writes, else libpq's reason.
QString ConnectForWrites(const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    db.close();
    // libpq takes the last value given for a keyword, so this one overrides the URL's.
    static const QString readWrite = u"target_session_attrs=read-write"_s;
    if (!db.connectOptions().endsWith(readWrite))
        db.setConnectOptions(db.connectOptions().isEmpty() ? readWrite : db.connectOptions() + u';' + readWrite);
    if (!db.open()) {
        QString reason = db.lastError().databaseText().trimmed();
        return reason.isEmpty() ? db.lastError().text() : reason;
    }
    QString reason;
    if (!TSqlDialect::For(db.driverName())->Configure(db, reason)) {
        db.close();
        return reason;
    }
    return {};
}

} // namespace

void RunOnWritableSession(const QString &connectionName, const std::function<void()> &change)
{
    try {
        change();
        return;
    } catch (const EDatabaseError &error) {
        if (!ReadOnlySession(connectionName))
            throw;
        if (const QString reason = ConnectForWrites(connectionName); !reason.isEmpty())
            throw EDatabaseError(u"%1; no server that accepts changes can be reached (%2): the values are kept, "
                                 "post again to try again"_s.arg(error.Message(), reason));
    }
    change();
}
