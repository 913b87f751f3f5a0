// A table read a few records at a time shows exactly what the table holds: records inserted or given a new key here
// show once, where they were put; other users' inserts and deletes in blocks read again show once; searches and
// names that hold what SQL or QString::arg treat specially find what a scan finds.
#include "support/TestSupport.h"

#include "support/DataFixture.h"
#include "support/FakeProgress.h"

#include "data/SqlDialect.h"

namespace {

class ExactReading : public testing::TestWithParam<TTestEngine>, public DataFixture
{
public:
    ExactReading() : DataFixture(GetParam()) {}

    // t(id, name) with ids 10, 20, …, 300: blocks of three records with one kept, read on demand.
    void MakeTable(const QString &table = u"t"_s, const QString &key = u"id"_s)
    {
        const QString t = TSqlDialect::For(Connection->Database().driverName())->QuoteTable(table);
        const QString k = TSqlDialect::QuoteIdentifier(key);
        Exec(u"CREATE TABLE "_s + t + u" ("_s + k + u" INTEGER PRIMARY KEY, name VARCHAR(20))"_s);
        QStringList rows;
        for (int id = 10; id <= 300; id += 10)
            rows.append(u"(%1, 'n%1')"_s.arg(id));
        Exec(u"INSERT INTO "_s + t + u" VALUES "_s + rows.join(u", "_s));
    }

    std::unique_ptr<TSqlDataSet> Open(const QString &table = u"t"_s, TConnection *on = nullptr)
    {
        auto dataSet = std::make_unique<TSqlDataSet>(on ? *on : *Connection);
        dataSet->SetTableName(table);
        dataSet->SetBlockRows(3);
        dataSet->SetCachedBlocks(1);
        dataSet->SetWholeReadLimit(5);
        dataSet->Open();
        return dataSet;
    }

    static QList<int> Walk(TDataSet &t, const QString &key = u"id"_s)
    {
        QList<int> ids;
        for (t.First(); !t.Eof(); t.Next())
            ids.append(t.FieldByName(key).Value().isNull() ? -1 : t.FieldByName(key).Value().toInt());
        return ids;
    }

    QList<int> TableIds(const QString &sql = u"SELECT id FROM t ORDER BY id"_s)
    {
        QList<int> ids;
        QSqlQuery query(Connection->Database());
        query.exec(sql);
        while (query.next())
            ids.append(query.value(0).toInt());
        return ids;
    }

    static QList<int> Ids(int from, int to)
    {
        QList<int> ids;
        for (int id = from; id <= to; id += 10)
            ids.append(id);
        return ids;
    }
};

TEST_P(ExactReading, AnOwnInsertOrKeyChangeShowsOnceWhereItWasPutAndHidesNothing)
{
    MakeTable();
    for (const bool insert : {true, false}) {
        SCOPED_TRACE(insert ? "insert" : "key change");
        Exec(u"DELETE FROM t WHERE id = 155"_s);
        Exec(u"INSERT INTO t SELECT 10, 'n10' WHERE NOT EXISTS (SELECT 1 FROM t WHERE id = 10)"_s);
        auto t = Open();
        QList<int> expected = Ids(10, 300);
        if (insert) {
            t->Insert();
            expected.prepend(155);
        } else {
            t->Edit();
            expected[0] = 155;
        }
        t->FieldByName(u"id"_s).SetValue(155);
        t->Post();
        EXPECT_EQ(Walk(*t), expected);
        // Jumps read by position from the blocks known: each lands on its record.
        for (int recNo : {30, 17, 2, 16, int(expected.size())}) {
            t->SetRecNo(recNo);
            EXPECT_EQ(t->FieldByName(u"id"_s).Value().toInt(), expected[recNo - 1]) << recNo;
        }
        // Deleting the row that shows 155 deletes that record and no other.
        t->First();
        t->Delete();
        expected.removeFirst();
        EXPECT_EQ(Walk(*t), expected);
        QList<int> table = insert ? Ids(10, 300) : Ids(20, 300);
        EXPECT_EQ(TableIds(), table);
    }
}

TEST_P(ExactReading, AnotherUsersChangeInABlockReadAgainShowsOnce)
{
    MakeTable();
    struct TCase
    {
        const char *Name;
        QString Change;
        QList<int> Expected;
    };
    QList<int> deleted = Ids(10, 300);
    deleted.removeOne(20);
    QList<int> inserted = Ids(10, 300);
    inserted.insert(1, 15);
    const TCase cases[] = {
        {"their delete", u"DELETE FROM t WHERE id = 20"_s, deleted},
        {"their insert", u"INSERT INTO t VALUES (15, 'n15')"_s, inserted},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Exec(u"DELETE FROM t WHERE id = 15"_s);
        Exec(u"INSERT INTO t SELECT 20, 'n20' WHERE NOT EXISTS (SELECT 1 FROM t WHERE id = 20)"_s);
        TConnection second(Database.Url());
        auto t = Open();
        EXPECT_EQ(Walk(*t), Ids(10, 300)); // every block read once: the first one's keys are known, and dropped
        Exec(c.Change, &second);
        EXPECT_EQ(Walk(*t), c.Expected);
        EXPECT_EQ(t->RecordCount(), c.Expected.size());
        t->Refresh();
        EXPECT_EQ(Walk(*t), c.Expected);
    }
}

TEST_P(ExactReading, ACaseInsensitiveSearchAfterRefreshSearchesAgain)
{
    MakeTable();
    auto t = Open();
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(t->Locate(u"name"_s, u"N25"_s, TLocateOption::loCaseInsensitive | TLocateOption::loPartialKey));
        EXPECT_EQ(t->FieldByName(u"id"_s).Value().toInt(), 250);
        EXPECT_FALSE(t->Locate(u"name"_s, u"N7"_s, TLocateOption::loCaseInsensitive));
        t->Refresh();
    }
}

TEST_P(ExactReading, RefusedPostsLeaveNoStatementBehind)
{
    if (GetParam() != TTestEngine::PostgreSQL)
        GTEST_SKIP() << "prepared statements outlive a statement only on PostgreSQL";
    MakeTable();
    auto t = Open();
    const auto prepared = [&] {
        return Scalar(u"SELECT count(*) FROM pg_prepared_statements"_s).toInt();
    };
    t->Last(); // reads what it needs before counting
    const int before = prepared();
    for (int i = 0; i < 5; ++i) {
        t->Insert();
        t->FieldByName(u"id"_s).SetValue(20); // already there
        EXPECT_THROW(t->Post(), EDatabaseError);
        t->Cancel();
        t->Edit();
        t->FieldByName(u"id"_s).SetValue(30);
        EXPECT_THROW(t->Post(), EDatabaseError);
        t->Cancel();
    }
    EXPECT_LE(prepared(), before + 1);
}

// A "%2" in a quoted name is part of the name: nothing of it is taken as a placeholder to fill.
TEST_P(ExactReading, NamesHoldingPercentSignsAreReadAsNames)
{
    for (const QString &table : {u"t%2"_s, u"t%0%1"_s}) {
        SCOPED_TRACE(table.toStdString());
        MakeTable(table, u"k%3"_s);
        Exec(u"CREATE TABLE "_s + TSqlDialect::QuoteIdentifier(table + u"00001"_s) + u" (x INTEGER)"_s);
        auto t = std::make_unique<TSqlDataSet>(*Connection);
        t->SetTableName(table);
        t->SetBlockRows(3);
        t->SetCachedBlocks(1);
        t->SetWholeReadLimit(5);
        {
            TFakeProgress watched; // counts and landmarks on connections of their own
            t->Open();
            EXPECT_EQ(t->RecordCount(), 30);
            EXPECT_TRUE(t->Locate(u"k%3"_s, 270));
            EXPECT_EQ(t->RecNo(), 27);
        }
        EXPECT_EQ(Walk(*t, u"k%3"_s), Ids(10, 300));
    }
}

TEST_P(ExactReading, APrefixSearchInTheDatabaseFindsWhatAScanFinds)
{
    MakeTable();
    const bool nul = GetParam() == TTestEngine::SQLite; // PostgreSQL text holds no U+0000
    QSqlQuery insert(Connection->Database());
    insert.prepare(u"INSERT INTO t VALUES (?, ?)"_s);
    const QString values[] = {nul ? u"ab\u0000cd"_s : u"ab cd"_s, u"ab\U0010FFFF"_s, u"\uD7FFx"_s, u"abz"_s};
    int id = 301;
    for (const QString &value : values) {
        insert.addBindValue(id++);
        insert.addBindValue(value);
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }
    auto t = Open();
    auto whole = std::make_unique<TSqlDataSet>(*Connection);
    whole->SetTableName(u"t"_s);
    whole->Open();
    const QString prefixes[] = {nul ? u"ab\u0000"_s : u"ab "_s, u"ab\U0010FFFF"_s, u"\uD7FF"_s, u"ab"_s, u"abz"_s,
                                u"n29"_s, u"q"_s};
    for (const QString &prefix : prefixes) {
        SCOPED_TRACE(prefix.toStdString());
        EXPECT_EQ(t->FindRecord(u"name"_s, prefix, TLocateOption::loPartialKey),
                  whole->FindRecord(u"name"_s, prefix, TLocateOption::loPartialKey));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ExactReading, TOCSINET_ENGINES, EngineParamName);

} // namespace
