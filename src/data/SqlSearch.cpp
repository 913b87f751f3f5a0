#include "data/SqlSearch.h"

#include "data/SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

// More spellings than this are cut to a leading part of the value: the statement stays small and the engine still
// walks only the index ranges of that part.
constexpr int MaxAlternatives = 32;

bool IsSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit < 0xE000;
}

// Per simple case fold, every unit of the Basic Multilingual Plane that folds to it, for the folds shared by more
// than one unit. Qt's case-insensitive comparison folds each unit this way (QChar::toCaseFolded), so two units are
// the same to it exactly when their folds are.
const std::unordered_map<char16_t, std::vector<char16_t>> &FoldGroups()
{
    static const std::unordered_map<char16_t, std::vector<char16_t>> groups = [] {
        std::vector<char16_t> folds(0x10000);
        std::vector<int> sharing(0x10000, 0);
        for (char32_t unit = 0; unit < 0x10000; ++unit) {
            const char32_t fold = IsSurrogate(char16_t(unit)) ? unit : QChar::toCaseFolded(unit);
            folds[unit] = fold < 0x10000 ? char16_t(fold) : char16_t(unit);
            ++sharing[folds[unit]];
        }
        std::unordered_map<char16_t, std::vector<char16_t>> shared;
        for (char32_t unit = 0; unit < 0x10000; ++unit) {
            if (sharing[folds[unit]] > 1 && !IsSurrogate(char16_t(unit)))
                shared[folds[unit]].push_back(char16_t(unit));
        }
        return shared;
    }();
    return groups;
}

// The text as a LIKE pattern matching itself: "%", "_" and the escape character "\" escaped.
QString LikeEscaped(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

// The least text above every text that starts with text (not empty, no surrogates) in SQLite's NOCASE order: its
// last character one code point up. UTF-8 keeps code point order byte by byte and no character's bytes start
// another's, so every text starting with text sorts below it; NOCASE lowers that character only if it becomes an
// ASCII capital, which keeps it above the one it replaced.
QString AboveEveryPrefixed(const QString &text)
{
    QString above = text;
    char32_t last = above.back().unicode();
    above.chop(1);
    ++last;
    if (last == 0xD800)
        last = 0xE000;
    above += QString::fromUcs4(&last, 1);
    return above;
}

} // namespace

TSqlFoldedSearch::TSqlFoldedSearch(const TSqlDialect &dialect, const QString &table, QStringList keyNames,
                                   std::vector<TSqlColumnKind> keyKinds, int batchRows)
    : m_dialect(dialect), m_table(dialect.QuoteTable(table)), m_keyNames(std::move(keyNames)),
      m_keyKinds(std::move(keyKinds)), m_batchRows(std::max(batchRows, 1))
{
}

TSqlFoldedSearch::~TSqlFoldedSearch() = default;

std::vector<char16_t> TSqlFoldedSearch::SameUnits(char16_t unit)
{
    if (IsSurrogate(unit))
        return {unit};
    const char32_t fold = QChar::toCaseFolded(char32_t(unit));
    const auto &groups = FoldGroups();
    const auto found = fold < 0x10000 ? groups.find(char16_t(fold)) : groups.end();
    if (found == groups.end())
        return {unit};
    return found->second;
}

std::optional<QStringList> TSqlFoldedSearch::Alternatives(const QString &value, int maxAlternatives,
                                                          const std::function<std::optional<char16_t>(char16_t)> &fold,
                                                          qsizetype &used)
{
    // A pair of surrogates is folded as one character, and a record may hold it split differently from the
    // value's: such a value is left to the scan.
    if (std::any_of(value.begin(), value.end(), [](QChar c) { return c.isSurrogate(); }))
        return std::nullopt;
    QStringList spellings{u""_s}; // not a null string, which would be bound as NULL
    used = 0;
    for (const QChar c : value) {
        std::vector<char16_t> folded;
        for (const char16_t unit : SameUnits(c.unicode())) {
            const std::optional<char16_t> f = fold(unit);
            if (!f)
                return std::nullopt;
            if (std::find(folded.begin(), folded.end(), *f) == folded.end())
                folded.push_back(*f);
        }
        if (spellings.size() * qsizetype(folded.size()) > maxAlternatives)
            break;
        QStringList longer;
        for (const QString &spelling : spellings) {
            for (const char16_t unit : folded)
                longer.append(spelling + QChar(unit));
        }
        spellings = std::move(longer);
        ++used;
    }
    return spellings;
}

const TSqlFoldedSearch::TColumnFacts &TSqlFoldedSearch::PostgresFacts(QSqlDatabase &db, const QString &column)
{
    const auto known = m_facts.constFind(column);
    if (known != m_facts.cend())
        return *known;
    TColumnFacts facts;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(u"SELECT current_setting('server_encoding'), current_setting('server_version_num')::int, "
                  "c.collprovider, quote_ident(n.nspname) || '.' || quote_ident(c.collname) FROM pg_attribute a "
                  "JOIN pg_collation c ON c.oid = a.attcollation JOIN pg_namespace n ON n.oid = c.collnamespace "
                  "WHERE a.attrelid = CAST(? AS regclass) AND a.attname = ?"_s);
    query.addBindValue(m_table);
    query.addBindValue(column);
    // A refused question (a failed transaction of the application) is asked again next time rather than kept.
    static const TColumnFacts unknown;
    if (!query.exec() || !query.next())
        return unknown;
    const QString encoding = query.value(0).toString();
    const int version = query.value(1).toInt();
    QString provider = query.value(2).toString();
    facts.Collation = query.value(3).toString();
    query.finish();
    if (provider == u"d" && version >= 150000) {
        QSqlQuery database(db);
        provider = database.exec(u"SELECT datlocprovider FROM pg_database WHERE datname = current_database()"_s) &&
                           database.next()
                       ? database.value(0).toString()
                       : QString();
    } else if (provider == u"d") {
        provider = u"c"_s; // before version 15 every database uses the C library's locales
    }
    // The C library lowers one character at a time, whatever its locale, so a record's lowered text starts
    // with the lowered spelling of any of its leading parts. ICU lowers words as a whole (a final sigma, "İ"
    // into two characters), which breaks that; a single-byte encoding other than UTF-8 is not worth the doubt.
    facts.Usable = encoding == u"UTF8" && provider == u"c";
    return *m_facts.insert(column, facts);
}

bool TSqlFoldedSearch::LowerOnServer(QSqlDatabase &db, const QString &collation, const std::vector<char16_t> &units)
{
    QHash<char16_t, char16_t> &lowered = m_lowered[collation];
    QString missing;
    for (const char16_t unit : units) {
        if (!lowered.contains(unit) && !missing.contains(QChar(unit)))
            missing += QChar(unit);
    }
    if (missing.isEmpty())
        return true;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(u"SELECT lower(CAST(? AS text) COLLATE %1)"_s.arg(collation)))
        return false;
    query.addBindValue(missing);
    if (!query.exec() || !query.next())
        return false;
    const QString result = query.value(0).toString();
    if (result.size() != missing.size() ||
        std::any_of(result.begin(), result.end(), [](QChar c) { return c.isSurrogate(); }))
        return false;
    for (qsizetype i = 0; i < missing.size(); ++i)
        lowered.insert(missing[i].unicode(), result[i].unicode());
    return true;
}

std::optional<QVariantList> TSqlFoldedSearch::FindFirst(QSqlDatabase &db, const QString &column, TSqlColumnKind kind,
                                                        const QString &value, bool prefix,
                                                        const std::function<bool(const QVariant &)> &accepts)
{
    const bool postgres = m_dialect.IsPostgreSql();
    std::function<std::optional<char16_t>(char16_t)> fold;
    QHash<char16_t, char16_t> *lowered = nullptr;
    if (postgres) {
        const TColumnFacts &facts = PostgresFacts(db, column);
        if (!facts.Usable)
            return std::nullopt;
        std::vector<char16_t> units;
        for (const QChar c : value) {
            const std::vector<char16_t> same = SameUnits(c.unicode());
            units.insert(units.end(), same.begin(), same.end());
        }
        if (!LowerOnServer(db, facts.Collation, units))
            return std::nullopt;
        lowered = &m_lowered[facts.Collation];
        fold = [lowered](char16_t unit) -> std::optional<char16_t> {
            const auto found = lowered->constFind(unit);
            return found == lowered->cend() ? std::nullopt : std::optional<char16_t>(*found);
        };
    } else {
        // NOCASE lowers the 26 ASCII capitals and nothing else.
        fold = [](char16_t unit) -> std::optional<char16_t> {
            return unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit;
        };
    }
    qsizetype used = 0;
    const std::optional<QStringList> spellings = Alternatives(value, MaxAlternatives, fold, used);
    if (!spellings)
        return std::nullopt;
    // A value cut to a leading part is looked for as a prefix of it: still every record that matches, and more.
    const bool asPrefix = prefix || used < value.size();

    const QString quoted = TSqlDialect::QuoteIdentifier(column);
    QStringList terms;
    QVariantList binds;
    for (const QString &spelling : *spellings) {
        if (asPrefix && spelling.isEmpty()) {
            terms = QStringList{quoted + u" IS NOT NULL"_s};
            binds.clear();
            break;
        }
        if (postgres && !asPrefix) {
            terms.append(u"lower(%1) = ?"_s.arg(quoted));
            binds.append(spelling);
        } else if (postgres) {
            terms.append(u"lower(%1) LIKE ? ESCAPE E'\\\\'"_s.arg(quoted));
            binds.append(LikeEscaped(spelling) + u'%');
        } else if (!asPrefix) {
            terms.append(u"%1 = ? COLLATE NOCASE"_s.arg(quoted));
            binds.append(spelling);
        } else {
            terms.append(u"(%1 >= ? COLLATE NOCASE AND %1 < ? COLLATE NOCASE)"_s.arg(quoted));
            binds << spelling << AboveEveryPrefixed(spelling);
        }
    }

    QStringList keys, marks;
    for (qsizetype i = 0; i < m_keyNames.size(); ++i) {
        keys.append(TSqlDialect::QuoteIdentifier(m_keyNames[i]));
        marks.append(m_dialect.Placeholder(m_keyKinds[std::size_t(i)]));
    }
    const QString keyList = keys.join(u", "_s);
    const QString afterTerm =
        keys.size() == 1 ? u"%1 > %2"_s.arg(keys[0], marks[0]) : u"(%1) > (%2)"_s.arg(keyList, marks.join(u", "_s));
    const QString select = u"SELECT %1, %2 FROM %3 WHERE (%4)"_s.arg(keyList, quoted, m_table, terms.join(u" OR "_s));
    // One arg() call each: a name holding "%2" must stay text.
    const QString order = u" ORDER BY %1 LIMIT %2"_s.arg(keyList, QString::number(m_batchRows));

    // Runs one statement of candidates in key order (after: the key to continue after, bound last); true once one
    // passes, its key then in found; false at the end; nothing when the database refuses it. rows counts them.
    QVariantList found;
    const auto candidates = [&](const QString &text, const QVariantList &after, int &rows) -> std::optional<bool> {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!query.prepare(text))
            return std::nullopt;
        for (const QVariant &bind : binds)
            query.addBindValue(bind);
        for (qsizetype i = 0; i < after.size(); ++i)
            query.addBindValue(m_dialect.BindValue(after[i], m_keyKinds[std::size_t(i)]));
        if (!query.exec())
            return std::nullopt;
        rows = 0;
        while (query.next()) {
            ++rows;
            found.clear();
            for (qsizetype i = 0; i < m_keyNames.size(); ++i)
                found.append(m_dialect.ReadValue(query.value(int(i)), m_keyKinds[std::size_t(i)]));
            if (accepts(m_dialect.ReadValue(query.value(int(m_keyNames.size())), kind)))
                return true;
        }
        if (query.lastError().isValid())
            return std::nullopt;
        return false;
    };

    // The first records in key order are looked at first, through the key's index alone: a prefix most records
    // share (one letter typed) is found there at once, where the folded text's index would hand every one of them
    // over to be sorted by key first.
    int rows = 0;
    const QString head =
        u"SELECT %1, %2 FROM (SELECT * FROM %3 ORDER BY %1 LIMIT %4) AS head WHERE (%5) ORDER BY %1"_s.arg(
            keyList, quoted, m_table, QString::number(m_batchRows), terms.join(u" OR "_s));
    std::optional<bool> passed = candidates(head, {}, rows);
    if (!passed)
        return std::nullopt;
    if (*passed)
        return found;
    QVariantList after;
    for (;;) {
        passed = candidates(after.isEmpty() ? select + order : select + u" AND "_s + afterTerm + order, after, rows);
        if (!passed)
            return std::nullopt;
        if (*passed)
            return found;
        if (rows < m_batchRows)
            return QVariantList();
        after = found;
    }
}
