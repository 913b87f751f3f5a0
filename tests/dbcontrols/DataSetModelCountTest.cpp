/*
 * Checks, for each engine, that a grid over a data set read in blocks shows the first block as
 * soon as it opens. The remaining rows then arrive in a single insertion once the event loop
 * delivers the full count.
 */
#include "support/TestSupport.h"

#include "support/DataFixture.h"

#include "data/DataSource.h"
#include "dbcontrols/DBGrid.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

namespace {

class DataSetModelCount : public testing::TestWithParam<TTestEngine>, public DataFixture
{
public:
    DataSetModelCount() : DataFixture(GetParam())
    {
        Exec(u"CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(20))"_s);
        // A recursive query inserts ids 1 to 40 named n1 to n40.
        Exec(u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 40) "
             "INSERT INTO items SELECT x, 'n' || x FROM n"_s);
    }
};

TEST_P(DataSetModelCount, TheGridShowsTheFirstRecordsAtOnceAndGetsEveryRowWhenTheCountLands)
{
    TSqlDataSet items(*Connection);
    items.SetTableName(u"items"_s);
    // With 40 rows, more than the whole-read limit of 10, Open reads only the first block of 5, as
    // the checks below expect.
    items.SetBlockRows(5);
    items.SetWholeReadLimit(10);
    TDataSource source(&items);
    TDBGrid grid;
    grid.resize(300, 200);
    grid.SetDataSource(&source);
    QAbstractItemModel *model = grid.model();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);

    items.Open();
    EXPECT_EQ(model->rowCount(), 5) << "the rows read so far, without waiting for the count";
    EXPECT_EQ(model->data(model->index(4, 1)).toString(), u"n5"_s);

    QElapsedTimer timer;
    timer.start();
    // Polls for up to 5 seconds and runs events in between, since the full count reaches the model
    // through the event loop.
    while (model->rowCount() != 40 && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    ASSERT_EQ(model->rowCount(), 40);
    // A single rowsInserted covering rows 5 to 39 means the 35 missing rows come in one step
    // rather than block by block.
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 5);
    EXPECT_EQ(inserted[0][2].toInt(), 39);
    EXPECT_EQ(model->data(model->index(39, 1)).toString(), u"n40"_s);
}

INSTANTIATE_TEST_SUITE_P(Engines, DataSetModelCount, TOCSINET_ENGINES, EngineParamName);

} // namespace
