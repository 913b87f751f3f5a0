#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

class QSqlDatabase;

// How a column's values travel between Qt and the database, as far as writing and comparing them goes.
enum class TSqlColumnKind : std::uint8_t
{
    Plain = 0,       // bound as Qt binds it and compared with "="
    Timestamp = 1,   // a wall-clock date and time without zone: written and compared as that wall-clock text
    TimestampTz = 2, // an instant: written as UTC text
    Time = 3,        // a time of day; like both timestamps, held to microseconds but read and compared to the ms
    Numeric = 4,     // exact decimals, read as text so no digit is lost; bound and compared as text cast back
    Padded = 5,      // fixed-width text the server pads with blanks: compared without the padding
    Opaque = 6,      // no "=" in the engine (json, point, …): written as text, never compared
};

// One database engine's way of writing SQL: identifier quoting, the kind of each declared column type, how a value
// is bound and compared, and what every new connection needs set. Statement text is built from these, so the
// engines differ here and nowhere else.
class TSqlDialect
{
public:
    virtual ~TSqlDialect() = default;

    // The dialect for a Qt driver name (QSQLITE, QPSQL); SQLite's for any other.
    static std::unique_ptr<TSqlDialect> For(const QString &driverName);

    virtual bool IsPostgreSql() const = 0;

    // A column or other single name, always quoted, whatever it holds ('"' doubled, '.' and '[' kept as text).
    static QString QuoteIdentifier(const QString &name);
    // A table name as the user wrote it, optionally schema-qualified ("schema.table"; a part already written in
    // double quotes is taken as it is). Each part is quoted.
    QString QuoteTable(const QString &name) const;

    // One column of a table as the catalogue describes it.
    struct TTableColumn
    {
        QString Name;
        QString DeclaredType;
        bool NotNull = false;
        int KeyPosition = 0; // its place in the primary key, from 1; 0 outside the key
    };
    // The columns of table (a name as for QuoteTable), in order; empty when there is no such table.
    virtual std::vector<TTableColumn> TableColumns(QSqlDatabase &db, const QString &table) const = 0;
    // What a declared column type (as DeclaredTypes gives it) needs when bound and compared.
    virtual TSqlColumnKind KindOf(const QString &declaredType) const = 0;

    // The placeholder for a value of that kind: "?" or a cast around it.
    virtual QString Placeholder(TSqlColumnKind kind) const = 0;
    // The value to bind at that placeholder.
    virtual QVariant BindValue(const QVariant &value, TSqlColumnKind kind) const = 0;
    // A WHERE term that holds when quotedColumn still holds the value read (bound at Placeholder(kind)); empty for
    // a kind the engine cannot compare.
    virtual QString EqualsTerm(const QString &quotedColumn, TSqlColumnKind kind) const = 0;
    // A WHERE term that holds when quotedColumn's text starts with prefix; the values its "?" take are appended to
    // binds.
    virtual QString PrefixTerm(const QString &quotedColumn, const QString &prefix, QVariantList &binds) const = 0;
    // A value of that kind as read from the database, made what the data set holds (padding off, for example).
    virtual QVariant ReadValue(const QVariant &value, TSqlColumnKind kind) const = 0;

    // Sets what every connection needs (foreign keys, a bounded wait for locks, …); false with the database's
    // reason in error when it refuses.
    virtual bool Configure(QSqlDatabase &db, QString &error) const = 0;

protected:
    // One part of a table name written without quotes, as the engine reads it.
    virtual QString FoldUnquoted(const QString &part) const = 0;
};
