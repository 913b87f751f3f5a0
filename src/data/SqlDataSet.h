#pragma once

#include "data/DataSet.h"
#include "data/SqlDialect.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TBackgroundQuery;
class TChangeTransaction;
class TConnection;
class TKeyLandmarks;
class QSqlDatabase;
class QSqlQuery;
class QSqlRecord;
class TSqlFoldedSearch;
class TSqlStatementBuilder;
struct TSqlColumn;
struct TSqlStatement;

// A data set over a database connection: a table (SetTableName) or the result of a SELECT (SetSql) whose
// ":name" placeholders are bound to Params(). Values reach the database only as bound parameters. A table data set
// can be changed when the table has a primary key or all its columns are read back; a SELECT data set can be
// changed once SetUpdateTable names the table its columns come from, by their names.
class TSqlDataSet : public TDataSet
{
    Q_OBJECT

public:
    explicit TSqlDataSet(QObject *parent = nullptr);
    TSqlDataSet(TConnection &connection, QObject *parent = nullptr);
    ~TSqlDataSet() override;

    // The Qt connection name to use (TConnection::Name()); set before Open.
    const QString &ConnectionName() const { return m_connectionName; }
    void SetConnectionName(const QString &value) { m_connectionName = value; }
    void SetConnection(TConnection &connection);

    // A table read whole, ordered by its primary key (the order of insertion without one). Clears Sql.
    const QString &TableName() const { return m_tableName; }
    void SetTableName(const QString &value);
    // A SELECT statement, used as written (ORDER BY included). Clears TableName.
    const QString &Sql() const { return m_sql; }
    void SetSql(const QString &value);
    // Values for the ":name" placeholders of Sql, keyed by name without the colon.
    const QVariantMap &Params() const { return m_params; }
    void SetParam(const QString &name, const QVariant &value) { m_params.insert(name, value); }
    // The table a SELECT data set writes to; empty keeps it read-only. TableName sets it too.
    const QString &UpdateTable() const { return m_updateTable; }
    void SetUpdateTable(const QString &value) { m_updateTable = value; }
    // A read-only data set refuses Edit, Insert and Delete; for data sets that only show values.
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value) { m_readOnly = value; }

    // These three are read at Open. A table without a key and a SELECT are always read whole.
    // Records per block when a table with a primary key is read on demand, in key order as rows are reached;
    // 0 reads every record at Open.
    int BlockRows() const { return m_blockRows; }
    void SetBlockRows(int value) { m_blockRows = value > 0 ? value : 0; }
    // Blocks kept in memory while reading on demand, besides the ones holding changed records.
    int CachedBlocks() const { return m_cachedBlocks; }
    void SetCachedBlocks(int value) { m_cachedBlocks = value > 0 ? value : 1; }
    // A table of at most this many records is read whole at Open: held in memory, it is searched and walked
    // there without asking the database again, as a list a lookup combo filters on every keystroke needs; only a
    // larger one is read on demand. 0 reads every table with a key on demand (when BlockRows is above 0).
    int WholeReadLimit() const { return m_wholeReadLimit; }
    void SetWholeReadLimit(int value) { m_wholeReadLimit = value > 0 ? value : 0; }

    bool CanModify() const override;

protected:
    TOpened DoOpen(TOpenKind kind) override;
    void DoClose() override;
    QStringList KeyFieldNames() const override;
    void DoPost(const QVariant *original, std::vector<QVariant> &values, const std::vector<bool> &changed) override;
    void DoDelete(const QVariant *original) override;
    QString Description() const override;
    std::optional<int> FindInDatabase(int column, const QVariant &value, bool prefix, Qt::CaseSensitivity cs,
                                      const std::function<bool(const QVariant &)> &accepts) const override;
    int AwaitCount() override;

private:
    // The connection, connected again first when a PostgreSQL server dropped it; raises EDatabaseError when closed
    // or unreachable.
    QSqlDatabase OpenDatabase() const;
    static bool Alive(QSqlDatabase &db);
    [[noreturn]] void FailQuery(QSqlDatabase &db, const class QSqlError &error) const;
    // The steps of an Open. The columns of the update table, in order (none without one); raises when it is missing.
    std::vector<TSqlDialect::TTableColumn> UpdateTableColumns(QSqlDatabase &db, const TSqlDialect &dialect) const;
    // The names of the primary key's columns, in key order.
    static QStringList KeyOrder(const std::vector<TSqlDialect::TTableColumn> &tableColumns);
    // The statement that gives the fields and the first records: the table's first block (firstBlock), the whole
    // table in key order, or Sql with its parameters.
    QSqlQuery FirstQuery(QSqlDatabase &db, const TSqlDialect &dialect, const QStringList &key, bool firstBlock) const;
    // The fields of a result and how each column is written and compared.
    std::vector<TSqlColumn> DescribeColumns(const QSqlRecord &record,
                                            const std::vector<TSqlDialect::TTableColumn> &tableColumns,
                                            QStringList origins, const TSqlDialect &dialect,
                                            QList<TFieldDef> &defs) const;
    // Appends every row of query to values, with progress.
    void ReadRows(QSqlDatabase &db, QSqlQuery &query, const TSqlDialect &dialect,
                  const std::vector<TSqlColumn> &columns, QList<QVariant> &values) const;
    // What reading a keyed table on demand needs once open.
    struct TReadPlan
    {
        QStringList KeyNames; // empty when the table is held whole
        std::vector<TSqlColumnKind> KeyKinds;
        std::shared_ptr<TKeyLandmarks> Landmarks;
    };
    // After the first block of a keyed table: the rest read at once when the table is small, else a source that
    // reads it on demand with its count (in the background when opening).
    TReadPlan PlanOnDemand(QSqlDatabase &db, const std::shared_ptr<const TSqlDialect> &dialect, const QStringList &key,
                           const std::vector<TSqlColumn> &columns, TOpened &opened, TOpenKind kind);
    void Prepare(QSqlDatabase &db, QSqlQuery &query, const TSqlStatement &statement) const;
    // Per column of Sql, the table it is read from, empty for a computed one; an empty list when unknown.
    QStringList ColumnTables(QSqlDatabase &db) const;
    void ReadBack(QSqlQuery &query, std::vector<QVariant> &values) const;
    // Runs statement; with readBack, reads the first row it returns into it and counts the rows returned, else
    // counts the rows it changed.
    // A refused statement rolls transaction back before it is freed.
    int Run(QSqlDatabase &db, const TSqlStatement &statement, std::vector<QVariant> *readBack,
            TChangeTransaction &transaction) const;
    static QString ChangedByAnotherUser();
    // One attempt of DoPost and DoDelete, on the session as it is.
    void PostOnce(const QVariant *original, std::vector<QVariant> &values, const std::vector<bool> &changed);
    void DeleteOnce(const QVariant *original);
    // The row number, from 0, of the record with that key in the data set's order, counted from the nearest
    // landmark or block start known so far.
    std::optional<int> RowOfKey(const QVariantList &key) const;
    // The background count of the Open numbered generation ended.
    void CountLanded(quint64 generation);
    // Starts the pass that records landmarks of a large table with one integer key, once it is counted.
    void StartLandmarks();

    QString m_connectionName;
    QString m_tableName;
    QString m_sql;
    QVariantMap m_params;
    QString m_updateTable;
    bool m_readOnly = false;
    int m_blockRows = 500;
    int m_cachedBlocks = 64;
    int m_wholeReadLimit = 100000;
    std::shared_ptr<const TSqlDialect> m_dialect;       // of the connection, while open; shared with its source
    std::unique_ptr<TSqlStatementBuilder> m_statements; // for UpdateTable and the columns read, while open
    QStringList m_blockKey;                             // the key blocks are read by, while open on demand
    std::vector<TSqlColumnKind> m_blockKeyKinds;
    mutable std::unique_ptr<TSqlFoldedSearch> m_foldedSearch; // searches ignoring letter case, while open on demand
    std::unique_ptr<TBackgroundQuery> m_counting; // the count of a large table, while it runs after Open
    quint64 m_countGeneration = 0;                // per Open and Close: a count landing late knows whose it is
    std::shared_ptr<TKeyLandmarks> m_landmarks;   // of a table read on demand by one integer key, while open
};
