// A table read a few records at a time behaves as one read whole: navigation over every block boundary, changes
// across a boundary, and another connection inserting meanwhile, on both engines.
#include "support/TestSupport.h"

#include "support/DataFixture.h"

namespace {

class OnDemand : public testing::TestWithParam<TTestEngine>, public DataFixture
{
public:
    OnDemand() : DataFixture(GetParam())
    {
        Exec(u"CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(20))"_s);
        Exec(u"INSERT INTO items VALUES (10, 'a'), (20, 'b'), (30, 'c'), (40, 'd'), (50, 'e'), (60, 'f'), "
             "(70, 'g'), (80, 'h'), (90, 'i'), (100, 'j')"_s);
    }

    // Blocks of three records with one kept: every fourth row starts a block, and moving back reads again.
    std::unique_ptr<TSqlDataSet> OpenItems(TConnection *on = nullptr)
    {
        auto dataSet = std::make_unique<TSqlDataSet>(on ? *on : *Connection);
        dataSet->SetTableName(u"items"_s);
        dataSet->SetBlockRows(3);
        dataSet->SetCachedBlocks(1);
        dataSet->SetWholeReadLimit(0);
        dataSet->Open();
        return dataSet;
    }

    static QList<int> Walk(TSqlDataSet &items)
    {
        QList<int> ids;
        for (items.First(); !items.Eof(); items.Next())
            ids.append(items.FieldByName(u"id"_s).Value().toInt());
        return ids;
    }

    QList<int> DatabaseIds()
    {
        QList<int> ids;
        QSqlQuery query(Connection->Database());
        query.exec(u"SELECT id FROM items ORDER BY id"_s);
        while (query.next())
            ids.append(query.value(0).toInt());
        return ids;
    }
};

TEST_P(OnDemand, NavigatesOverEveryBlockBoundaryBothWays)
{
    auto items = OpenItems();
    EXPECT_EQ(items->RecordCount(), 10);
    EXPECT_EQ(Walk(*items), (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(items->RecNo(), 10);

    QList<int> back;
    for (items->Last(); !items->Bof(); items->Prior())
        back.append(items->FieldByName(u"id"_s).Value().toInt());
    EXPECT_EQ(back, (QList<int>{100, 90, 80, 70, 60, 50, 40, 30, 20, 10}));

    for (int recNo : {7, 3, 10, 4, 1, 9}) {
        items->SetRecNo(recNo);
        EXPECT_EQ(items->RecNo(), recNo);
        EXPECT_EQ(items->FieldByName(u"id"_s).Value().toInt(), recNo * 10);
    }
    EXPECT_TRUE(items->Locate(u"name"_s, u"H"_s, TLocateOption::loCaseInsensitive));
    EXPECT_EQ(items->RecNo(), 8);
}

TEST_P(OnDemand, InsertAndDeleteAcrossABoundaryReachTheDatabaseAndKeepTheRowsInPlace)
{
    auto items = OpenItems();
    items->SetRecNo(4); // the first record of the second block
    items->Insert();
    items->FieldByName(u"id"_s).SetValue(35);
    items->FieldByName(u"name"_s).SetValue(u"new"_s);
    items->Post();
    EXPECT_EQ(items->RecordCount(), 11);
    EXPECT_EQ(Walk(*items), (QList<int>{10, 20, 30, 35, 40, 50, 60, 70, 80, 90, 100}));

    items->SetRecNo(3); // the last record of the first block
    items->Delete();
    EXPECT_EQ(items->FieldByName(u"id"_s).Value().toInt(), 35);
    items->SetRecNo(9); // a block read again after the delete
    items->Delete();
    EXPECT_EQ(Walk(*items), (QList<int>{10, 20, 35, 40, 50, 60, 70, 80, 100}));
    EXPECT_EQ(DatabaseIds(), (QList<int>{10, 20, 35, 40, 50, 60, 70, 80, 100}));

    // An edit of a record in a block read again writes that record.
    items->SetRecNo(8);
    items->Edit();
    items->FieldByName(u"name"_s).SetValue(u"eighty"_s);
    items->First();
    EXPECT_EQ(Scalar(u"SELECT name FROM items WHERE id = 80"_s).toString(), u"eighty"_s);
}

TEST_P(OnDemand, AnotherConnectionsInsertShowsInKeyOrderOnceAndAllAfterRefresh)
{
    TConnection second(Database.Url());
    auto items = OpenItems();
    Exec(u"INSERT INTO items VALUES (15, 'early'), (55, 'late')"_s, &second);

    // 15 falls in the block read at open and shows once that block is read again; 55 is read with its block, and
    // the last block reaches to the end of the table.
    EXPECT_EQ(Walk(*items), (QList<int>{10, 20, 30, 40, 50, 55, 60, 70, 80, 90, 100}));
    EXPECT_EQ(items->RecordCount(), 11);

    items->SetRecNo(6);
    items->Edit();
    items->FieldByName(u"name"_s).SetValue(u"changed"_s);
    items->Post();
    EXPECT_EQ(Scalar(u"SELECT name FROM items WHERE id = 55"_s).toString(), u"changed"_s);

    items->Refresh();
    EXPECT_EQ(items->FieldByName(u"id"_s).Value().toInt(), 55) << "Refresh keeps the current record";
    EXPECT_EQ(Walk(*items), (QList<int>{10, 15, 20, 30, 40, 50, 55, 60, 70, 80, 90, 100}));
}

// A table of at most WholeReadLimit records is held whole at Open, so a record another connection deletes
// afterwards is still found by a search that scans in memory; a larger one is read again block by block and is not.
TEST_P(OnDemand, OnlyATableLargerThanTheWholeReadLimitIsReadOnDemand)
{
    struct TCase
    {
        int Limit;
        bool ReadWhole;
    };
    for (const TCase &test : {TCase{9, false}, TCase{10, true}, TCase{1000, true}}) {
        const std::string what = "limit " + std::to_string(test.Limit);
        Exec(u"DELETE FROM items"_s);
        Exec(u"INSERT INTO items VALUES (10, 'a'), (20, 'b'), (30, 'c'), (40, 'd'), (50, 'e'), (60, 'f'), "
             "(70, 'g'), (80, 'h'), (90, 'i'), (100, 'j')"_s);
        TConnection second(Database.Url());
        TSqlDataSet items(*Connection);
        items.SetTableName(u"items"_s);
        items.SetBlockRows(3);
        items.SetCachedBlocks(1);
        items.SetWholeReadLimit(test.Limit);
        items.Open();
        Exec(u"DELETE FROM items WHERE id = 80"_s, &second);

        EXPECT_EQ(items.Locate(u"name"_s, u"H"_s, TLocateOption::loCaseInsensitive), test.ReadWhole) << what;
        if (test.ReadWhole) {
            EXPECT_EQ(items.RecNo(), 8) << what;
            EXPECT_EQ(items.RecordCount(), 10) << what;
            EXPECT_EQ(Walk(items), (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100})) << what;
        }
    }
}

TEST_P(OnDemand, LocateFindsWhatAWholeReadFindsOnEveryKindOfSearch)
{
    Exec(u"INSERT INTO items VALUES (110, 'Forlì'), (120, 'b%x'), (130, 'b_y'), (140, NULL), (150, 'È lui'), "
         "(160, 'forlì'), (170, 'c')"_s);
    auto items = OpenItems();
    TSqlDataSet whole(*Connection);
    whole.SetTableName(u"items"_s);
    whole.SetBlockRows(0);
    whole.Open();

    struct TSearch
    {
        const char *field;
        QVariant value;
        TLocateOptions options;
    };
    const TLocateOptions prefix = TLocateOption::loPartialKey;
    const TLocateOptions anyCase = TLocateOption::loCaseInsensitive;
    const std::vector<TSearch> searches{
        {"name", u"h"_s, {}},
        {"name", u"H"_s, {}},
        {"name", u"c"_s, {}},
        {"name", u"forlì"_s, {}},
        {"name", u"Forl"_s, prefix},
        {"name", u"b%"_s, prefix},
        {"name", u"b_"_s, prefix},
        {"name", u"b"_s, prefix},
        {"name", u"è"_s, prefix | anyCase},
        {"name", u"FORLÌ"_s, anyCase},
        {"name", u"zz"_s, prefix},
        {"name", QVariant(), {}},
        {"id", 130, {}},
        {"id", u"90"_s, {}},
        {"id", 95, {}},
        {"id", u"1"_s, prefix},
        {"name", u"È lui"_s, {}},
        {"name", u""_s, prefix},
    };
    for (const TSearch &search : searches) {
        const QString field = QString::fromLatin1(search.field);
        const std::string what = field.toStdString() + " " + search.value.toString().toStdString();
        items->Last();
        whole.Last();
        const bool found = whole.Locate(field, search.value, search.options);
        EXPECT_EQ(items->Locate(field, search.value, search.options), found) << what;
        EXPECT_EQ(items->RecNo(), whole.RecNo()) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, OnDemand, TOCSINET_ENGINES, EngineParamName);

} // namespace
