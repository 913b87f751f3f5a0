#include "data/SqlDataSet.h"

#include "data/Connection.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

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

// Commits what one Post or Delete did, or undoes it when the object goes without Commit.
class TTransaction
{
public:
    explicit TTransaction(QSqlDatabase &db) : m_db(db)
    {
        m_own = m_db.driver()->hasFeature(QSqlDriver::Transactions) && m_db.transaction();
    }
    ~TTransaction()
    {
        if (m_own)
            m_db.rollback();
    }
    TTransaction(const TTransaction &) = delete;
    TTransaction &operator=(const TTransaction &) = delete;
    bool Commit()
    {
        if (!m_own)
            return true;
        m_own = false;
        return m_db.commit();
    }

private:
    QSqlDatabase &m_db;
    bool m_own = false;
};

} // namespace

TSqlDataSet::TSqlDataSet(QObject *parent) : TDataSet(parent) {}

TSqlDataSet::TSqlDataSet(TConnection &connection, QObject *parent) : TDataSet(parent)
{
    SetConnection(connection);
}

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

QString TSqlDataSet::Quoted(const QString &identifier) const
{
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    return db.driver()->escapeIdentifier(identifier, QSqlDriver::FieldName);
}

void TSqlDataSet::DoOpen(QList<TFieldDef> &defs, QList<QVariant> &values)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen())
        Fail(u"No open database connection"_s);
    if (m_tableName.isEmpty() && m_sql.trimmed().isEmpty())
        Fail(u"Neither a table nor a SELECT statement is set"_s);

    const QString updateTable = m_updateTable;
    QSqlRecord tableRecord;
    QSqlIndex primary;
    if (!updateTable.isEmpty()) {
        tableRecord = db.record(updateTable);
        if (tableRecord.isEmpty())
            Fail(u"Table '%1' not found"_s.arg(updateTable));
        primary = db.primaryIndex(updateTable);
    }

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!m_tableName.isEmpty()) {
        QString sql = u"SELECT * FROM %1"_s.arg(db.driver()->escapeIdentifier(m_tableName, QSqlDriver::TableName));
        if (!primary.isEmpty()) {
            QStringList order;
            for (int i = 0; i < primary.count(); ++i)
                order.append(Quoted(primary.fieldName(i)));
            sql += u" ORDER BY "_s + order.join(u", "_s);
        }
        if (!query.exec(sql))
            Fail(Reason(query.lastError()));
    } else {
        if (!query.prepare(m_sql))
            Fail(Reason(query.lastError()));
        for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
            query.bindValue(u":"_s + it.key(), it.value());
        if (!query.exec())
            Fail(Reason(query.lastError()));
    }

    // SQLite's driver does not report declared sizes; its own table description does.
    QHash<QString, int> sqliteSizes;
    if (!updateTable.isEmpty() && db.driverName() == u"QSQLITE") {
        QSqlQuery info(db);
        info.prepare(u"SELECT name, type FROM pragma_table_info(?)"_s);
        info.addBindValue(updateTable);
        if (info.exec()) {
            while (info.next())
                sqliteSizes.insert(info.value(0).toString().toLower(), DeclaredSize(info.value(1).toString()));
        }
    }

    const QSqlRecord record = query.record();
    const int columns = record.count();
    m_columnNames.clear();
    m_tableColumn.assign(std::size_t(columns), 0);
    m_keyColumns.clear();
    for (int i = 0; i < columns; ++i) {
        const QSqlField field = record.field(i);
        TFieldDef def;
        def.Name = field.name();
        def.DataType = TypeOf(field);
        const int tableIndex = tableRecord.indexOf(field.name());
        const QSqlField tableField = tableIndex >= 0 ? tableRecord.field(tableIndex) : field;
        if (def.DataType == TFieldType::ftUnknown)
            def.DataType = TypeOf(tableField);
        if (def.DataType == TFieldType::ftString) {
            def.Size = sqliteSizes.value(field.name().toLower(), std::max(0, tableField.length()));
            if (db.driverName() == u"QPSQL" && tableField.length() <= 0)
                def.Size = 0;
        }
        def.Required = tableField.requiredStatus() == QSqlField::Required;
        def.ReadOnly = !updateTable.isEmpty() && tableIndex < 0;
        m_tableColumn[std::size_t(i)] = tableIndex >= 0 ? 1 : 0;
        if (tableIndex >= 0 && primary.contains(field.name()))
            m_keyColumns.push_back(i);
        m_columnNames.append(field.name());
        defs.append(def);
    }
    if (!primary.isEmpty() && int(m_keyColumns.size()) != primary.count())
        m_keyColumns.clear(); // the SELECT leaves part of the key out: fall back on all original values

    while (query.next()) {
        for (int i = 0; i < columns; ++i)
            values.append(query.value(i));
    }
    if (query.lastError().isValid())
        Fail(Reason(query.lastError()));
}

QString TSqlDataSet::WhereOriginal(const QVariant *original, const std::vector<bool> &compared,
                                   QVariantList &binds) const
{
    QStringList terms;
    const auto add = [&](int c) {
        const QString column = Quoted(m_columnNames[c]);
        if (original[c].isNull()) {
            terms.append(column + u" IS NULL"_s);
        } else {
            terms.append(column + u" = ?"_s);
            binds.append(original[c]);
        }
    };
    for (int c : m_keyColumns)
        add(c);
    for (std::size_t c = 0; c < compared.size(); ++c) {
        const bool isKey = std::find(m_keyColumns.begin(), m_keyColumns.end(), int(c)) != m_keyColumns.end();
        if (m_tableColumn[c] && !isKey && (compared[c] || m_keyColumns.empty()))
            add(int(c));
    }
    return terms.isEmpty() ? u"1 = 1"_s : terms.join(u" AND "_s);
}

void TSqlDataSet::ReadBack(QSqlQuery &query, std::vector<QVariant> &values) const
{
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        const qsizetype c = m_columnNames.indexOf(record.fieldName(i));
        if (c >= 0 && std::size_t(c) < values.size())
            values[std::size_t(c)] = query.value(i);
    }
}

void TSqlDataSet::DoPost(const QVariant *original, std::vector<QVariant> &values, const std::vector<bool> &changed)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen())
        Fail(u"No open database connection"_s);
    const QString table = db.driver()->escapeIdentifier(m_updateTable, QSqlDriver::TableName);

    QStringList columns;
    QVariantList binds;
    for (std::size_t c = 0; c < changed.size(); ++c) {
        if (changed[c] && m_tableColumn[c]) {
            columns.append(Quoted(m_columnNames[qsizetype(c)]));
            binds.append(values[c]);
        }
    }

    QString sql;
    if (!original) {
        if (columns.isEmpty()) {
            sql = u"INSERT INTO %1 DEFAULT VALUES RETURNING *"_s.arg(table);
        } else {
            QStringList marks(columns.size(), u"?"_s);
            sql =
                u"INSERT INTO %1 (%2) VALUES (%3) RETURNING *"_s.arg(table, columns.join(u", "_s), marks.join(u", "_s));
        }
    } else {
        if (columns.isEmpty())
            return;
        for (QString &column : columns)
            column += u" = ?"_s;
        // Matching the original values of the changed columns is what detects another user's change: a row that
        // no longer holds them is not found, and nothing is written.
        sql = u"UPDATE %1 SET %2 WHERE %3 RETURNING *"_s.arg(table, columns.join(u", "_s),
                                                             WhereOriginal(original, changed, binds));
    }

    TTransaction transaction(db);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        Fail(Reason(query.lastError()));
    for (const QVariant &bind : binds)
        query.addBindValue(bind);
    if (!query.exec())
        Fail(Reason(query.lastError()));
    int rows = 0;
    std::vector<QVariant> readBack = values;
    while (query.next()) {
        if (++rows == 1)
            ReadBack(query, readBack);
    }
    if (query.lastError().isValid())
        Fail(Reason(query.lastError()));
    query.finish();
    if (rows == 0)
        Fail(original ? u"Record changed by another user"_s : u"The database did not return the new record"_s);
    if (rows > 1)
        Fail(u"The change would affect %1 records: the table needs a primary key"_s.arg(rows));
    if (!transaction.Commit())
        Fail(Reason(db.lastError()));
    values = std::move(readBack);
}

void TSqlDataSet::DoDelete(const QVariant *original)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen())
        Fail(u"No open database connection"_s);
    QVariantList binds;
    const QString sql = u"DELETE FROM %1 WHERE %2"_s.arg(
        db.driver()->escapeIdentifier(m_updateTable, QSqlDriver::TableName),
        WhereOriginal(original, std::vector<bool>(std::size_t(m_columnNames.size()), false), binds));
    TTransaction transaction(db);
    QSqlQuery query(db);
    if (!query.prepare(sql))
        Fail(Reason(query.lastError()));
    for (const QVariant &bind : binds)
        query.addBindValue(bind);
    if (!query.exec())
        Fail(Reason(query.lastError()));
    const int rows = query.numRowsAffected();
    query.finish();
    if (rows == 0)
        Fail(u"Record changed by another user"_s);
    if (rows > 1)
        Fail(u"The change would affect %1 records: the table needs a primary key"_s.arg(rows));
    if (!transaction.Commit())
        Fail(Reason(db.lastError()));
}
