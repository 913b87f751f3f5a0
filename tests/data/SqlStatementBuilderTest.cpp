#include "support/TestSupport.h"

#include "data/SqlDialect.h"
#include "data/SqlStatementBuilder.h"

#include <QDateTime>

namespace {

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

TEST(SqlStatementBuilder, ColumnNamesAreOneIdentifierWhateverTheyHold)
{
    EXPECT_EQ(TSqlDialect::QuoteIdentifier(u"a.b"_s), u"\"a.b\""_s);
    EXPECT_EQ(TSqlDialect::QuoteIdentifier(u"v\""_s), u"\"v\"\"\""_s);
    EXPECT_EQ(TSqlDialect::QuoteIdentifier(u"\"x\""_s), u"\"\"\"x\"\"\""_s);
}

class PostgresStatements : public testing::Test
{
public:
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
    const TSqlStatement statement = m_builder.Delete(original);
    EXPECT_EQ(statement.Text, u"DELETE FROM \"ev\" WHERE \"id\" = ? AND (\"at\" - CAST(? AS timestamp)) BETWEEN "
                              "INTERVAL '-1 millisecond' AND INTERVAL '1 millisecond' AND \"note\" IS NULL"_s);
    EXPECT_EQ(statement.Binds, (QVariantList{7, u"2026-06-01 12:00:00.000"_s}));
}

TEST_F(PostgresStatements, UpdateWritesChangedTableColumnsAndMatchesKeyAndChangedOnes)
{
    const QVariant original[] = {7, QDateTime(), u"{}"_s, u"old"_s, u"Roma"_s}; // at: 'infinity', read as invalid
    const std::vector<QVariant> values{7, m_noon, u"{\"a\":1}"_s, u"new"_s, u"Bari"_s};
    const auto statement = m_builder.Update(original, values, {false, true, true, true, true});
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->Text, u"UPDATE \"ev\" SET \"at\" = ?, \"doc\" = ?, \"note\" = ? WHERE \"id\" = ? AND "
                               "\"note\" = ? RETURNING *"_s);
    EXPECT_EQ(statement->Binds, (QVariantList{u"2026-06-01 12:00:00.000"_s, u"{\"a\":1}"_s, u"new"_s, 7, u"old"_s}));
    EXPECT_FALSE(m_builder.Update(original, values, {false, false, false, false, true})) << "only a joined column";
}

TEST(SqlStatementBuilder, SqliteBindsValuesAsTheyAre)
{
    const auto dialect = TSqlDialect::For(u"QSQLITE"_s);
    const TSqlStatementBuilder builder(
        *dialect, u"t"_s, {{u"a"_s, TSqlColumnKind::Plain, true, false}, {u"b"_s, TSqlColumnKind::Plain, true, false}});
    const QDateTime noon(QDate(2026, 6, 1), QTime(12, 0));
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
