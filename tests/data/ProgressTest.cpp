// Long operations show their progress only after a delay and can be cancelled; a cancel leaves the data set as it
// was, and a statement that runs long is stopped in the database, on both engines.
#include "support/TestSupport.h"

#include "support/DataFixture.h"
#include "support/FakeProgress.h"

#include "data/CancellableQuery.h"
#include "data/Progress.h"
#include "data/SqlStatementBuilder.h"

#include <QElapsedTimer>

#include <functional>

namespace {

TEST(Progress, IsShownOnlyOnceTheOperationRanPastTheDelay)
{
    struct TCase
    {
        const char *Name;
        qint64 Tick;         // milliseconds passing at each clock reading
        int Steps;           // Step calls after the start
        int ExpectedShownAt; // the step (from 1) at which it is shown; 0: never
    };
    const TCase cases[] = {
        {"short operation", 10, 30, 0},
        {"just under the delay", TProgress::ShowDelay / 4 - 1, 4, 0},
        {"exactly at the delay", TProgress::ShowDelay / 4, 4, 4},
        {"long operation", 100, 10, 4},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeProgress fake;
        fake.Log().Tick = c.Tick;
        TProgress progress(u"Counting"_s);
        int shownAt = 0;
        for (int step = 1; step <= c.Steps; ++step) {
            progress.Step(step, c.Steps);
            if (shownAt == 0 && !fake.Log().Shown.isEmpty())
                shownAt = step;
        }
        EXPECT_EQ(shownAt, c.ExpectedShownAt);
        if (c.ExpectedShownAt > 0) {
            EXPECT_EQ(fake.Log().Shown, QStringList{u"Counting %1/%2"_s.arg(c.ExpectedShownAt).arg(c.Steps)});
            EXPECT_EQ(fake.Log().LastDone, c.Steps) << "every step after showing reaches the presenter";
        }
    }
}

TEST(Progress, NestedOperationsShowOnceAndCancelTheOuterOne)
{
    TFakeProgress fake;
    fake.Log().Tick = TProgress::ShowDelay;
    fake.Log().CancelAt = 3;
    TProgress outer(u"Exporting"_s);
    outer.Step(1, 10);
    {
        TProgress inner(u"Searching"_s);
        inner.Step(5, 7);
        EXPECT_THROW(inner.Poll(), EAbort);
        EXPECT_THROW(inner.Step(6, 7), EAbort) << "a cancel stays";
    }
    EXPECT_THROW(outer.Step(2, 10), EAbort);
    EXPECT_EQ(fake.Log().Made, 1);
    EXPECT_EQ(fake.Log().Shown, QStringList{u"Exporting 1/10"_s});
}

TEST(Progress, WithoutAPresenterNothingIsWatchedAndNothingCancels)
{
    TProgress progress(u"Counting"_s);
    EXPECT_FALSE(progress.Watched());
    EXPECT_NO_THROW(for (int i = 0; i < 1000; ++i) progress.Step(i, 1000));
    EXPECT_EQ(TProgress::Current(), &progress);
}

// What a cancelled operation must leave alone.
struct TSnapshot
{
    bool Active;
    TDataSetState State;
    int RecNo, RecordCount;
    bool Bof, Eof;
    QVariant Id;
    bool operator==(const TSnapshot &) const = default;
};

std::ostream &operator<<(std::ostream &os, const TSnapshot &s)
{
    return os << "active " << s.Active << " state " << int(s.State) << " recno " << s.RecNo << " count "
              << s.RecordCount << " bof " << s.Bof << " eof " << s.Eof << " id " << s.Id.toString().toStdString();
}

TSnapshot Snapshot(TDataSet &dataSet)
{
    return {dataSet.Active(),
            dataSet.State(),
            dataSet.RecNo(),
            dataSet.KnownRecordCount(), // RecordCount would wait for a count
            dataSet.Bof(),
            dataSet.Eof(),
            dataSet.Active() && dataSet.RecNo() > 0 ? dataSet.FieldByName(u"id"_s).Value() : QVariant()};
}

class ProgressOnEngine : public testing::TestWithParam<TTestEngine>, public DataFixture
{
public:
    ProgressOnEngine() : DataFixture(GetParam())
    {
        // A key of two columns: reading at a row then skips from the nearest block read, never from landmarks of
        // one integer key, so every jump past eight blocks asks the database to skip.
        Exec(u"CREATE TABLE items (id INTEGER NOT NULL, name VARCHAR(20), part INTEGER NOT NULL DEFAULT 0, "
             "PRIMARY KEY (id, part))"_s);
        Exec(u"INSERT INTO items (id, name) VALUES (10, 'a'), (20, 'b'), (30, 'c'), (40, 'd'), (50, 'e'), "
             "(60, 'f'), (70, 'g'), (80, 'h'), (90, 'i'), (100, 'j')"_s);
        for (int id = 1000; id < 1300; id += 10)
            Exec(u"INSERT INTO items (id, name) VALUES (%1, 'x')"_s.arg(id));
    }

    // Blocks of three records with one kept, read on demand as a table larger than the whole-read limit (its count
    // follows Open): a jump past the first block skips rows.
    std::unique_ptr<TSqlDataSet> Items(bool open = true)
    {
        auto dataSet = std::make_unique<TSqlDataSet>(*Connection);
        dataSet->SetTableName(u"items"_s);
        dataSet->SetBlockRows(3);
        dataSet->SetCachedBlocks(1);
        dataSet->SetWholeReadLimit(4);
        if (open)
            dataSet->Open();
        return dataSet;
    }
};

TEST_P(ProgressOnEngine, ACancelledOperationLeavesTheDataSetAsItWasAndRunsWhenAskedAgain)
{
    struct TCase
    {
        const char *Name;
        bool Open;                                    // the data set is open before the operation
        bool Counted;                                 // and its records are counted
        std::function<void(TSqlDataSet &)> Operation; // must ask the database or scan
        std::function<void(TSqlDataSet &)> Check;     // once run without a cancel
    };
    const TCase cases[] = {
        {"open: telling a large table from a small one", false, false, [](TSqlDataSet &d) { d.Open(); },
         [](TSqlDataSet &d) { EXPECT_EQ(d.RecordCount(), 40); }},
        {"waiting for the count Open left running", true, false, [](TSqlDataSet &d) { d.RecordCount(); },
         [](TSqlDataSet &d) { EXPECT_EQ(d.KnownRecordCount(), 40); }},
        {"refresh", true, true, [](TSqlDataSet &d) { d.Refresh(); },
         [](TSqlDataSet &d) { EXPECT_EQ(d.RecordCount(), 40); }},
        {"locate answered by the database", true, true,
         [](TSqlDataSet &d) { ASSERT_TRUE(d.Locate(u"name"_s, u"h"_s)); },
         [](TSqlDataSet &d) { EXPECT_EQ(d.RecNo(), 8); }},
        {"locate that scans the blocks", true, true,
         [](TSqlDataSet &d) { ASSERT_TRUE(d.Locate(u"name"_s, u"H"_s, TLocateOption::loCaseInsensitive)); },
         [](TSqlDataSet &d) { EXPECT_EQ(d.RecNo(), 8); }},
        {"lookup", true, true, [](TSqlDataSet &d) { EXPECT_EQ(d.Lookup(u"id"_s, 90, u"name"_s), QVariant(u"i"_s)); },
         [](TSqlDataSet &d) { EXPECT_EQ(d.RecNo(), 2) << "a lookup does not move"; }},
        {"last", true, true, [](TSqlDataSet &d) { d.Last(); },
         [](TSqlDataSet &d) { EXPECT_EQ(d.FieldByName(u"id"_s).Value().toInt(), 1290); }},
        {"a far SetRecNo", true, true, [](TSqlDataSet &d) { d.SetRecNo(38); },
         [](TSqlDataSet &d) { EXPECT_EQ(d.FieldByName(u"id"_s).Value().toInt(), 1270); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto items = Items(c.Open);
        if (c.Open)
            items->SetRecNo(2); // within the first block: read at Open
        if (c.Counted)
            items->RecordCount();
        const TSnapshot before = Snapshot(*items);
        {
            TFakeProgress fake;
            fake.Log().Tick = TProgress::ShowDelay; // shown at the first step, cancelled there
            fake.Log().CancelAt = 1;
            EXPECT_THROW(c.Operation(*items), EAbort);
            EXPECT_EQ(fake.Log().Shown.size(), 1);
        }
        EXPECT_EQ(Snapshot(*items), before);
        {
            TFakeProgress fake; // watched, never shown: runs the way a program with a window does
            c.Operation(*items);
        }
        c.Check(*items);
    }
}

TEST_P(ProgressOnEngine, ACancelledRefreshKeepsAskingTheDatabaseWhatItSearches)
{
    auto items = Items();
    Exec(u"DELETE FROM items WHERE id = 20"_s);
    {
        TFakeProgress fake;
        fake.Log().Tick = TProgress::ShowDelay;
        fake.Log().CancelAt = 1;
        EXPECT_THROW(items->Refresh(), EAbort);
    }
    // The first block still holds the record read at Open; the database knows it is gone.
    EXPECT_FALSE(items->Locate(u"name"_s, u"b"_s));
    EXPECT_EQ(items->RecNo(), 1);
}

// Cancelled at any of its steps, after another user deleted a record, Refresh leaves the records, the current one
// and the flags as they were, and the data set goes on working.
TEST_P(ProgressOnEngine, ARefreshCancelledAtAnyStepIsAsBefore)
{
    TConnection second(Database.Url());
    for (int step = 1;; ++step) {
        SCOPED_TRACE(step);
        Exec(u"INSERT INTO items (id, name) SELECT 1280, 'x' WHERE NOT EXISTS (SELECT 1 FROM items WHERE id = 1280)"_s);
        auto items = Items();
        items->Last();
        const TSnapshot before = Snapshot(*items);
        Exec(u"DELETE FROM items WHERE id = 1280"_s, &second);
        bool cancelled = false;
        {
            TFakeProgress fake;
            fake.Log().Tick = TProgress::ShowDelay;
            fake.Log().CancelAt = step;
            try {
                items->Refresh();
            } catch (const EAbort &) {
                cancelled = true;
            }
        }
        if (!cancelled) {
            EXPECT_EQ(items->RecordCount(), 39);
            break;
        }
        EXPECT_EQ(Snapshot(*items), before);
        EXPECT_EQ(items->RecordCount(), 40);
        items->Edit();
        items->FieldByName(u"name"_s).SetValue(u"last"_s);
        items->Post();
        EXPECT_EQ(Scalar(u"SELECT name FROM items WHERE id = 1290"_s).toString(), u"last"_s);
        ASSERT_LT(step, 50);
    }
}

TEST_P(ProgressOnEngine, WatchedOperationsSeeWhatTheirOwnConnectionSees)
{
    // A temporary table exists for its own connection only, and changes inside a transaction are invisible to
    // others: counted or searched on another connection, both would give wrong answers or fail.
    Exec(u"CREATE TEMPORARY TABLE scratch (id INTEGER PRIMARY KEY)"_s);
    Exec(u"INSERT INTO scratch VALUES (1), (2), (3), (4), (5)"_s);
    TFakeProgress fake;
    {
        TSqlDataSet scratch(*Connection);
        scratch.SetTableName(u"scratch"_s);
        scratch.SetBlockRows(2);
        scratch.SetWholeReadLimit(0);
        scratch.Open();
        EXPECT_EQ(scratch.RecordCount(), 5);
        EXPECT_TRUE(scratch.Locate(u"id"_s, 4));
        EXPECT_EQ(scratch.RecNo(), 4);
    }

    ASSERT_TRUE(Connection->Database().transaction());
    Exec(u"INSERT INTO items (id, name) VALUES (5, 'first'), (110, 'k')"_s);
    auto items = Items();
    EXPECT_EQ(items->RecordCount(), 42);
    EXPECT_TRUE(items->Locate(u"name"_s, u"k"_s));
    EXPECT_EQ(items->RecNo(), 12);
    items->Close();
    Connection->Database().rollback();
}

INSTANTIATE_TEST_SUITE_P(Engines, ProgressOnEngine, TOCSINET_ENGINES, EngineParamName);

TEST(CancellableQuery, ACancelStopsTheStatementInTheDatabase)
{
    TTestDatabase sqliteFile(TTestEngine::SQLite);
    TTestDatabase postgres(TTestEngine::PostgreSQL);
    const QString counting = u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                             "SELECT count(*) FROM n"_s;
    struct TCase
    {
        const char *Name;
        QString Url;
        QString Sql;
    };
    const TCase cases[] = {
        {"SQLite file, on a worker", sqliteFile.Url(), counting},
        {"SQLite in memory, in place", u"sqlite::memory:"_s, counting},
        {"PostgreSQL, on a worker", postgres.Url(), u"SELECT pg_sleep(60)"_s},
        {"PostgreSQL counting, on a worker", postgres.Url(), counting},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TConnection connection(c.Url);
        TFakeProgress fake;
        fake.Log().Tick = TProgress::ShowDelay;
        fake.Log().CancelAt = 3; // after the statement started
        QElapsedTimer timer;
        timer.start();
        {
            TProgress progress(u"Counting"_s);
            EXPECT_THROW(RunCancellable(connection.Name(), {c.Sql, {}}), EAbort);
        }
        EXPECT_LT(timer.elapsed(), 10000) << "the statement was stopped, not waited for";
        const TQueryResult after = RunCancellable(connection.Name(), {u"SELECT 7"_s, {}});
        ASSERT_TRUE(after.Ok()) << after.Error.text().toStdString();
        EXPECT_EQ(after.Values, QList<QVariant>{7}) << "the connection works on";
    }
}

} // namespace
