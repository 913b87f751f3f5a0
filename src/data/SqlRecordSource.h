#pragma once

#include "data/RecordSource.h"
#include "data/SqlDialect.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TKeyLandmarks;
class TSqlStatementBuilder;
struct TSqlStatement;

// The records of a table with a primary key, read in key order a block at a time. Each block is one query that
// seeks on the key (WHERE key > last ORDER BY key LIMIT n), the same on both engines: it needs no transaction held
// open between reads (a PostgreSQL cursor would, and would then hold back the data set's own posts and commits),
// keeps no SQLite read lock between reads (a live statement would block writers in other programs), and a block
// read again starts at the same record whatever was inserted or deleted elsewhere.
class TSqlRecordSource final : public TRecordSource
{
public:
    // columns are the kinds of the values of a row, in order; keyColumns the places of the key's columns in a row
    // and keyNames their names, in key order.
    TSqlRecordSource(const QString &connectionName, std::shared_ptr<const TSqlDialect> dialect, const QString &table,
                     std::vector<TSqlColumnKind> columns, std::vector<int> keyColumns, QStringList keyNames);
    ~TSqlRecordSource() override;

    // The number of records now.
    int Count();
    // The number of records now, counting at most limit of them: enough to tell a small table from a large one at
    // the cost of the small one.
    int CountUpTo(int limit);
    void Read(const TReadRequest &request, QList<QVariant> &values) override;
    QVariantList KeyOf(const QVariant *row) const override;
    bool Landmark(qint64 row, QVariantList &key, qint64 &keyRow) override;
    // Where Landmark finds its keys; none by default.
    void SetLandmarks(std::shared_ptr<TKeyLandmarks> landmarks) { m_landmarks = std::move(landmarks); }

private:
    QString m_connectionName;
    QString m_table;
    std::vector<TSqlColumnKind> m_columns;
    std::vector<int> m_keyColumns;
    QStringList m_keyNames;
    std::vector<TSqlColumnKind> m_keyKinds;
    std::shared_ptr<const TSqlDialect> m_dialect; // the data set's
    std::unique_ptr<TSqlStatementBuilder> m_statements;
    std::shared_ptr<TKeyLandmarks> m_landmarks;
};
