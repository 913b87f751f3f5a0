/*
 * Reads the records of one keyed table for a data set that reads on demand: its count, blocks of
 * rows selected by key, and key landmarks. It works over a named Qt connection that must already
 * be open. Statements come from a statement builder given the table and no columns. Each value
 * read passes through the dialect's ReadValue for its column's kind, so it matches what the data
 * set holds. Failures raise EDatabaseError naming the table.
 */
#include "data/SqlRecordSource.h"

#include "data/CancellableQuery.h"
#include "data/DataError.h"
#include "data/KeyLandmarks.h"
#include "data/SqlStatementBuilder.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Raises "table: reason", taking the database's text, else the driver's, else a fixed phrase, so
// the reason is never empty.
[[noreturn]] void Fail(const QString &table, const QSqlError &error)
{
    QString reason = error.databaseText().trimmed();
    if (reason.isEmpty())
        reason = error.driverText().trimmed();
    if (reason.isEmpty())
        reason = u"the database gave no reason"_s;
    throw EDatabaseError(u"%1: %2"_s.arg(table, reason));
}

} // namespace

TSqlRecordSource::TSqlRecordSource(const QString &connectionName, std::shared_ptr<const TSqlDialect> dialect,
                                   const QString &table, std::vector<TSqlColumnKind> columns,
                                   std::vector<int> keyColumns, QStringList keyNames)
    : m_connectionName(connectionName), m_table(table), m_columns(std::move(columns)),
      m_keyColumns(std::move(keyColumns)), m_keyNames(std::move(keyNames)), m_dialect(std::move(dialect))
{
    // Key kinds follow key order so SelectBlock binds each key value as its column's kind; every
    // key index must lie within columns.
    for (const int column : m_keyColumns)
        m_keyKinds.push_back(m_columns[std::size_t(column)]);
    m_statements = std::make_unique<TSqlStatementBuilder>(*m_dialect, m_table, std::vector<TSqlColumn>());
}

TSqlRecordSource::~TSqlRecordSource() = default;

int TSqlRecordSource::Count()
{
    // Run cancellably so the user can stop counting a large table; a result without a row raises
    // too.
    const TQueryResult result = RunCancellable(m_connectionName, m_statements->CountTable());
    if (!result.Ok() || result.Rows() < 1)
        Fail(m_table, result.Error);
    // Clamped to int, so a table of 3,000,000,000 rows counts as 2,147,483,647.
    return int(std::min<qlonglong>(result.Values.first().toLongLong(), std::numeric_limits<int>::max()));
}

int TSqlRecordSource::CountUpTo(int limit)
{
    const TQueryResult result = RunCancellable(m_connectionName, m_statements->CountUpTo(limit));
    if (!result.Ok() || result.Rows() < 1)
        Fail(m_table, result.Error);
    return int(result.Values.first().toLongLong());
}

void TSqlRecordSource::Read(const TReadRequest &request, QList<QVariant> &values)
{
    // false: the connection is taken as it is and never opened here.
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen())
        throw EDatabaseError(u"%1: No open database connection"_s.arg(m_table));
    const TSqlStatement statement = m_statements->SelectBlock(m_keyNames, m_keyKinds, request);
    const int count = int(m_columns.size());
    // The rows go to a list of their own first: a read that fails half way leaves values as it was.
    QList<QVariant> read;
    // The reservation stops at 65,536 rows so a huge Limit allocates nothing up front; with 10
    // columns and Limit 500 it holds 5,000 values.
    read.reserve(qsizetype(std::min(request.Limit, 1 << 16)) * count);
    // With Limit 500, a Skip of 4,001 or more takes the cancellable path; 4,000 is read in place.
    if (request.Skip > qint64(request.Limit) * 8) {
        // Skipping rows walks them all in the database: a far jump may take long, so the user can cancel it.
        const TQueryResult result = RunCancellable(m_connectionName, statement);
        if (!result.Ok())
            Fail(m_table, result.Error);
        // A result narrower than the columns adds no rows rather than reading past the end of each
        // row.
        if (result.Columns >= count) {
            for (int row = 0; row < result.Rows(); ++row) {
                for (int i = 0; i < count; ++i)
                    read.append(m_dialect->ReadValue(result.Values[qsizetype(row) * result.Columns + i],
                                                     m_columns[std::size_t(i)]));
            }
        }
        values.append(std::move(read));
        return;
    }
    // A block that seeks on the key, or skips a few blocks' worth, is read in place: it costs about as much as the
    // first block.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Exact decimals then arrive as text, for the dialect's ReadValue to turn into what the data
    // set holds.
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.prepare(statement.Text))
        Fail(m_table, query.lastError());
    for (const QVariant &bind : statement.Binds)
        query.addBindValue(bind);
    if (!query.exec())
        Fail(m_table, query.lastError());
    while (query.next()) {
        for (int i = 0; i < count; ++i)
            read.append(m_dialect->ReadValue(query.value(i), m_columns[std::size_t(i)]));
    }
    // next() also returns false when a fetch fails; without this check a half-read result would
    // pass as the whole block.
    if (query.lastError().isValid())
        Fail(m_table, query.lastError());
    values.append(std::move(read));
}

QVariantList TSqlRecordSource::KeyOf(const QVariant *row) const
{
    QVariantList key;
    // row points at one record's values in column order; the key takes them in key order.
    for (const int column : m_keyColumns)
        key.append(row[column]);
    return key;
}

bool TSqlRecordSource::Landmark(qint64 row, QVariantList &key, qint64 &keyRow)
{
    QVariant landmark;
    if (!m_landmarks || !m_landmarks->AtOrBeforeRow(row, landmark, keyRow))
        return false;
    // Landmarks hold one key column, so the key has one value; false when there is no landmark
    // pass or none at or before row.
    key = {landmark};
    return true;
}
