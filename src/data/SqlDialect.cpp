#include "data/SqlDialect.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Splits "schema.table" at dots outside double quotes; a quoted part keeps its text without the quotes.
QStringList NameParts(const QString &name, QList<bool> &quoted)
{
    QStringList parts{QString()};
    quoted = {false};
    bool inQuotes = false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (inQuotes) {
            if (c == u'"' && i + 1 < name.size() && name[i + 1] == u'"') {
                parts.last() += c;
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                parts.last() += c;
            }
        } else if (c == u'"' && parts.last().isEmpty()) {
            inQuotes = true;
            quoted.last() = true;
        } else if (c == u'.') {
            parts.append(QString());
            quoted.append(false);
        } else {
            parts.last() += c;
        }
    }
    return parts;
}

class TSqliteDialect final : public TSqlDialect
{
public:
    bool IsPostgreSql() const override { return false; }

    std::vector<TTableColumn> TableColumns(QSqlDatabase &db, const QString &table) const override
    {
        QList<bool> quoted;
        const QStringList parts = NameParts(table, quoted);
        QSqlQuery info(db);
        if (parts.size() == 2) {
            info.prepare(u"SELECT name, type, \"notnull\", pk FROM pragma_table_info(?, ?)"_s);
            info.addBindValue(parts[1]);
            info.addBindValue(parts[0]);
        } else {
            info.prepare(u"SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)"_s);
            info.addBindValue(parts.join(u'.'));
        }
        std::vector<TTableColumn> columns;
        if (info.exec()) {
            while (info.next())
                columns.push_back({info.value(0).toString(), info.value(1).toString(), info.value(2).toBool(),
                                   info.value(3).toInt()});
        }
        return columns;
    }

    TSqlColumnKind KindOf(const QString &) const override { return TSqlColumnKind::Plain; }
    QString Placeholder(TSqlColumnKind) const override { return u"?"_s; }
    QVariant BindValue(const QVariant &value, TSqlColumnKind) const override { return value; }
    QString EqualsTerm(const QString &quotedColumn, TSqlColumnKind) const override { return quotedColumn + u" = ?"_s; }
    QVariant ReadValue(const QVariant &value, TSqlColumnKind) const override { return value; }

    // SQLite compares names without regard to ASCII case.
    QString FoldUnquoted(const QString &part) const override { return part; }

    // A range in the column's own (binary) order: every text starting with the prefix sorts from the prefix up to,
    // not including, the prefix with its last character raised by one. substr() would stop at a U+0000 inside the
    // text, and LIKE would ignore ASCII letter case. The same range of the prefix in lower case under NOCASE holds
    // every such text too, so an index of either kind on the column serves the search.
    QString PrefixTerm(const QString &quotedColumn, const QString &prefix, QVariantList &binds) const override
    {
        const auto upper = [](const QString &from) -> std::optional<QString> {
            QList<uint> points = from.toUcs4();
            while (!points.isEmpty() && points.last() >= 0x10FFFF)
                points.removeLast();
            if (points.isEmpty())
                return std::nullopt;
            points.last() = points.last() + 1 == 0xD800 ? 0xE000 : points.last() + 1; // no character between
            return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), points.size());
        };
        if (prefix.isEmpty())
            return quotedColumn + u" >= ''"_s;
        QString folded = prefix;
        for (QChar &c : folded) {
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + (u'a' - u'A')); // NOCASE folds ASCII letters alone
        }
        QStringList terms{quotedColumn + u" >= ?"_s};
        binds.append(prefix);
        if (const std::optional<QString> end = upper(prefix)) {
            terms.append(quotedColumn + u" < ?"_s);
            binds.append(*end);
        }
        terms.append(quotedColumn + u" >= ? COLLATE NOCASE"_s);
        binds.append(folded);
        if (const std::optional<QString> end = upper(folded)) {
            terms.append(quotedColumn + u" < ? COLLATE NOCASE"_s);
            binds.append(*end);
        }
        return u"("_s + terms.join(u" AND "_s) + u")"_s;
    }

    bool Configure(QSqlDatabase &db, QString &error) const override
    {
        QSqlQuery query(db);
        // Off by default in every new SQLite connection; the sample database's references depend on it.
        if (!query.exec(u"PRAGMA foreign_keys = ON"_s)) {
            error = query.lastError().text();
            return false;
        }
        // A lock held by another program is reported after a second instead of freezing the window for five; the
        // data set keeps the typed values, so the user can post again.
        query.exec(u"PRAGMA busy_timeout = 1000"_s);
        // Readers and the writer no longer exclude each other, so an open reading transaction elsewhere does not
        // refuse a post. A read-only or in-memory database keeps its journal as it is.
        if (!db.connectOptions().contains(u"QSQLITE_OPEN_READONLY"_s) && db.databaseName() != u":memory:")
            query.exec(u"PRAGMA journal_mode = WAL"_s);
        return true;
    }
};

class TPostgresDialect final : public TSqlDialect
{
public:
    bool IsPostgreSql() const override { return true; }

    // Unquoted names fold to lower case, as in the SQL the user would write (CREATE TABLE Mixed makes "mixed").
    QString FoldUnquoted(const QString &part) const override { return part.toLower(); }

    std::vector<TTableColumn> TableColumns(QSqlDatabase &db, const QString &table) const override
    {
        QSqlQuery info(db);
        info.prepare(u"SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
                     "COALESCE((SELECT k.n FROM pg_index i, unnest(i.indkey) WITH ORDINALITY AS k(att, n) "
                     "WHERE i.indrelid = a.attrelid AND i.indisprimary AND k.att = a.attnum), 0) "
                     "FROM pg_attribute a WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 "
                     "AND NOT a.attisdropped ORDER BY a.attnum"_s);
        info.addBindValue(QuoteTable(table));
        std::vector<TTableColumn> columns;
        if (info.exec()) {
            while (info.next())
                columns.push_back({info.value(0).toString(), info.value(1).toString(), info.value(2).toBool(),
                                   info.value(3).toInt()});
        }
        return columns;
    }

    TSqlColumnKind KindOf(const QString &declaredType) const override
    {
        const QString type = declaredType.toLower();
        if (type.startsWith(u"timestamp"))
            return type.contains(u"with time zone") ? TSqlColumnKind::TimestampTz : TSqlColumnKind::Timestamp;
        if (type.startsWith(u"time"))
            return type.contains(u"with time zone") ? TSqlColumnKind::Opaque : TSqlColumnKind::Time;
        if (type.startsWith(u"numeric"))
            return TSqlColumnKind::Numeric;
        if (type.startsWith(u"character(") || type == u"character" || type == u"bpchar")
            return TSqlColumnKind::Padded;
        static const QStringList opaque{u"json"_s, u"xml"_s,  u"point"_s,   u"line"_s,  u"lseg"_s,
                                        u"box"_s,  u"path"_s, u"polygon"_s, u"circle"_s};
        if (opaque.contains(type))
            return TSqlColumnKind::Opaque;
        return TSqlColumnKind::Plain;
    }

    QString Placeholder(TSqlColumnKind) const override
    {
        // Values of the special kinds are bound as text, which the server reads as a literal of the column's type.
        return u"?"_s;
    }

    QVariant BindValue(const QVariant &value, TSqlColumnKind kind) const override
    {
        if (value.isNull())
            return value;
        switch (kind) {
        case TSqlColumnKind::Timestamp:
            // The wall-clock value as typed: no zone of the client or of the server may move it.
            if (value.canConvert<QDateTime>() && value.toDateTime().isValid())
                return value.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
            break;
        case TSqlColumnKind::TimestampTz:
            if (value.canConvert<QDateTime>() && value.toDateTime().isValid())
                return value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
            break;
        case TSqlColumnKind::Time:
            if (value.canConvert<QTime>() && value.toTime().isValid())
                return value.toTime().toString(u"HH:mm:ss.zzz"_s);
            break;
        case TSqlColumnKind::Numeric:
            if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
                return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
            return value.toString();
        case TSqlColumnKind::Plain:
        case TSqlColumnKind::Padded:
        case TSqlColumnKind::Opaque:
            break;
        }
        return value;
    }

    QString EqualsTerm(const QString &quotedColumn, TSqlColumnKind kind) const override
    {
        // Qt reads times to the millisecond (rounded, or cut at 23:59:59.999) while the server holds microseconds,
        // so "=" would never match a value such as now(). A value within a millisecond of the one read is taken as
        // that value.
        const auto near = [&](const char *type) {
            return u"(%1 - CAST(? AS %2)) BETWEEN INTERVAL '-1 millisecond' AND INTERVAL '1 millisecond'"_s.arg(
                quotedColumn, QLatin1String(type));
        };
        switch (kind) {
        case TSqlColumnKind::Timestamp:
            return near("timestamp");
        case TSqlColumnKind::TimestampTz:
            return near("timestamptz");
        case TSqlColumnKind::Time:
            return near("time");
        case TSqlColumnKind::Numeric:
            return u"%1 = CAST(? AS numeric)"_s.arg(quotedColumn);
        case TSqlColumnKind::Opaque:
            return {};
        case TSqlColumnKind::Plain:
        case TSqlColumnKind::Padded:
            break;
        }
        return quotedColumn + u" = ?"_s;
    }

    QVariant ReadValue(const QVariant &value, TSqlColumnKind kind) const override
    {
        if (value.isNull())
            return value;
        if (kind == TSqlColumnKind::Padded && value.typeId() == QMetaType::QString) {
            QString text = value.toString();
            qsizetype end = text.size();
            while (end > 0 && text[end - 1] == u' ')
                --end;
            text.truncate(end);
            return text;
        }
        if (kind == TSqlColumnKind::Numeric && value.typeId() == QMetaType::QString) {
            // Read as text: a value a double holds exactly enough (15 significant digits) becomes one, so it shows
            // and edits as a number; a longer one stays text rather than lose digits.
            const QString text = value.toString();
            qsizetype digits = 0;
            for (QChar c : text)
                digits += c.isDigit() ? 1 : 0;
            qsizetype leading = 0;
            for (QChar c : text) {
                if (c == u'0' || c == u'-' || c == u'+' || c == u'.')
                    leading += c == u'0' ? 1 : 0;
                else
                    break;
            }
            bool ok = false;
            const double number = text.toDouble(&ok);
            if (ok && digits - leading <= 15)
                return number;
            return text;
        }
        return value;
    }

    QString PrefixTerm(const QString &quotedColumn, const QString &prefix, QVariantList &binds) const override
    {
        binds << qlonglong(prefix.toUcs4().size()) << prefix;
        return u"left(%1, ?) = ?"_s.arg(quotedColumn);
    }

    bool Configure(QSqlDatabase &, QString &) const override { return true; }
};

} // namespace

std::unique_ptr<TSqlDialect> TSqlDialect::For(const QString &driverName)
{
    if (driverName == u"QPSQL")
        return std::make_unique<TPostgresDialect>();
    return std::make_unique<TSqliteDialect>();
}

QString TSqlDialect::QuoteIdentifier(const QString &name)
{
    QString text = name;
    text.replace(u'"', u"\"\""_s);
    return u'"' + text + u'"';
}

QString TSqlDialect::QuoteTable(const QString &name) const
{
    QList<bool> quoted;
    QStringList parts = NameParts(name, quoted);
    if (parts.size() > 2) { // not schema.table: the whole text is one name
        parts = QStringList{name};
        quoted = {false};
    }
    for (qsizetype i = 0; i < parts.size(); ++i)
        parts[i] = QuoteIdentifier(quoted[i] ? parts[i] : FoldUnquoted(parts[i]));
    return parts.join(u'.');
}
