/*
 * Pins the SQL text and the bound values that the dialect and the statement builder produce. The
 * quoting cases fix how table names are split on dots, folded to lower case on PostgreSQL, and
 * have embedded quotes doubled, while a column name is always one identifier. A five-column
 * PostgreSQL fixture checks DELETE and UPDATE matching on original values, with timestamps bound
 * as text and compared within a millisecond. SQLite binds values unchanged. The last tests cover
 * reads by key: blocks bounded by keys with excluded keys and offsets, rank counts, bounded
 * counts, landmark keys, and prefix searches turned into ranges.
 */
#include "support/TestSupport.h"

#include "data/SqlDialect.h"
#include "data/SqlStatementBuilder.h"

#include <QDateTime>

namespace {

// The name labels the instance and is all PrintTo shows; driver is the Qt driver name that picks
// the dialect.
struct TQuoteCase
{
    const char *name;
    const char *driver;
    QString table;
    QString quoted;
    friend void PrintTo(const TQuoteCase &c, std::ostream *os) { *os << c.name; }
};

class TableQuoting : public testing::TestWithParam<TQuoteCase>
{
};

TEST_P(TableQuoting, EveryPartIsQuotedAndNothingEscapes)
{
    EXPECT_EQ(TSqlDialect::For(QString::fromLatin1(GetParam().driver))->QuoteTable(GetParam().table),
              GetParam().quoted);
}

// A quoted part keeps its case and its dots, while an unquoted part is folded on PostgreSQL. A
// lone trailing quote makes no quoted part, so the whole text is wrapped and the quote doubled. In
// the injection case the whole text becomes one identifier, so its semicolons and comment marker
// stay inside the quotes.
INSTANTIATE_TEST_SUITE_P(
    Names, TableQuoting,
    testing::Values(TQuoteCase{"plain", "QSQLITE", u"people"_s, u"\"people\""_s},
                    TQuoteCase{"sqlite_keeps_case", "QSQLITE", u"Mixed"_s, u"\"Mixed\""_s},
                    TQuoteCase{"postgres_folds_unquoted", "QPSQL", u"Mixed"_s, u"\"mixed\""_s},
                    TQuoteCase{"postgres_keeps_quoted", "QPSQL", u"\"Mixed\""_s, u"\"Mixed\""_s},
                    TQuoteCase{"schema_qualified", "QPSQL", u"Sales.Orders"_s, u"\"sales\".\"orders\""_s},
                    TQuoteCase{"quote_inside", "QSQLITE", u"\"v\"\"\""_s, u"\"v\"\"\""_s},
                    TQuoteCase{"trailing_quote_unquoted", "QSQLITE", u"v\""_s, u"\"v\"\"\""_s},
                    TQuoteCase{"brackets_are_text", "QSQLITE", u"[x]"_s, u"\"[x]\""_s},
                    TQuoteCase{"injection", "QPSQL", u"t\"; DROP TABLE x; --"_s, u"\"t\"\"; drop table x; --\""_s},
                    TQuoteCase{"dot_in_quoted_part", "QPSQL", u"\"a.b\""_s, u"\"a.b\""_s}),
    [](const auto &info) { return std::string(info.param.name); });

// Unlike QuoteTable, QuoteIdentifier neither splits on dots nor takes surrounding quotes as
// quoting: "x" becomes """x""".
TEST(SqlStatementBuilder, ColumnNamesAreOneIdentifierWhateverTheyHold)
{
    EXPECT_EQ(TSqlDialect::QuoteIdentifier(u"a.b"_s), u"\"a.b\""_s);
    EXPECT_EQ(TSqlDialect::QuoteIdentifier(u"v\""_s), u"\"v\"\"\""_s);
    EXPECT_EQ(TSqlDialect::QuoteIdentifier(u"\"x\""_s), u"\"\"\"x\"\"\""_s);
}

class PostgresStatements : public testing::Test
{
public:
    // The third flag is false only for city, which an update cannot write on its own. The fourth
    // is true only for id, the one column a delete matches by equality when the others are null.
    PostgresStatements()
        : m_dialect(TSqlDialect::For(u"QPSQL"_s)), m_builder(*m_dialect, u"ev"_s,
                                                             {{u"id"_s, TSqlColumnKind::Plain, true, true},
                                                              {u"at"_s, TSqlColumnKind::Timestamp, true, false},
                                                              {u"doc"_s, TSqlColumnKind::Opaque, true, false},
                                                              {u"note"_s, TSqlColumnKind::Plain, true, false},
                                                              {u"city"_s, TSqlColumnKind::Plain, false, false}})
    {
    }

protected:
    std::unique_ptr<TSqlDialect> m_dialect;
    TSqlStatementBuilder m_builder;
    const QDateTime m_noon{QDate(2026, 6, 1), QTime(12, 0)};
};

TEST_F(PostgresStatements, DeleteMatchesEveryComparableOriginalValue)
{
    const QVariant original[] = {7, m_noon, u"{}"_s, QVariant(), u"Roma"_s};
    // id matches by equality and at within a millisecond of its value bound as text. The null note
    // becomes IS NULL with no bind, while doc, being Opaque, and city are not matched, so only 7
    // and the timestamp text are bound.
    const TSqlStatement statement = m_builder.Delete(original);
    EXPECT_EQ(statement.Text, u"DELETE FROM \"ev\" WHERE \"id\" = ? AND (\"at\" - CAST(? AS timestamp)) BETWEEN "
                              "INTERVAL '-1 millisecond' AND INTERVAL '1 millisecond' AND \"note\" IS NULL"_s);
    EXPECT_EQ(statement.Binds, (QVariantList{7, u"2026-06-01 12:00:00.000"_s}));
}

TEST_F(PostgresStatements, UpdateWritesChangedTableColumnsAndMatchesKeyAndChangedOnes)
{
    const QVariant original[] = {7, QDateTime(), u"{}"_s, u"old"_s, u"Roma"_s}; // at: 'infinity', read as invalid
    const std::vector<QVariant> values{7, m_noon, u"{\"a\":1}"_s, u"new"_s, u"Bari"_s};
    // The flags mark which values changed. SET writes the changed table columns, so city is left
    // out. WHERE keeps the key and note; at drops out, its original being invalid, and doc as
    // Opaque. The binds list the SET values first, then the WHERE values.
    const auto statement = m_builder.Update(original, values, {false, true, true, true, true});
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->Text, u"UPDATE \"ev\" SET \"at\" = ?, \"doc\" = ?, \"note\" = ? WHERE \"id\" = ? AND "
                               "\"note\" = ? RETURNING *"_s);
    EXPECT_EQ(statement->Binds, (QVariantList{u"2026-06-01 12:00:00.000"_s, u"{\"a\":1}"_s, u"new"_s, 7, u"old"_s}));
    // When only city changed there is nothing to write, and Update returns an empty result instead
    // of a statement.
    EXPECT_FALSE(m_builder.Update(original, values, {false, false, false, false, true})) << "only a joined column";
}

TEST(SqlStatementBuilder, SqliteBindsValuesAsTheyAre)
{
    const auto dialect = TSqlDialect::For(u"QSQLITE"_s);
    const TSqlStatementBuilder builder(
        *dialect, u"t"_s, {{u"a"_s, TSqlColumnKind::Plain, true, false}, {u"b"_s, TSqlColumnKind::Plain, true, false}});
    const QDateTime noon(QDate(2026, 6, 1), QTime(12, 0));
    // Only flagged columns are listed, and the QDateTime is bound as it is, not as text as on
    // PostgreSQL; with no flag set the statement falls back to DEFAULT VALUES.
    const TSqlStatement insert = builder.Insert({noon, QVariant()}, {true, false});
    EXPECT_EQ(insert.Text, u"INSERT INTO \"t\" (\"a\") VALUES (?) RETURNING *"_s);
    EXPECT_EQ(insert.Binds, QVariantList{noon});
    EXPECT_EQ(builder.Insert({QVariant(), QVariant()}, {false, false}).Text,
              u"INSERT INTO \"t\" DEFAULT VALUES RETURNING *"_s);
    const QVariant original[] = {1, u"x"_s};
    EXPECT_EQ(builder.Delete(original).Text, u"DELETE FROM \"t\" WHERE \"a\" = ? AND \"b\" = ?"_s)
        << "without a key every column is matched";
}

} // namespace

namespace {

// The statements that read a table on demand, as text: every value bound, every name pasted whole.
TEST(SqlStatementBuilder, BlocksAndRanksAreReadByKeyWithValuesBound)
{
    const auto dialect = TSqlDialect::For(u"QSQLITE"_s);
    // The names hold %1 and %2 so that any QString::arg substitution while building the text would
    // show up as a changed name.
    const TSqlStatementBuilder builder(*dialect, u"t%2"_s, {});
    const QStringList one{u"id"_s};
    const QStringList two{u"a"_s, u"b%1"_s};
    struct TCase
    {
        const char *Name;
        TSqlStatement Statement;
        QString Text;
        QVariantList Binds;
    };
    // From starts at key 10 and Inclusive turns > into >=. Before adds the upper bound < 40, and
    // Excluded becomes NOT IN, its keys bound after both bounds.
    TReadRequest between = TReadRequest::From({10}, 3);
    between.Inclusive = true;
    between.Before = {40};
    between.Excluded = {{15}, {25}};
    // A two-column key compares as a row value; the excluded key becomes a NOT over both columns,
    // and Skip becomes OFFSET 120.
    TReadRequest far = TReadRequest::From({1, u"x"_s}, 3);
    far.Skip = 120;
    far.Excluded = {{2, u"y"_s}};
    // For the rank from a landmark, the landmark {3, "c"} is bound first as the lower bound, then
    // the key {7, "k"} as the upper. The bounded count stops its scan at 5 rows. For landmarks,
    // (row - 1) % 8 = 0 keeps rows 1, 9, 17 and so on, every eighth key from the first.
    const TCase cases[] = {
        {"the first block", builder.SelectBlock(one, {}, TReadRequest::First(3)),
         u"SELECT * FROM \"t%2\" ORDER BY \"id\" LIMIT 3"_s, {}},
        {"between two keys, leaving out rows held elsewhere", builder.SelectBlock(one, {}, between),
         u"SELECT * FROM \"t%2\" WHERE \"id\" >= ? AND \"id\" < ? AND \"id\" NOT IN (?, ?) ORDER BY \"id\" LIMIT 3"_s,
         {10, 40, 15, 25}},
        {"far after a two-column key", builder.SelectBlock(two, {}, far),
         u"SELECT * FROM \"t%2\" WHERE (\"a\", \"b%1\") > (?, ?) AND NOT ((\"a\" = ? AND \"b%1\" = ?)) "
         "ORDER BY \"a\", \"b%1\" LIMIT 3 OFFSET 120"_s,
         {1, u"x"_s, 2, u"y"_s}},
        {"a rank", builder.CountBefore(one, {}, {70}), u"SELECT COUNT(*) FROM \"t%2\" WHERE \"id\" < ?"_s, {70}},
        {"a rank from a landmark", builder.CountBefore(two, {}, {7, u"k"_s}, {3, u"c"_s}),
         u"SELECT COUNT(*) FROM \"t%2\" WHERE (\"a\", \"b%1\") >= (?, ?) AND (\"a\", \"b%1\") < (?, ?)"_s,
         {3, u"c"_s, 7, u"k"_s}},
        {"a bounded count", builder.CountUpTo(5),
         u"SELECT COUNT(*) FROM (SELECT 1 FROM \"t%2\" LIMIT 5) AS tocsinet_bounded"_s, {}},
        {"landmarks", builder.KeyLandmarks(u"k%3"_s, 8),
         u"SELECT \"k%3\" FROM (SELECT \"k%3\", row_number() OVER (ORDER BY \"k%3\") AS tocsinet_row FROM \"t%2\") AS "
         "tocsinet_rows WHERE (tocsinet_row - 1) % 8 = 0 ORDER BY \"k%3\""_s,
         {}},
    };
    for (const TCase &c : cases) {
        // Labels a failure with the case it came from.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Statement.Text, c.Text);
        EXPECT_EQ(c.Statement.Binds, c.Binds);
    }
}

// A prefix on SQLite is a range in the column's binary order, whose upper end is the prefix with its last
// character raised by one, and the same range of the prefix in lower case under NOCASE, for an index of either kind.
TEST(SqlStatementBuilder, APrefixOnSqliteIsARangeAnIndexServes)
{
    const auto dialect = TSqlDialect::For(u"QSQLITE"_s);
    const TSqlStatementBuilder builder(*dialect, u"t"_s, {});
    const QString both = u"SELECT \"id\" FROM \"t\" WHERE (\"name\" >= ? AND \"name\" < ? AND \"name\" >= ? COLLATE "
                         "NOCASE AND \"name\" < ? COLLATE NOCASE) ORDER BY \"id\" LIMIT 1"_s;
    struct TCase
    {
        QString Prefix;
        QVariantList Binds;
    };
    // The upper end raises the last character by one, so Ab gives Ac, and U+0000 gives U+0001.
    // U+D7FF is followed by U+E000, skipping the surrogate range. U+10FFFF cannot be raised, so
    // the prefix is cut before it and A is raised to B instead.
    const TCase cases[] = {
        {u"Ab"_s, {u"Ab"_s, u"Ac"_s, u"ab"_s, u"ac"_s}},
        {u"a\u0000"_s, {u"a\u0000"_s, u"a\u0001"_s, u"a\u0000"_s, u"a\u0001"_s}},
        {u"a\uD7FF"_s, {u"a\uD7FF"_s, u"a\uE000"_s, u"a\uD7FF"_s, u"a\uE000"_s}},
        {u"A\U0010FFFF"_s, {u"A\U0010FFFF"_s, u"B"_s, u"a\U0010FFFF"_s, u"b"_s}},
    };
    for (const TCase &c : cases) {
        const TSqlStatement find = builder.FindFirst({u"id"_s}, u"name"_s, TSqlColumnKind::Plain, c.Prefix, true);
        EXPECT_EQ(find.Text, both);
        EXPECT_EQ(find.Binds, c.Binds);
    }
}

} // namespace
