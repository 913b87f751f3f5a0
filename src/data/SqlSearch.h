#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QSqlDatabase;
class TSqlDialect;
enum class TSqlColumnKind : std::uint8_t;

// Searches of one text column of a table, letter case ignored, answered by the database in the table's key order.
// Qt compares letter case by simple case folding, one UTF-16 unit at a time; no engine does exactly that, so the
// database is asked for a superset of the matching records: those whose text, folded the engine's way (SQLite's
// NOCASE, PostgreSQL's lower()), equals or starts with one of the spellings Qt takes as the value. Each candidate is
// then put to Qt's own comparison, in key order, and the first one that passes is the answer. Because every record
// Qt would match is among the candidates, "no candidate passes" is a sound "none", and the search runs on the index
// the engine has for the folded text (SQLite: name COLLATE NOCASE; PostgreSQL: lower(name) text_pattern_ops).
class TSqlFoldedSearch
{
public:
    // table as the user wrote it; keyNames the table's primary key, in order, with their kinds. batchRows records
    // are read per statement: first the first ones in key order, then candidates.
    TSqlFoldedSearch(const TSqlDialect &dialect, const QString &table, QStringList keyNames,
                     std::vector<TSqlColumnKind> keyKinds, int batchRows);
    ~TSqlFoldedSearch();
    TSqlFoldedSearch(const TSqlFoldedSearch &) = delete;
    TSqlFoldedSearch &operator=(const TSqlFoldedSearch &) = delete;

    // The key of the first record, in key order, whose column (of that kind) equals value or starts with it
    // (prefix) ignoring letter case and whose value, as the data set holds it, accepts; an empty list when there is
    // none. Nothing when the database cannot give a superset it can be trusted with (see the .cpp) or refuses the
    // statement: the caller then scans.
    std::optional<QVariantList> FindFirst(QSqlDatabase &db, const QString &column, TSqlColumnKind kind,
                                          const QString &value, bool prefix,
                                          const std::function<bool(const QVariant &)> &accepts);

    // The distinct spellings, folded the engine's way by fold, of the first units of value that Qt's
    // case-insensitive comparison takes as the same, at most maxAlternatives of them; used tells how many units
    // of value they cover (all of it, or a leading part when there would be more spellings). Nothing when value
    // holds a unit outside the Basic Multilingual Plane or fold gives nothing for a unit.
    static std::optional<QStringList> Alternatives(const QString &value, int maxAlternatives,
                                                   const std::function<std::optional<char16_t>(char16_t)> &fold,
                                                   qsizetype &used);
    // Every unit Qt's case-insensitive comparison takes as the same as unit, unit included.
    static std::vector<char16_t> SameUnits(char16_t unit);

private:
    struct TColumnFacts
    {
        bool Usable = false; // lower() changes one character at a time, so the superset holds
        QString Collation;   // the column's collation, quoted, for lowering the spellings as the column is lowered
    };

    const TColumnFacts &PostgresFacts(QSqlDatabase &db, const QString &column);
    // Fills m_lowered[collation] for every unit of units it lacks; false when the server refuses or lowers a
    // character into anything but one character of the Basic Multilingual Plane.
    bool LowerOnServer(QSqlDatabase &db, const QString &collation, const std::vector<char16_t> &units);

    const TSqlDialect &m_dialect;
    QString m_table;
    QStringList m_keyNames;
    std::vector<TSqlColumnKind> m_keyKinds;
    int m_batchRows;
    QHash<QString, TColumnFacts> m_facts;                // per column name, PostgreSQL only
    QHash<QString, QHash<char16_t, char16_t>> m_lowered; // per collation: unit -> lower() of it on the server
};
