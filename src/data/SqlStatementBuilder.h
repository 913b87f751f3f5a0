#pragma once

#include "data/RecordSource.h"
#include "data/SqlDialect.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

// One column of a data set as the statements see it.
struct TSqlColumn
{
    QString Name;
    TSqlColumnKind Kind = TSqlColumnKind::Plain;
    bool Writable = false; // a column of the update table, read as itself (not computed under its name)
    bool Key = false;      // part of the update table's primary key
};

// A statement's text with its "?" placeholders and the values bound to them, in order.
struct TSqlStatement
{
    QString Text;
    QVariantList Binds;
};

// Writes the statements a data set runs against its update table, from the column list and the engine's dialect
// alone, so the text can be checked without a database. Values always travel as bound parameters. Rows are matched
// by the original values they were read with: the key (when the data set has all of it) and the columns in
// question, so another user's change since the read makes the statement match nothing.
class TSqlStatementBuilder
{
public:
    TSqlStatementBuilder(const TSqlDialect &dialect, const QString &table, std::vector<TSqlColumn> columns);

    const std::vector<TSqlColumn> &Columns() const { return m_columns; }
    bool HasKey() const { return m_hasKey; }

    // Every row of the table, in the order of keyColumns (names; none: the engine's order).
    TSqlStatement SelectTable(const QStringList &keyColumns) const;
    // The number of rows of the table.
    TSqlStatement CountTable() const;
    // The number of rows of the table, counting at most limit of them.
    TSqlStatement CountUpTo(int limit) const;
    // The key (one column) of every step-th row in key order, from the first: rows whose place is known.
    TSqlStatement KeyLandmarks(const QString &keyColumn, int step) const;
    // The rows of the table a read request names, in the order of its key (keyColumns, names, with their kinds).
    // With a key, every block ends where the next one starts, whatever other users inserted or deleted meanwhile.
    TSqlStatement SelectBlock(const QStringList &keyColumns, const std::vector<TSqlColumnKind> &keyKinds,
                              const TReadRequest &request) const;
    // The key (keyColumns) of the first row, in key order, whose column (of that kind) equals a value, or starts
    // with it when prefix.
    TSqlStatement FindFirst(const QStringList &keyColumns, const QString &column, TSqlColumnKind kind,
                            const QVariant &value, bool prefix) const;
    // The number of rows whose key comes before key, in key order: the row number, from 0, of the row with that key.
    // With from (a key before key), only the rows from the one with that key on are counted.
    TSqlStatement CountBefore(const QStringList &keyColumns, const std::vector<TSqlColumnKind> &keyKinds,
                              const QVariantList &key, const QVariantList &from = {}) const;
    // Inserts the changed values and returns the new row.
    TSqlStatement Insert(const std::vector<QVariant> &values, const std::vector<bool> &changed) const;
    // Writes the changed values into the row read as original and returns it; nothing when no writable column
    // changed.
    std::optional<TSqlStatement> Update(const QVariant *original, const std::vector<QVariant> &values,
                                        const std::vector<bool> &changed) const;
    // Deletes the row read as original, only while every comparable column still holds what was read: a delete
    // must not discard a change another user made since.
    TSqlStatement Delete(const QVariant *original) const;
    // Reads the row that was read as original again, by its key (all columns without one).
    TSqlStatement Reread(const QVariant *original) const;

private:
    QString Where(const QVariant *original, const std::vector<bool> &compared, QVariantList &binds) const;

    const TSqlDialect &m_dialect;
    QString m_table; // quoted
    std::vector<TSqlColumn> m_columns;
    bool m_hasKey = false;
};
