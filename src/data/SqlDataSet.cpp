#include "data/SqlDataSet.h"

#include "data/CancellableQuery.h"
#include "data/Connection.h"
#include "data/KeyLandmarks.h"
#include "data/Progress.h"
#include "data/SqlDialect.h"
#include "data/SqlRecordSource.h"
#include "data/SqlSearch.h"
#include "data/SqlStatementBuilder.h"
#include "data/WritableSession.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

QString Reason(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return text.isEmpty() ? u"the database gave no reason"_s : text;
}

TFieldType TypeOf(const QSqlField &field)
{
    switch (field.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QChar:
        return TFieldType::ftString;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        return TFieldType::ftInteger;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TFieldType::ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float:
        return TFieldType::ftFloat;
    case QMetaType::Bool:
        return TFieldType::ftBoolean;
    case QMetaType::QDate:
        return TFieldType::ftDate;
    case QMetaType::QTime:
        return TFieldType::ftTime;
    case QMetaType::QDateTime:
        return TFieldType::ftDateTime;
    case QMetaType::QByteArray:
        return TFieldType::ftBlob;
    default:
        return TFieldType::ftUnknown;
    }
}

// The n of VARCHAR(n), CHAR(n) or CHARACTER VARYING(n) in a declared SQLite column type; 0 for other types.
int DeclaredSize(const QString &declared)
{
    const QString type = declared.trimmed().toUpper();
    if (!type.contains(u"CHAR"))
        return 0;
    const qsizetype open = type.indexOf(u'(');
    const qsizetype close = type.indexOf(u')', open);
    if (open < 0 || close < 0)
        return 0;
    bool ok = false;
    const int size = type.mid(open + 1, close - open - 1).trimmed().toInt(&ok);
    return ok && size > 0 ? size : 0;
}

} // namespace

// The transaction around one Post or Delete. Outside a transaction it opens its own and commits it; inside one the
// application opened, it works in a savepoint, so the application's own work is neither committed nor rolled back
// here. Whatever fails undoes this change alone, and a refused COMMIT is rolled back at once: SQLite keeps a
// transaction open after refusing to commit it, and every later change would silently run inside it and be lost.
class TChangeTransaction
{
public:
    TChangeTransaction(QSqlDatabase &db, const TSqlDialect &dialect) : m_db(db), m_dialect(dialect) {}
    ~TChangeTransaction() { Undo(); }
    TChangeTransaction(const TChangeTransaction &) = delete;
    TChangeTransaction &operator=(const TChangeTransaction &) = delete;

    // Empty on success, else the database's reason.
    QString Begin()
    {
        if (!m_db.driver()->hasFeature(QSqlDriver::Transactions))
            return {};
        if (InApplicationTransaction())
            return Savepoint();
        if (m_db.transaction()) {
            m_mode = TMode::Own;
            return {};
        }
        const QSqlError error = m_db.lastError();
        if (!m_dialect.IsPostgreSql() && error.text().contains(u"within a transaction"_s))
            return Savepoint();
        return Reason(error);
    }

    // Undoes the change now, before a statement refused inside it is freed: PostgreSQL refuses every statement
    // in a failed transaction, the freeing of a prepared statement included, which would then stay behind for
    // the rest of the session.
    void Rollback() { Undo(); }

    QString Commit()
    {
        const TMode mode = std::exchange(m_mode, TMode::None);
        if (mode == TMode::Own && !m_db.commit()) {
            const QString reason = Reason(m_db.lastError());
            m_db.rollback();
            return reason;
        }
        if (mode == TMode::Savepoint) {
            QSqlQuery release(m_db);
            if (!release.exec(u"RELEASE SAVEPOINT tocsinet_change"_s)) {
                const QString reason = Reason(release.lastError());
                m_mode = TMode::Savepoint;
                Undo();
                return reason;
            }
        }
        return {};
    }

private:
    enum class TMode : std::uint8_t
    {
        None,
        Own,
        Savepoint
    };

    bool InApplicationTransaction()
    {
        if (!m_dialect.IsPostgreSql())
            return false; // SQLite says so when BEGIN is refused
        // Outside a transaction block every statement is its own transaction, so its start is the transaction's.
        QSqlQuery probe(m_db);
        return probe.exec(u"SELECT now() <> statement_timestamp()"_s) && probe.next() && probe.value(0).toBool();
    }

    QString Savepoint()
    {
        QSqlQuery savepoint(m_db);
        if (!savepoint.exec(u"SAVEPOINT tocsinet_change"_s))
            return Reason(savepoint.lastError());
        m_mode = TMode::Savepoint;
        return {};
    }

    void Undo()
    {
        const TMode mode = std::exchange(m_mode, TMode::None);
        if (mode == TMode::Own) {
            m_db.rollback();
        } else if (mode == TMode::Savepoint) {
            QSqlQuery undo(m_db);
            undo.exec(u"ROLLBACK TO SAVEPOINT tocsinet_change"_s);
            undo.exec(u"RELEASE SAVEPOINT tocsinet_change"_s);
        }
    }

    QSqlDatabase &m_db;
    const TSqlDialect &m_dialect;
    TMode m_mode = TMode::None;
};

TSqlDataSet::TSqlDataSet(QObject *parent) : TDataSet(parent) {}

TSqlDataSet::TSqlDataSet(TConnection &connection, QObject *parent) : TDataSet(parent)
{
    SetConnection(connection);
}

TSqlDataSet::~TSqlDataSet() = default;

void TSqlDataSet::SetConnection(TConnection &connection)
{
    m_connectionName = connection.Name();
}

void TSqlDataSet::SetTableName(const QString &value)
{
    m_tableName = value;
    m_updateTable = value;
    m_sql.clear();
}

void TSqlDataSet::SetSql(const QString &value)
{
    m_sql = value;
    if (!m_tableName.isEmpty())
        m_updateTable.clear();
    m_tableName.clear();
}

QString TSqlDataSet::Description() const
{
    if (!objectName().isEmpty())
        return objectName();
    return m_tableName.isEmpty() ? m_updateTable : m_tableName;
}

bool TSqlDataSet::CanModify() const
{
    return !m_readOnly && !m_updateTable.isEmpty();
}

QSqlDatabase TSqlDataSet::OpenDatabase() const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    const bool server = TSqlDialect::For(db.driverName())->IsPostgreSql();
    if (!db.isOpen() && !(server && db.isValid()))
        Fail(u"No open database connection"_s);
    if (!server)
        return db;
    if (db.isOpen() && !Alive(db)) {
        // The server restarted or ended this session since the last statement. Whatever the session held (an
        // open transaction of the application) is gone, so the user is told once; the next attempt connects again.
        const QString reason = Reason(db.lastError());
        db.close();
        Fail(u"The connection to the database was lost (%1); the values are kept: open or post again to "
             "connect again"_s.arg(reason));
    }
    if (!db.isOpen()) {
        QString reason;
        if (!db.open())
            Fail(u"The connection to the database is lost and cannot be made again: %1"_s.arg(Reason(db.lastError())));
        if (!TSqlDialect::For(db.driverName())->Configure(db, reason))
            Fail(reason);
    }
    return db;
}

bool TSqlDataSet::Alive(QSqlDatabase &db)
{
    QSqlQuery probe(db);
    // A session whose transaction failed refuses every statement, yet is there (SQLSTATE 25P02).
    return probe.exec(u"SELECT 1"_s) || probe.lastError().nativeErrorCode() == u"25P02";
}

void TSqlDataSet::FailQuery(QSqlDatabase &db, const QSqlError &error) const
{
    // A statement refused because the session is gone says so, rather than blaming the statement or the table.
    if (TSqlDialect::For(db.driverName())->IsPostgreSql() && !Alive(db)) {
        db.close(); // the next Open or Post connects again
        Fail(u"The connection to the database was lost (%1); the values are kept: open or post again to "
             "connect again"_s.arg(Reason(error)));
    }
    Fail(Reason(error));
}

TDataSet::TOpened TSqlDataSet::DoOpen(TOpenKind kind)
{
    QSqlDatabase db = OpenDatabase();
    if (m_tableName.isEmpty() && m_sql.trimmed().isEmpty())
        Fail(u"Neither a table nor a SELECT statement is set"_s);
    std::shared_ptr<const TSqlDialect> dialect = TSqlDialect::For(db.driverName());
    const std::vector<TSqlDialect::TTableColumn> tableColumns = UpdateTableColumns(db, *dialect);
    // Asked before the data is read: a PostgreSQL connection runs one statement at a time.
    const QStringList origins = m_sql.isEmpty() || m_updateTable.isEmpty() ? QStringList() : ColumnTables(db);
    // A count still running from the last Open is of no use now.
    m_counting.reset();
    ++m_countGeneration;

    // Without a key there is nothing to resume a later block from, so such a table is read whole.
    const QStringList key = m_tableName.isEmpty() ? QStringList() : KeyOrder(tableColumns);
    const bool onDemand = m_blockRows > 0 && !key.isEmpty();
    QSqlQuery query = FirstQuery(db, *dialect, key, onDemand);
    TOpened opened;
    std::vector<TSqlColumn> columns = DescribeColumns(query.record(), tableColumns, origins, *dialect, opened.Fields);
    ReadRows(db, query, *dialect, columns, opened.Rows);
    // Released before counting: a PostgreSQL connection still holding a result is busy, and a count on another
    // connection is only started from an idle one.
    query.clear();

    TReadPlan plan;
    if (onDemand)
        plan = PlanOnDemand(db, dialect, key, columns, opened, kind);
    // Set only now: a Refresh that fails or is cancelled keeps searching the records it keeps as before.
    m_blockKey = std::move(plan.KeyNames);
    m_blockKeyKinds = std::move(plan.KeyKinds);
    m_landmarks = std::move(plan.Landmarks);
    m_statements = std::make_unique<TSqlStatementBuilder>(*dialect, m_updateTable, std::move(columns));
    // The folded search refers to the dialect it was made with: it goes with it.
    m_foldedSearch.reset();
    m_dialect = std::move(dialect);
    return opened;
}

std::vector<TSqlDialect::TTableColumn> TSqlDataSet::UpdateTableColumns(QSqlDatabase &db,
                                                                        const TSqlDialect &dialect) const
{
    if (m_updateTable.isEmpty())
        return {};
    std::vector<TSqlDialect::TTableColumn> columns = dialect.TableColumns(db, m_updateTable);
    if (columns.empty()) {
        if (dialect.IsPostgreSql() && !Alive(db))
            FailQuery(db, db.lastError());
        Fail(u"Table '%1' not found"_s.arg(m_updateTable));
    }
    return columns;
}

QStringList TSqlDataSet::KeyOrder(const std::vector<TSqlDialect::TTableColumn> &tableColumns)
{
    std::vector<std::pair<int, QString>> key;
    for (const auto &column : tableColumns) {
        if (column.KeyPosition > 0)
            key.emplace_back(column.KeyPosition, column.Name);
    }
    std::sort(key.begin(), key.end());
    QStringList order;
    for (const auto &[position, name] : key)
        order.append(name);
    return order;
}

QSqlQuery TSqlDataSet::FirstQuery(QSqlDatabase &db, const TSqlDialect &dialect, const QStringList &key,
                                  bool firstBlock) const
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Exact decimals arrive as text, so numeric(30,2) keeps every digit.
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!m_tableName.isEmpty()) {
        const TSqlStatementBuilder builder(dialect, m_tableName, {});
        const TSqlStatement select =
            firstBlock ? builder.SelectBlock(key, {}, TReadRequest::First(m_blockRows)) : builder.SelectTable(key);
        if (!query.exec(select.Text))
            FailQuery(db, query.lastError());
        return query;
    }
    if (!query.prepare(m_sql))
        FailQuery(db, query.lastError());
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
        query.bindValue(u":"_s + it.key(), it.value());
    if (!query.exec())
        FailQuery(db, query.lastError());
    return query;
}

std::vector<TSqlColumn> TSqlDataSet::DescribeColumns(const QSqlRecord &record,
                                                     const std::vector<TSqlDialect::TTableColumn> &tableColumns,
                                                     QStringList origins, const TSqlDialect &dialect,
                                                     QList<TFieldDef> &defs) const
{
    const auto tableColumn = [&](const QString &name) -> const TSqlDialect::TTableColumn * {
        for (const auto &column : tableColumns) {
            if (column.Name.compare(name, Qt::CaseInsensitive) == 0)
                return &column;
        }
        return nullptr;
    };
    const int count = record.count();
    if (origins.size() != count)
        origins.clear();
    std::vector<TSqlColumn> columns;
    int keyParts = 0, keyFound = 0;
    for (const auto &column : tableColumns)
        keyParts += column.KeyPosition > 0 ? 1 : 0;
    // A SELECT may compute a value under a column's name (upper(name) AS name): the driver names no table for it,
    // and writing it back would store the computed value over the real one.
    const bool originsKnown =
        std::any_of(origins.begin(), origins.end(), [](const QString &t) { return !t.isEmpty(); });
    // SELECT * of a table gives its columns in order; the catalogue spells their names as they are (the SQLite
    // driver drops quotes from a name it reports).
    const bool wholeTable = !m_tableName.isEmpty() && int(tableColumns.size()) == count;
    for (int i = 0; i < count; ++i) {
        const QSqlField field = record.field(i);
        const TSqlDialect::TTableColumn *source =
            wholeTable ? &tableColumns[std::size_t(i)] : tableColumn(field.name());
        if (source && originsKnown && origins.value(i).isEmpty())
            source = nullptr;
        TFieldDef def;
        def.Name = wholeTable ? source->Name : field.name();
        def.DataType = TypeOf(field);
        if (source && (def.DataType == TFieldType::ftString || def.DataType == TFieldType::ftUnknown)) {
            if (def.DataType == TFieldType::ftUnknown)
                def.DataType = TFieldType::ftString;
            def.Size = DeclaredSize(source->DeclaredType);
        }
        def.Required = source && source->NotNull;
        def.ReadOnly = !m_updateTable.isEmpty() && !source;
        TSqlColumn column;
        column.Name = source ? source->Name : field.name();
        if (source)
            column.Kind = dialect.KindOf(source->DeclaredType);
        else if (field.metaType().id() == QMetaType::Double)
            column.Kind = TSqlColumnKind::Numeric; // a computed decimal, read as text like the others
        column.Writable = source != nullptr;
        column.Key = source && source->KeyPosition > 0;
        keyFound += column.Key ? 1 : 0;
        columns.push_back(column);
        defs.append(def);
    }
    if (keyFound != keyParts || keyParts == 0) {
        for (TSqlColumn &column : columns) // the SELECT leaves part of the key out: match on all original values
            column.Key = false;
    }
    return columns;
}

void TSqlDataSet::ReadRows(QSqlDatabase &db, QSqlQuery &query, const TSqlDialect &dialect,
                           const std::vector<TSqlColumn> &columns, QList<QVariant> &values) const
{
    // Reading a whole table may take long: the user sees how far it is and can cancel it.
    TProgress progress(u"Reading"_s);
    qint64 rows = 0;
    while (query.next()) {
        if (++rows % 4096 == 0)
            progress.Step(rows);
        for (std::size_t i = 0; i < columns.size(); ++i)
            values.append(dialect.ReadValue(query.value(int(i)), columns[i].Kind));
    }
    if (query.lastError().isValid())
        FailQuery(db, query.lastError());
    query.finish();
}

TSqlDataSet::TReadPlan TSqlDataSet::PlanOnDemand(QSqlDatabase &db, const std::shared_ptr<const TSqlDialect> &dialect,
                                                 const QStringList &key, const std::vector<TSqlColumn> &columns,
                                                 TOpened &opened, TOpenKind kind)
{
    TReadPlan plan;
    std::vector<TSqlColumnKind> kinds;
    for (const TSqlColumn &column : columns)
        kinds.push_back(column.Kind);
    std::vector<int> keyColumns;
    for (const QString &name : key) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].Name == name) {
                keyColumns.push_back(int(i));
                plan.KeyKinds.push_back(kinds[i]);
                break;
            }
        }
    }
    auto source = std::make_unique<TSqlRecordSource>(m_connectionName, dialect, m_tableName, kinds, keyColumns, key);
    const int width = std::max(int(columns.size()), 1);
    const int rows = int(opened.Rows.size() / width);
    // A first block shorter than a block is the whole table: no count needed. Otherwise a table within the
    // whole-read limit is told from a larger one by counting at most one record past the limit, which costs what
    // reading it would, whatever the table's size.
    int total = rows;
    bool counted = rows < m_blockRows;
    if (!counted && m_wholeReadLimit > 0) {
        total = source->CountUpTo(m_wholeReadLimit + 1);
        counted = total <= m_wholeReadLimit;
    }
    if (counted && m_wholeReadLimit > 0 && total <= m_wholeReadLimit) {
        // Small enough to hold: the rest follows the first block, and searches stay in memory instead of asking
        // the database on every keystroke of a lookup combo.
        if (rows == m_blockRows) {
            QVariantList last;
            for (const int column : keyColumns)
                last.append(opened.Rows[qsizetype(rows - 1) * width + column]);
            const TSqlStatement rest = TSqlStatementBuilder(*dialect, m_tableName, {})
                                           .SelectBlock(key, plan.KeyKinds,
                                                        TReadRequest::From(last, std::numeric_limits<int>::max()));
            QSqlQuery query(db);
            Prepare(db, query, rest);
            if (!query.exec())
                FailQuery(db, query.lastError());
            ReadRows(db, query, *dialect, columns, opened.Rows);
        }
        return {};
    }
    // One integer key: the background pass after the count records landmarks, every eighth block's key.
    const bool integerKey = keyColumns.size() == 1 && plan.KeyKinds[0] == TSqlColumnKind::Plain &&
                            (opened.Fields[keyColumns[0]].DataType == TFieldType::ftInteger ||
                             opened.Fields[keyColumns[0]].DataType == TFieldType::ftLargeint);
    if (integerKey) {
        plan.Landmarks = std::make_shared<TKeyLandmarks>(m_blockRows * 8);
        source->SetLandmarks(plan.Landmarks);
    }
    plan.KeyNames = key;
    // Counting a large table reads all of it: a table known to be larger than the whole-read limit opens with its
    // first records at once and the count follows from another connection, unless another connection would not see
    // the same records. With no limit set the size is not known, and the count is read here, as it is for Refresh.
    if (!counted && m_wholeReadLimit > 0 && kind == TOpenKind::Open && CanRunElsewhere(m_connectionName)) {
        const quint64 generation = ++m_countGeneration;
        m_counting = std::make_unique<TBackgroundQuery>(
            m_connectionName, TSqlStatementBuilder(*dialect, m_tableName, {}).CountTable(), [this, generation] {
                QMetaObject::invokeMethod(
                    this, [this, generation] { CountLanded(generation); }, Qt::QueuedConnection);
            });
        total = -1;
    } else if (!counted) {
        total = source->Count();
    }
    opened.Source = std::move(source);
    opened.Count = total;
    opened.BlockRows = m_blockRows;
    opened.CachedBlocks = m_cachedBlocks;
    return plan;
}

void TSqlDataSet::Prepare(QSqlDatabase &db, QSqlQuery &query, const TSqlStatement &statement) const
{
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.prepare(statement.Text))
        FailQuery(db, query.lastError());
    for (const QVariant &bind : statement.Binds)
        query.addBindValue(bind);
}

QStringList TSqlDataSet::KeyFieldNames() const
{
    QStringList names;
    if (m_statements) {
        for (const TSqlColumn &column : m_statements->Columns()) {
            if (column.Key)
                names.append(column.Name);
        }
    }
    return names;
}

QStringList TSqlDataSet::ColumnTables(QSqlDatabase &db) const
{
    QString sql = m_sql.trimmed();
    while (sql.endsWith(u';'))
        sql.chop(1);
    // An empty result of the same statement: the PostgreSQL driver names the tables only for a result it holds
    // whole, never for one it reads row by row.
    QSqlQuery probe(db);
    if (!probe.prepare(u"SELECT * FROM (%1) AS tocsinet_columns LIMIT 0"_s.arg(sql)))
        return {};
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
        probe.bindValue(u":"_s + it.key(), it.value());
    if (!probe.exec())
        return {};
    QStringList tables;
    const QSqlRecord record = probe.record();
    for (int i = 0; i < record.count(); ++i)
        tables.append(record.field(i).tableName());
    return tables;
}

void TSqlDataSet::DoClose()
{
    m_counting.reset(); // stops the count in the database
    ++m_countGeneration;
    m_landmarks.reset();
    m_blockKey.clear();
    m_foldedSearch.reset();
    m_statements.reset();
    m_dialect.reset();
}

void TSqlDataSet::ReadBack(QSqlQuery &query, std::vector<QVariant> &values) const
{
    const QSqlRecord record = query.record();
    const auto &columns = m_statements->Columns();
    for (int i = 0; i < record.count(); ++i) {
        for (std::size_t c = 0; c < columns.size() && c < values.size(); ++c) {
            if (columns[c].Writable && columns[c].Name == record.fieldName(i))
                values[c] = m_dialect->ReadValue(query.value(i), columns[c].Kind);
        }
    }
}

int TSqlDataSet::Run(QSqlDatabase &db, const TSqlStatement &statement, std::vector<QVariant> *readBack,
                     TChangeTransaction &transaction) const
{
    QSqlQuery query(db);
    const auto fail = [&] {
        const QSqlError error = query.lastError();
        transaction.Rollback();
        FailQuery(db, error);
    };
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.prepare(statement.Text))
        fail();
    for (const QVariant &bind : statement.Binds)
        query.addBindValue(bind);
    if (!query.exec())
        fail();
    if (!readBack)
        return query.numRowsAffected();
    int rows = 0;
    while (query.next()) {
        if (++rows == 1)
            ReadBack(query, *readBack);
    }
    if (query.lastError().isValid())
        fail();
    return rows;
}

void TSqlDataSet::DoPost(const QVariant *original, std::vector<QVariant> &values, const std::vector<bool> &changed)
{
    // A standby refuses the change before writing anything: it is made again once on a server that takes writes.
    RunOnWritableSession(m_connectionName, [&] { PostOnce(original, values, changed); });
}

void TSqlDataSet::DoDelete(const QVariant *original)
{
    RunOnWritableSession(m_connectionName, [&] { DeleteOnce(original); });
}

void TSqlDataSet::PostOnce(const QVariant *original, std::vector<QVariant> &values, const std::vector<bool> &changed)
{
    if (m_landmarks)
        m_landmarks->Forget(); // a key written here may cross them
    QSqlDatabase db = OpenDatabase();
    std::optional<TSqlStatement> statement =
        original ? m_statements->Update(original, values, changed) : m_statements->Insert(values, changed);
    if (!statement)
        return;

    TChangeTransaction transaction(db, *m_dialect);
    if (const QString reason = transaction.Begin(); !reason.isEmpty())
        Fail(reason);
    std::vector<QVariant> readBack = values;
    const int rows = Run(db, *statement, &readBack, transaction);
    if (rows == 0)
        Fail(original ? ChangedByAnotherUser() : u"The database did not return the new record"_s);
    if (rows > 1)
        Fail(u"The change would affect %1 records: the table needs a primary key"_s.arg(rows));
    if (const QString reason = transaction.Commit(); !reason.isEmpty())
        Fail(reason);
    values = std::move(readBack);
}

void TSqlDataSet::DeleteOnce(const QVariant *original)
{
    if (m_landmarks)
        m_landmarks->Forget();
    QSqlDatabase db = OpenDatabase();
    TChangeTransaction transaction(db, *m_dialect);
    if (const QString reason = transaction.Begin(); !reason.isEmpty())
        Fail(reason);
    const int rows = Run(db, m_statements->Delete(original), nullptr, transaction);
    if (rows == 0)
        Fail(ChangedByAnotherUser());
    if (rows > 1)
        Fail(u"The change would affect %1 records: the table needs a primary key"_s.arg(rows));
    if (const QString reason = transaction.Commit(); !reason.isEmpty())
        Fail(reason);
}

std::optional<int> TSqlDataSet::FindInDatabase(int column, const QVariant &value, bool prefix, Qt::CaseSensitivity cs,
                                               const std::function<bool(const QVariant &)> &accepts) const
{
    if (m_blockKey.isEmpty() || !m_statements || column < 0 || column >= int(m_statements->Columns().size()))
        return std::nullopt;
    const TSqlColumn &searched = m_statements->Columns()[std::size_t(column)];
    if (!searched.Writable || (searched.Kind != TSqlColumnKind::Plain && searched.Kind != TSqlColumnKind::Padded))
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen())
        return std::nullopt;
    QVariantList key;
    // PostgreSQL cannot serve a prefix kept in letter case from an index of the column under its collation, but the
    // index of its lower() serves the folded search, whose candidates are every record that could match; each is
    // then put to the comparison the data set makes, letter case kept.
    const bool folded = cs == Qt::CaseInsensitive || (prefix && m_dialect->IsPostgreSql());
    std::optional<QVariantList> found;
    if (folded) {
        if (!m_foldedSearch)
            m_foldedSearch =
                std::make_unique<TSqlFoldedSearch>(*m_dialect, m_tableName, m_blockKey, m_blockKeyKinds, m_blockRows);
        found = m_foldedSearch->FindFirst(db, searched.Name, searched.Kind, value.toString(), prefix, accepts);
        if (!found && cs == Qt::CaseInsensitive)
            return std::nullopt;
    }
    if (found) {
        if (found->isEmpty())
            return -1;
        key = std::move(*found);
    } else {
        // A search the database refuses is left to the scan, which reads the same records and raises what it must.
        // The statement may walk much of a large table; the user can cancel it. A value of the one key column is a
        // seek on its index: cheaper in place than on a connection of its own.
        const TSqlStatement first = m_statements->FindFirst(m_blockKey, searched.Name, searched.Kind, value, prefix);
        const bool seek = !prefix && m_blockKey.size() == 1 && searched.Name == m_blockKey.first();
        const TQueryResult find =
            seek ? RunHere(m_connectionName, first, 1) : RunCancellable(m_connectionName, first, 1);
        if (!find.Ok())
            return std::nullopt;
        if (find.Rows() == 0)
            return -1;
        if (find.Columns < int(m_blockKey.size()))
            return std::nullopt;
        for (qsizetype i = 0; i < m_blockKey.size(); ++i)
            key.append(m_dialect->ReadValue(find.Values[i], m_blockKeyKinds[std::size_t(i)]));
    }
    return RowOfKey(key);
}

std::optional<int> TSqlDataSet::RowOfKey(const QVariantList &key) const
{
    // Counting every record before the found one reads up to the whole key index. A landmark of the background pass,
    // or a block read before, tells the row of one key: counting from the nearest such key before the found record
    // reads only the records between them. Keys are compared here only where C++ orders them as the database does:
    // one integer column.
    const auto integer = [](const QVariant &v) {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
        }
    };
    int fromRow = 0;
    QVariantList fromKey;
    bool bounded = false; // at most one landmark step of keys to count
    if (key.size() == 1 && m_blockKeyKinds.size() == 1 && m_blockKeyKinds[0] == TSqlColumnKind::Plain &&
        integer(key[0])) {
        const qlonglong wanted = key[0].toLongLong();
        const auto atOrBefore = [&](const QVariantList &first) {
            return first.size() == 1 && integer(first[0]) && first[0].toLongLong() <= wanted;
        };
        if (!Records().KnownBlockStart(atOrBefore, fromRow, fromKey)) {
            fromRow = 0;
            fromKey.clear();
        }
        QVariant landmark;
        qint64 landmarkRow = 0;
        if (m_landmarks && m_landmarks->AtOrBelowKey(wanted, landmark, landmarkRow) &&
            (fromKey.isEmpty() || landmarkRow >= fromRow)) {
            fromRow = int(landmarkRow);
            fromKey = {landmark};
            bounded = true;
        }
    }
    const TSqlStatement count = m_statements->CountBefore(m_blockKey, m_blockKeyKinds, key, fromKey);
    const TQueryResult rank = bounded ? RunHere(m_connectionName, count, 1) : RunCancellable(m_connectionName, count, 1);
    if (!rank.Ok() || rank.Rows() < 1)
        return std::nullopt;
    return fromRow + int(rank.Values.first().toLongLong());
}

void TSqlDataSet::StartLandmarks()
{
    if (!m_landmarks || m_blockKey.size() != 1 || !CanRunElsewhere(m_connectionName))
        return;
    m_landmarks->Start(std::make_unique<TBackgroundQuery>(
        m_connectionName,
        TSqlStatementBuilder(*m_dialect, m_tableName, {}).KeyLandmarks(m_blockKey.first(), m_landmarks->Step())));
}

void TSqlDataSet::CountLanded(quint64 generation)
{
    // A count of a data set closed (and maybe opened again) since it started is not this one's.
    if (generation != m_countGeneration || !m_counting || !m_counting->Wait(std::chrono::milliseconds(0)))
        return;
    const TQueryResult result = m_counting->Take();
    m_counting.reset();
    if (result.Ok() && result.Rows() > 0) {
        StartLandmarks();
        CountArrived(int(std::min<qlonglong>(result.Values.first().toLongLong(), std::numeric_limits<int>::max())));
    }
    // A failed count is left to AwaitCount, which counts again here and raises the reason to whoever needs it.
}

int TSqlDataSet::AwaitCount()
{
    if (m_counting) {
        TProgress progress(OperationText(u"Counting"_s));
        do
            progress.Poll(); // a cancel stops the waiting, not the count
        while (!m_counting->Wait(std::chrono::milliseconds(25)));
        const TQueryResult result = m_counting->Take();
        m_counting.reset();
        ++m_countGeneration;
        if (result.Ok() && result.Rows() > 0) {
            StartLandmarks();
            return int(std::min<qlonglong>(result.Values.first().toLongLong(), std::numeric_limits<int>::max()));
        }
    }
    QSqlDatabase db = OpenDatabase();
    const TQueryResult result =
        RunCancellable(m_connectionName, TSqlStatementBuilder(*m_dialect, m_tableName, {}).CountTable());
    if (!result.Ok() || result.Rows() < 1)
        FailQuery(db, result.Error);
    return int(std::min<qlonglong>(result.Values.first().toLongLong(), std::numeric_limits<int>::max()));
}

QString TSqlDataSet::ChangedByAnotherUser()
{
    return u"Record changed by another user; Refresh shows the record as it is now"_s;
}
