// A table larger than the whole-read limit opens with its first records and is counted in the background: what
// needs the count waits for it, what does not never does, and the count is exact whatever happens meanwhile.
#include "support/TestSupport.h"

#include "support/DataFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <functional>

namespace {

// Lets queued calls in until done() holds, for at most five seconds.
bool WaitFor(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Lets every queued call that is ready in (a count landing late, for one).
void Settle()
{
    WaitFor([timer = QElapsedTimer()]() mutable {
        if (!timer.isValid())
            timer.start();
        return timer.elapsed() > 200;
    });
}

class BackgroundCount : public testing::TestWithParam<TTestEngine>, public DataFixture
{
public:
    BackgroundCount() : DataFixture(GetParam())
    {
        Exec(u"CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(20))"_s);
        Exec(u"INSERT INTO items VALUES (10, 'a'), (20, 'b'), (30, 'c'), (40, 'd'), (50, 'e'), (60, 'f'), "
             "(70, 'g'), (80, 'h'), (90, 'i'), (100, 'j')"_s);
    }

    // Blocks of three, and more records than the whole-read limit: counted after Open.
    std::unique_ptr<TSqlDataSet> Open(const QString &table = u"items"_s)
    {
        auto dataSet = std::make_unique<TSqlDataSet>(*Connection);
        dataSet->SetTableName(table);
        dataSet->SetBlockRows(3);
        dataSet->SetCachedBlocks(1);
        dataSet->SetWholeReadLimit(4);
        dataSet->Open();
        return dataSet;
    }

    static QList<int> Walk(TDataSet &items)
    {
        QList<int> ids;
        for (items.First(); !items.Eof(); items.Next())
            ids.append(items.FieldByName(u"id"_s).Value().toInt());
        return ids;
    }
};

TEST_P(BackgroundCount, OpensWithTheFirstRecordsAndTheRestAppearWhenTheCountLands)
{
    auto items = Open();
    QSignalSpy appended(items.get(), &TDataSet::RecordsAppended);
    EXPECT_EQ(items->KnownRecordCount(), 3);
    items->Next();
    items->Next();
    EXPECT_EQ(items->RecNo(), 3);
    EXPECT_EQ(items->KnownRecordCount(), 3) << "moving within the first records does not wait for the count";

    ASSERT_TRUE(WaitFor([&] { return items->KnownRecordCount() == 10; }));
    ASSERT_EQ(appended.size(), 1);
    EXPECT_EQ(appended[0], (QVariantList{3, 9}));
    EXPECT_EQ(items->RecordCount(), 10);
    EXPECT_EQ(Walk(*items), (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

TEST_P(BackgroundCount, WhatNeedsTheCountWaitsForIt)
{
    struct TCase
    {
        const char *Name;
        std::function<void(TSqlDataSet &)> Operation;
        int RecNo;
    };
    const TCase cases[] = {
        {"RecordCount", [](TSqlDataSet &d) { EXPECT_EQ(d.RecordCount(), 10); }, 1},
        {"Next past the first records", [](TSqlDataSet &d) { d.Next(), d.Next(), d.Next(); }, 4},
        {"Last", [](TSqlDataSet &d) { d.Last(); }, 10},
        {"SetRecNo past the first records", [](TSqlDataSet &d) { d.SetRecNo(9); }, 9},
        {"Locate", [](TSqlDataSet &d) { EXPECT_TRUE(d.Locate(u"name"_s, u"i"_s)); }, 9},
        {"Lookup", [](TSqlDataSet &d) { EXPECT_EQ(d.Lookup(u"id"_s, 100, u"name"_s), QVariant(u"j"_s)); }, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto items = Open();
        c.Operation(*items); // no event is let in: the count is waited for, not delivered
        EXPECT_EQ(items->KnownRecordCount(), 10);
        EXPECT_EQ(items->RecNo(), c.RecNo);
        Settle();
        EXPECT_EQ(items->RecordCount(), 10) << "the count landing late changes nothing";
    }
}

TEST_P(BackgroundCount, ChangesBeforeTheCountLandsKeepItExact)
{
    struct TCase
    {
        const char *Name;
        std::function<void(TSqlDataSet &)> Change;
        int Expected;
    };
    const TCase cases[] = {
        {"insert",
         [](TSqlDataSet &d) {
             d.Insert();
             d.FieldByName(u"id"_s).SetValue(5);
             d.Post();
         },
         11},
        {"append",
         [](TSqlDataSet &d) {
             d.Append();
             d.FieldByName(u"id"_s).SetValue(200);
             d.Post();
         },
         11},
        {"delete", [](TSqlDataSet &d) { d.Delete(); }, 9},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Exec(u"DELETE FROM items WHERE id < 10 OR id > 100"_s);
        Exec(u"INSERT INTO items SELECT 10, 'a' WHERE NOT EXISTS (SELECT 1 FROM items WHERE id = 10)"_s);
        auto items = Open();
        c.Change(*items);
        EXPECT_EQ(items->RecordCount(), c.Expected);
        Settle();
        EXPECT_EQ(items->RecordCount(), c.Expected);
        EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM items"_s).toInt(), c.Expected);
        EXPECT_EQ(Walk(*items).size(), c.Expected);
    }
}

TEST_P(BackgroundCount, ACountThatFailsIsCountedAgainOrRaisedNeverLost)
{
    // A temporary table exists for its own connection only: the count on another connection fails.
    Exec(u"CREATE TEMPORARY TABLE scratch (id INTEGER PRIMARY KEY, name VARCHAR(20))"_s);
    Exec(u"INSERT INTO scratch SELECT id, name FROM items"_s);
    {
        auto scratch = Open(u"scratch"_s);
        Settle();
        EXPECT_EQ(scratch->RecordCount(), 10) << "counted again where the table is seen";
    }
    auto scratch = Open(u"scratch"_s);
    Settle();
    Exec(u"DROP TABLE scratch"_s);
    EXPECT_THROW(scratch->RecordCount(), EDatabaseError);
    EXPECT_EQ(scratch->KnownRecordCount(), 3) << "no count is made up";
    EXPECT_THROW(scratch->Last(), EDatabaseError);
    EXPECT_EQ(scratch->RecNo(), 1);
}

TEST_P(BackgroundCount, TheCountOfAClosedDataSetIsNotAppliedWhenItOpensAgain)
{
    auto items = Open();
    items->Close();
    Exec(u"DELETE FROM items WHERE id > 70"_s);
    QSignalSpy appended(items.get(), &TDataSet::RecordsAppended);
    items->Open();
    ASSERT_TRUE(WaitFor([&] { return items->KnownRecordCount() == 7; }));
    Settle();
    EXPECT_EQ(items->RecordCount(), 7);
    ASSERT_EQ(appended.size(), 1);
    EXPECT_EQ(appended[0], (QVariantList{3, 6}));
}

TEST_P(BackgroundCount, JumpsAndSearchesByKeyFindTheRightRecordsOnceLandmarksAreKnown)
{
    // Keys with gaps, so that a key never tells its row: 100 records, a landmark every eight blocks of three.
    Exec(u"DELETE FROM items"_s);
    Exec(u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100) "
         "INSERT INTO items SELECT x * 7 + x % 3, 'n' || x FROM n"_s);
    const auto keyAt = [](int recNo) { return recNo * 7 + recNo % 3; };
    auto items = Open();
    ASSERT_EQ(items->RecordCount(), 100);
    Settle(); // the landmark pass ends; it is taken when next asked for

    for (const int recNo : {100, 1, 73, 25, 24, 49, 97, 50, 2}) {
        items->SetRecNo(recNo);
        EXPECT_EQ(items->FieldByName(u"id"_s).Value().toInt(), keyAt(recNo)) << "SetRecNo " << recNo;
    }
    for (int recNo = 1; recNo <= 100; recNo += 3) {
        ASSERT_TRUE(items->Locate(u"id"_s, keyAt(recNo)));
        EXPECT_EQ(items->RecNo(), recNo);
    }
    EXPECT_FALSE(items->Locate(u"id"_s, keyAt(50) + 1));

    // A record inserted here moves every later row: the landmarks no longer fit and are not used.
    items->SetRecNo(10);
    items->Insert();
    items->FieldByName(u"id"_s).SetValue(keyAt(9) + 1);
    items->Post();
    ASSERT_TRUE(items->Locate(u"id"_s, keyAt(80)));
    EXPECT_EQ(items->RecNo(), 81);
    items->SetRecNo(98);
    EXPECT_EQ(items->FieldByName(u"id"_s).Value().toInt(), keyAt(97));
}

INSTANTIATE_TEST_SUITE_P(Engines, BackgroundCount, TOCSINET_ENGINES, EngineParamName);

} // namespace
