// A store reading from a source a block at a time: every row where a vector would have it, whatever was read, kept,
// inserted or removed, with memory bounded by the blocks kept.
#include "support/TestSupport.h"

#include "data/DataError.h"
#include "data/RecordSource.h"
#include "data/RecordStore.h"

#include <algorithm>
#include <memory>

namespace {

// Rows of (id, id * 10) in id order; the key is the id. Ids may change between reads, as another user's would.
class TFakeSource final : public TRecordSource
{
public:
    explicit TFakeSource(QList<int> ids) : Ids(std::move(ids)) {}

    void Read(const TReadRequest &request, QList<QVariant> &values) override
    {
        ++Reads;
        if (FailNext)
            throw EDatabaseError(u"connection lost"_s);
        qsizetype i = 0;
        if (!request.After.isEmpty()) {
            const int key = request.After.first().toInt();
            while (i < Ids.size() && (request.Inclusive ? Ids[i] < key : Ids[i] <= key))
                ++i;
        }
        const auto excluded = [&](int id) { return request.Excluded.contains(QVariantList{id}); };
        for (qint64 skip = request.Skip; i < Ids.size() && skip > 0; ++i)
            skip -= excluded(Ids[i]) ? 0 : 1;
        for (int limit = request.Limit; i < Ids.size() && limit > 0; ++i) {
            if (!request.Before.isEmpty() && Ids[i] >= request.Before.first().toInt())
                break;
            if (excluded(Ids[i]))
                continue;
            values << Ids[i] << Ids[i] * 10;
            --limit;
        }
    }
    QVariantList KeyOf(const QVariant *row) const override { return {row[0]}; }

    QList<int> Ids;
    int Reads = 0;
    bool FailNext = false;
};

struct TStoreFixture
{
    // A store over ids 1..count read in blocks of blockRows, keeping cached blocks; the first block given at once.
    TStoreFixture(int count, int blockRows, int cached)
    {
        QList<int> ids;
        for (int id = 1; id <= count; ++id)
            ids.append(id);
        Start(ids, blockRows, cached);
    }
    TStoreFixture(const QList<int> &ids, int blockRows, int cached) { Start(ids, blockRows, cached); }

    void Start(const QList<int> &ids, int blockRows, int cached)
    {
        auto source = std::make_unique<TFakeSource>(ids);
        Source = source.get();
        QList<QVariant> first;
        Source->Read(TReadRequest::First(blockRows), first);
        Source->Reads = 0;
        Store.SetCachedBlocks(cached);
        Store.Reset(2, std::move(source), blockRows, int(ids.size()), std::move(first));
    }

    QList<int> Ids() const
    {
        QList<int> ids;
        for (int row = 0; row < Store.Count(); ++row) {
            const QVariant value = Store.Value(row, 0);
            if (row >= Store.Count())
                break; // reading found the table shorter, as a reader that checks again sees
            ids.append(value.isNull() ? -1 : value.toInt());
        }
        return ids;
    }

    TRecordStore Store;
    TFakeSource *Source = nullptr;
};

TEST(RecordStoreBlocks, EveryRowIsFoundForwardsBackwardsAndByJumps)
{
    TStoreFixture f(10, 3, 1);
    ASSERT_EQ(f.Store.Count(), 10);
    std::vector<int> order;
    for (int row = 0; row < 10; ++row)
        order.push_back(row);
    for (int row = 9; row >= 0; --row)
        order.push_back(row);
    for (int row : {5, 0, 9, 3, 2, 6, 8, 1})
        order.push_back(row);
    for (int row : order) {
        ASSERT_EQ(f.Store.Value(row, 0).toInt(), row + 1) << "row " << row;
        ASSERT_EQ(f.Store.Value(row, 1).toInt(), (row + 1) * 10) << "row " << row;
        EXPECT_LE(f.Store.LoadedBlocks(), 1);
    }
}

TEST(RecordStoreBlocks, MemoryIsBoundedAndEachBlockReadOnceOnAWalk)
{
    TStoreFixture f(1000, 10, 4);
    for (int row = 0; row < 1000; ++row)
        ASSERT_EQ(f.Store.Value(row, 0).toInt(), row + 1);
    EXPECT_EQ(f.Source->Reads, 99) << "the first block came with the open";
    EXPECT_LE(f.Store.LoadedBlocks(), 4);
    // Following on from the block before: no query skips rows by position on a walk.
    EXPECT_EQ(f.Store.Value(999, 0).toInt(), 1000);
}

struct TShapeCase
{
    const char *name;
    bool insert;
    int row;
    friend void PrintTo(const TShapeCase &c, std::ostream *os) { *os << c.name; }
};

class RecordStoreShape : public testing::TestWithParam<TShapeCase>
{
};

TEST_P(RecordStoreShape, LaterRowsMoveByOneWhateverWasRead)
{
    const TShapeCase &c = GetParam();
    TStoreFixture f(10, 3, 1);
    QList<int> expected = f.Ids();
    if (c.insert) {
        f.Store.InsertRow(c.row);
        expected.insert(c.row, -1);
    } else {
        f.Store.RemoveRow(c.row);
        expected.remove(c.row);
    }
    EXPECT_TRUE(f.Store.Reshaped());
    EXPECT_EQ(f.Ids(), expected);
    // The changed block survives every other block being read and dropped again.
    EXPECT_EQ(f.Ids(), expected);
    if (c.insert) {
        f.Store.SetRow(c.row, {QVariant(100), QVariant(1000)});
        expected[c.row] = 100;
        EXPECT_EQ(f.Ids(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordStoreShape,
    testing::Values(TShapeCase{"insert_first", true, 0}, TShapeCase{"insert_last_of_a_block", true, 2},
                    TShapeCase{"insert_first_of_a_block", true, 3}, TShapeCase{"insert_in_an_unread_block", true, 7},
                    TShapeCase{"append", true, 10}, TShapeCase{"remove_first", false, 0},
                    TShapeCase{"remove_last_of_a_block", false, 5},
                    TShapeCase{"remove_first_of_an_unread_block", false, 6}, TShapeCase{"remove_last", false, 9}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(RecordStoreBlocks, EmptyStoreTakesInsertsAndRemovesBackToEmpty)
{
    TStoreFixture f(0, 3, 1);
    EXPECT_EQ(f.Store.Count(), 0);
    f.Store.InsertRow(0);
    f.Store.InsertRow(1);
    f.Store.SetRow(1, {QVariant(7), QVariant(70)});
    EXPECT_EQ(f.Ids(), (QList<int>{-1, 7}));
    f.Store.RemoveRow(0);
    f.Store.RemoveRow(0);
    EXPECT_EQ(f.Store.Count(), 0);
    f.Store.InsertRow(0);
    EXPECT_EQ(f.Store.Count(), 1);
}

TEST(RecordStoreBlocks, ARowHandedOutKeepsTheValuesItWasReadWith)
{
    TStoreFixture f(10, 3, 1);
    int row = 4;
    f.Store.SetResizeHandler([&](int at, int delta) {
        if (row >= at)
            row += delta;
    });
    const std::vector<QVariant> original = f.Store.Row(row);
    // Another user renumbers every record; the blocks read after that show it, the handed-out row does not change
    // under an edit that is about to compare it with the database, wherever the others' records move it.
    for (int &id : f.Source->Ids)
        id += 1000;
    f.Ids();
    EXPECT_EQ(f.Store.Value(row, 0), original[0]);
    EXPECT_EQ(f.Store.Row(row), original);
}

// Other users insert and delete records in blocks already read, dropped and read again, and in blocks not read yet:
// a block read again holds what the table holds between its neighbours, so no record shows twice or not at all.
TEST(RecordStoreBlocks, OtherUsersChangesShowOnceInKeyOrder)
{
    struct TCase
    {
        const char *Name;
        QList<int> Now;      // the table after the other user's change
        QList<int> Expected; // what a walk shows then
    };
    const QList<int> before{10, 20, 30, 40, 50, 60};
    const TCase cases[] = {
        {"a delete in a block read again", {10, 30, 40, 50, 60}, {10, 30, 40, 50, 60}},
        {"an insert in a block read again", {10, 15, 20, 30, 40, 50, 60}, {10, 15, 20, 30, 40, 50, 60}},
        {"an insert between two blocks", {10, 20, 25, 30, 40, 50, 60}, {10, 20, 25, 30, 40, 50, 60}},
        {"a block emptied", {10, 20, 50, 60}, {10, 20, 50, 60}},
        {"the last records deleted", {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"both at once", {5, 10, 20, 35, 40, 45, 50, 60}, {5, 10, 20, 35, 40, 45, 50, 60}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TStoreFixture f(before, 2, 1);
        int resized = 0;
        f.Store.SetResizeHandler([&](int, int delta) { resized += delta; });
        EXPECT_EQ(f.Ids(), before); // every block read once, and all but the last dropped
        f.Source->Ids = c.Now;
        EXPECT_EQ(f.Ids(), c.Expected);
        EXPECT_EQ(f.Ids(), c.Expected) << "read again";
        EXPECT_EQ(resized, f.Store.Count() - int(before.size()));
    }
}

TEST(RecordStoreBlocks, AnInsertByAnotherUserInAnUnreadBlockAppearsInKeyOrderOnce)
{
    TStoreFixture f(QList<int>{10, 20, 30, 40, 50, 60, 70}, 3, 1);
    f.Source->Ids = {10, 15, 20, 30, 40, 45, 50, 60, 70}; // 15 in the block read at open, 45 in one not read yet
    // The last block reaches to the end of the table, whatever the count said.
    EXPECT_EQ(f.Ids(), (QList<int>{10, 20, 30, 40, 45, 50, 60, 70}));
    // The block read at open, read again, grows by the record inserted in it.
    EXPECT_EQ(f.Ids(), (QList<int>{10, 15, 20, 30, 40, 45, 50, 60, 70}));
}

TEST(RecordStoreBlocks, RecordsDeletedByAnotherUserAreNoLongerShown)
{
    TStoreFixture f(QList<int>{10, 20, 30, 40, 50, 60, 70}, 3, 1);
    f.Source->Ids = {10, 20, 30, 50, 70};
    EXPECT_EQ(f.Ids(), (QList<int>{10, 20, 30, 50, 70}));
    EXPECT_EQ(f.Store.Count(), 5);
}

// Rows inserted here, or given another key here, stay where they were put; reads leave their keys out, so the
// record never shows again at its key's place, and reads by position count past them.
TEST(RecordStoreBlocks, OwnInsertsAndKeyChangesShowOnceWhereTheyWerePut)
{
    QList<int> ids;
    for (int id = 10; id <= 300; id += 10)
        ids.append(id);
    QList<int> expected = ids;
    TStoreFixture f(ids, 3, 1);
    f.Store.InsertRow(0);
    f.Store.SetRow(0, {QVariant(155), QVariant(1550)});
    f.Source->Ids.insert(15, 155); // posted: the source has it at its key's place
    expected.prepend(155);
    EXPECT_EQ(f.Ids(), expected);
    EXPECT_EQ(f.Ids(), expected) << "read again";
    // Jumps read by position from the start: they count past the row inserted here.
    TStoreFixture jump(ids, 3, 1);
    jump.Store.InsertRow(0);
    jump.Store.SetRow(0, {QVariant(155), QVariant(1550)});
    jump.Source->Ids.insert(15, 155);
    for (int row : {29, 20, 16, 15, 30})
        EXPECT_EQ(jump.Store.Value(row, 0).toInt(), expected[row]) << row;

    // A key changed here: the record stays in its row.
    TStoreFixture changed(ids, 3, 1);
    changed.Store.SetRow(0, {QVariant(155), QVariant(1550)});
    changed.Source->Ids.removeFirst();
    changed.Source->Ids.insert(14, 155);
    QList<int> moved = ids;
    moved[0] = 155;
    EXPECT_EQ(changed.Ids(), moved);
    for (int row : {29, 10, 1})
        EXPECT_EQ(changed.Store.Value(row, 0).toInt(), moved[row]) << row;

    // Removing the row inserted here lets its key be read where the source has it again.
    f.Store.RemoveRow(0);
    expected.removeFirst();
    expected.insert(15, 155);
    EXPECT_EQ(f.Ids(), expected);
}

TEST(RecordStoreBlocks, AFailedReadRaisesAndLeavesTheStoreAsItWas)
{
    TStoreFixture f(10, 3, 1);
    f.Source->FailNext = true;
    EXPECT_THROW(f.Store.Value(5, 0), EDatabaseError);
    EXPECT_EQ(f.Store.Count(), 10);
    f.Source->FailNext = false;
    EXPECT_EQ(f.Store.Value(5, 0).toInt(), 6);
    EXPECT_EQ(f.Store.Value(0, 0).toInt(), 1);
}

TEST(RecordStoreBlocks, IndexedRowAnswersAsAScanAcrossBlocks)
{
    TStoreFixture f(10, 3, 1);
    EXPECT_EQ(f.Store.IndexedRow(1, u"80"_s), 7);
    EXPECT_EQ(f.Store.IndexedRow(1, u"81"_s), -1);
    f.Store.RemoveRow(0);
    EXPECT_EQ(f.Store.IndexedRow(1, u"80"_s), 6);
}

} // namespace
