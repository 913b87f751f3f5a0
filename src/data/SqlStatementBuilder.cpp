/*
 * Builds, without running them, the SQL statements that read, count, search and write one table,
 * each a TSqlStatement of text plus the values bound to its placeholders in the order they appear.
 * Identifiers are quoted through TSqlDialect, and each value goes through the dialect's
 * Placeholder and BindValue for its column kind. Reads sort and seek on the key columns with
 * row-value comparisons. Update, Delete and Reread pick out the original row through Where, which
 * pins the key columns, or every compared column when the table has no key.
 */
#include "data/SqlStatementBuilder.h"

#include <QDateTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A value that is not NULL yet means nothing to Qt (PostgreSQL's 'infinity' or a date before Christ read as an
// invalid date): binding it would compare with NULL and match nothing, so it is left out of the match instead.
bool Unreadable(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return !value.toDate().isValid();
    case QMetaType::QTime:
        return !value.toTime().isValid();
    case QMetaType::QDateTime:
        return !value.toDateTime().isValid();
    default:
        return false;
    }
}

} // namespace

TSqlStatementBuilder::TSqlStatementBuilder(const TSqlDialect &dialect, const QString &table,
                                           std::vector<TSqlColumn> columns)
    : m_dialect(dialect), m_table(dialect.QuoteTable(table)), m_columns(std::move(columns))
{
    // Any column marked Key makes m_hasKey true; Where then leaves out the non-key columns that
    // were not compared.
    for (const TSqlColumn &column : m_columns)
        m_hasKey = m_hasKey || column.Key;
}

// Without key columns there is no ORDER BY, and rows come in whatever order the engine chooses.
TSqlStatement TSqlStatementBuilder::SelectTable(const QStringList &keyColumns) const
{
    TSqlStatement statement{u"SELECT * FROM "_s + m_table, {}};
    QStringList order;
    for (const QString &name : keyColumns)
        order.append(TSqlDialect::QuoteIdentifier(name));
    if (!order.isEmpty())
        statement.Text += u" ORDER BY "_s + order.join(u", "_s);
    return statement;
}

TSqlStatement TSqlStatementBuilder::CountTable() const
{
    return {u"SELECT COUNT(*) FROM "_s + m_table, {}};
}

// Names are pasted in whole, never through QString::arg chains: a "%2" inside a quoted name would be filled in.
TSqlStatement TSqlStatementBuilder::CountUpTo(int limit) const
{
    // The inner LIMIT lets the engine stop after limit rows, so counting a large table costs only
    // limit rows. A negative limit becomes 0, which counts 0.
    return {u"SELECT COUNT(*) FROM (SELECT 1 FROM "_s + m_table + u" LIMIT "_s + QString::number(std::max(limit, 0)) +
                u") AS tocsinet_bounded"_s,
            {}};
}

TSqlStatement TSqlStatementBuilder::KeyLandmarks(const QString &keyColumn, int step) const
{
    const QString key = TSqlDialect::QuoteIdentifier(keyColumn);
    // Keeps every step-th key in key order, starting with the first: with step 100, rows 1, 101,
    // 201… since row_number starts at 1. A step below 1 becomes 1, which keeps every key.
    return {u"SELECT "_s + key + u" FROM (SELECT "_s + key + u", row_number() OVER (ORDER BY "_s + key +
                u") AS tocsinet_row FROM "_s + m_table + u") AS tocsinet_rows WHERE (tocsinet_row - 1) % "_s +
                QString::number(std::max(step, 1)) + u" = 0 ORDER BY "_s + key,
            {}};
}

TSqlStatement TSqlStatementBuilder::SelectBlock(const QStringList &keyColumns,
                                                const std::vector<TSqlColumnKind> &keyKinds,
                                                const TReadRequest &request) const
{
    TSqlStatement statement;
    QStringList names, marks;
    for (qsizetype i = 0; i < keyColumns.size(); ++i) {
        // Key columns beyond the given kinds are placed as Plain.
        const TSqlColumnKind kind = std::size_t(i) < keyKinds.size() ? keyKinds[std::size_t(i)] : TSqlColumnKind::Plain;
        names.append(TSqlDialect::QuoteIdentifier(keyColumns[i]));
        marks.append(m_dialect.Placeholder(kind));
    }
    const auto bind = [&](const QVariantList &key) {
        for (qsizetype i = 0; i < key.size(); ++i) {
            const TSqlColumnKind kind =
                std::size_t(i) < keyKinds.size() ? keyKinds[std::size_t(i)] : TSqlColumnKind::Plain;
            statement.Binds.append(m_dialect.BindValue(key[i], kind));
        }
    };
    // A row value compares key by key in order, as ORDER BY sorts; both engines use the key's index for it.
    const auto compare = [&](const QString &op, const QVariantList &key) {
        bind(key);
        return names.size() == 1 ? u"%1 %2 %3"_s.arg(names[0], op, marks[0])
                                 : u"(%1) %2 (%3)"_s.arg(names.join(u", "_s), op, marks.join(u", "_s));
    };
    QStringList terms;
    // A bound is used only when it has one value per key column; any other size leaves that side
    // open. Inclusive lets the After record itself be read again.
    if (!names.isEmpty() && request.After.size() == names.size())
        terms.append(compare(request.Inclusive ? u">="_s : u">"_s, request.After));
    if (!names.isEmpty() && request.Before.size() == names.size())
        terms.append(compare(u"<"_s, request.Before));
    QStringList excluded;
    // Keys of the wrong size are skipped. For key (a, b) and two excluded keys this gives NOT ((a
    // = ? AND b = ?) OR (a = ? AND b = ?)), with four binds in that order.
    for (const QVariantList &key : request.Excluded) {
        if (key.size() != names.size() || names.isEmpty())
            continue;
        if (names.size() == 1) {
            excluded.append(marks[0]);
        } else {
            QStringList parts;
            for (qsizetype i = 0; i < names.size(); ++i)
                parts.append(u"%1 = %2"_s.arg(names[i], marks[i]));
            excluded.append(u"("_s + parts.join(u" AND "_s) + u")"_s);
        }
        bind(key);
    }
    if (!excluded.isEmpty()) {
        terms.append(names.size() == 1 ? u"%1 NOT IN (%2)"_s.arg(names[0], excluded.join(u", "_s))
                                       : u"NOT ("_s + excluded.join(u" OR "_s) + u")"_s);
    }
    statement.Text = u"SELECT * FROM "_s + m_table;
    if (!terms.isEmpty())
        statement.Text += u" WHERE "_s + terms.join(u" AND "_s);
    if (!names.isEmpty())
        statement.Text += u" ORDER BY "_s + names.join(u", "_s);
    // A negative Limit becomes LIMIT 0, an empty block.
    statement.Text += u" LIMIT "_s + QString::number(std::max(request.Limit, 0));
    // OFFSET is written only for a positive Skip, and the engine still walks past the skipped
    // rows.
    if (request.Skip > 0)
        statement.Text += u" OFFSET "_s + QString::number(request.Skip);
    return statement;
}

TSqlStatement TSqlStatementBuilder::FindFirst(const QStringList &keyColumns, const QString &column, TSqlColumnKind kind,
                                              const QVariant &value, bool prefix) const
{
    QStringList keys;
    for (const QString &name : keyColumns)
        keys.append(TSqlDialect::QuoteIdentifier(name));
    const QString quoted = TSqlDialect::QuoteIdentifier(column);
    TSqlStatement statement;
    QString where;
    // A prefix search leaves both the term and its binds to the dialect and uses the value as
    // text. Otherwise the value is compared for equality, bound as its kind.
    if (prefix) {
        where = m_dialect.PrefixTerm(quoted, value.toString(), statement.Binds);
    } else {
        where = u"%1 = %2"_s.arg(quoted, m_dialect.Placeholder(kind));
        statement.Binds << m_dialect.BindValue(value, kind);
    }
    // %1 stands twice, so the same key list both selects and sorts, and LIMIT 1 gives the first
    // match in key order.
    statement.Text = u"SELECT %1 FROM %2 WHERE %3 ORDER BY %1 LIMIT 1"_s.arg(keys.join(u", "_s), m_table, where);
    return statement;
}

TSqlStatement TSqlStatementBuilder::CountBefore(const QStringList &keyColumns,
                                                const std::vector<TSqlColumnKind> &keyKinds, const QVariantList &key,
                                                const QVariantList &from) const
{
    TSqlStatement statement;
    QStringList names, marks;
    // Only as many key columns as key has values are used, so a shorter key compares on its
    // leading columns.
    for (qsizetype i = 0; i < keyColumns.size() && i < key.size(); ++i) {
        const TSqlColumnKind kind = std::size_t(i) < keyKinds.size() ? keyKinds[std::size_t(i)] : TSqlColumnKind::Plain;
        names.append(TSqlDialect::QuoteIdentifier(keyColumns[i]));
        marks.append(m_dialect.Placeholder(kind));
    }
    const auto term = [&](const QString &op, const QVariantList &values) {
        for (qsizetype i = 0; i < names.size(); ++i) {
            const TSqlColumnKind kind =
                std::size_t(i) < keyKinds.size() ? keyKinds[std::size_t(i)] : TSqlColumnKind::Plain;
            statement.Binds.append(m_dialect.BindValue(values.value(i), kind));
        }
        return names.size() == 1 ? u"%1 %2 %3"_s.arg(names[0], op, marks[0])
                                 : u"(%1) %2 (%3)"_s.arg(names.join(u", "_s), op, marks.join(u", "_s));
    };
    QString where;
    // With from the count covers [from, key): keys 1..10, from (3), key (7) count 3, 4, 5 and 6,
    // which gives 4.
    if (from.size() == names.size() && !from.isEmpty())
        where = term(u">="_s, from) + u" AND "_s;
    where += term(u"<"_s, key);
    statement.Text = u"SELECT COUNT(*) FROM %1 WHERE %2"_s.arg(m_table, where);
    return statement;
}

QString TSqlStatementBuilder::Where(const QVariant *original, const std::vector<bool> &compared,
                                    QVariantList &binds) const
{
    QStringList terms;
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        const TSqlColumn &column = m_columns[c];
        // A writable column is pinned when it is a key column, when the table has no key, or when
        // compared marks it.
        if (!column.Writable || !(column.Key || !m_hasKey || compared[c]))
            continue;
        const QString name = TSqlDialect::QuoteIdentifier(column.Name);
        // A NULL original is matched with IS NULL, because = NULL matches no row.
        if (original[c].isNull()) {
            terms.append(name + u" IS NULL"_s);
            continue;
        }
        const QString term = m_dialect.EqualsTerm(name, column.Kind);
        // A kind the dialect cannot compare (empty term) or an unreadable value is left out, which
        // loosens the match and does not make it fail.
        if (term.isEmpty() || Unreadable(original[c]))
            continue;
        terms.append(term);
        binds.append(m_dialect.BindValue(original[c], column.Kind));
    }
    // With no terms the statement matches every row.
    return terms.isEmpty() ? u"1 = 1"_s : terms.join(u" AND "_s);
}

TSqlStatement TSqlStatementBuilder::Insert(const std::vector<QVariant> &values, const std::vector<bool> &changed) const
{
    QStringList names, marks;
    QVariantList binds;
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        // Only writable columns marked changed are written; the others keep the table's defaults.
        if (!changed[c] || !m_columns[c].Writable)
            continue;
        names.append(TSqlDialect::QuoteIdentifier(m_columns[c].Name));
        marks.append(m_dialect.Placeholder(m_columns[c].Kind));
        binds.append(m_dialect.BindValue(values[c], m_columns[c].Kind));
    }
    // No such column gives DEFAULT VALUES. RETURNING * hands back the row as stored, defaults
    // included.
    if (names.isEmpty())
        return {u"INSERT INTO %1 DEFAULT VALUES RETURNING *"_s.arg(m_table), {}};
    return {u"INSERT INTO %1 (%2) VALUES (%3) RETURNING *"_s.arg(m_table, names.join(u", "_s), marks.join(u", "_s)),
            binds};
}

std::optional<TSqlStatement> TSqlStatementBuilder::Update(const QVariant *original, const std::vector<QVariant> &values,
                                                          const std::vector<bool> &changed) const
{
    QStringList sets;
    QVariantList binds;
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        if (!changed[c] || !m_columns[c].Writable)
            continue;
        sets.append(TSqlDialect::QuoteIdentifier(m_columns[c].Name) + u" = "_s +
                    m_dialect.Placeholder(m_columns[c].Kind));
        binds.append(m_dialect.BindValue(values[c], m_columns[c].Kind));
    }
    // Nothing to set gives no statement at all.
    if (sets.isEmpty())
        return std::nullopt;
    // The changed columns also count as compared, so a row changed elsewhere in those columns is
    // not matched. The WHERE binds follow the SET binds, in the order of their placeholders.
    const QString where = Where(original, changed, binds);
    return TSqlStatement{u"UPDATE %1 SET %2 WHERE %3 RETURNING *"_s.arg(m_table, sets.join(u", "_s), where), binds};
}

TSqlStatement TSqlStatementBuilder::Delete(const QVariant *original) const
{
    TSqlStatement statement;
    // Every column counts as compared, so every writable column of the original is pinned.
    const QString where = Where(original, std::vector<bool>(m_columns.size(), true), statement.Binds);
    statement.Text = u"DELETE FROM %1 WHERE %2"_s.arg(m_table, where);
    return statement;
}

TSqlStatement TSqlStatementBuilder::Reread(const QVariant *original) const
{
    TSqlStatement statement;
    // Nothing counts as compared, so only the key columns are pinned, or every writable column
    // when there is no key.
    const QString where = Where(original, std::vector<bool>(m_columns.size(), false), statement.Binds);
    statement.Text = u"SELECT * FROM %1 WHERE %2"_s.arg(m_table, where);
    return statement;
}
