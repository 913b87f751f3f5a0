// Data set against Qt's own tools on a 100,000-row, 5-column SQLite table, as ratios measured in one run:
//   open and fetch all rows          TSqlDataSet::Open and Next over every record (read a block at a time), and
//                                    the same read whole at Open (BlockRows 0)
//                                                               vs QSqlQueryModel + fetchMore until done
//                                    (the median of the ratios of 15 pairs, the sides taking turns to go first)
//   open alone (the first screen)    TSqlDataSet::Open          vs QSqlQueryModel::setQuery
//   failing partial, case-insensitive search over all rows
//                                    TDataSet::Locate           vs QAbstractItemModel::match (MatchStartsWith)
//   memory growth of the open data   RSS after open - before    (each side measured in a fresh child process)
// Usage: bin/bench_dataset [rows]
#include "ResidentMemory.h"
#include "data/Connection.h"
#include "data/SqlDataSet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

void CreateTable(const QString &url, int rows)
{
    TConnection connection(url);
    QSqlDatabase db = connection.Database();
    QSqlQuery query(db);
    query.exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(40), city VARCHAR(40), amount REAL, "
               "note TEXT)"_s);
    db.transaction();
    query.prepare(u"INSERT INTO t (name, city, amount, note) VALUES (?, ?, ?, ?)"_s);
    for (int i = 0; i < rows; ++i) {
        query.addBindValue(u"Cliente %1 D'Angelo"_s.arg(i));
        query.addBindValue(u"Città %1"_s.arg(i % 500));
        query.addBindValue(i * 1.25);
        query.addBindValue(u"nota numero %1"_s.arg(i));
        query.exec();
    }
    db.commit();
}

// The fastest run: on a shared machine the others only add time that other programs took.
double BestMs(const std::vector<double> &runs)
{
    return *std::min_element(runs.begin(), runs.end());
}

// The middle run (the mean of the two middle ones for an even count).
double Median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    const std::size_t n = runs.size();
    return n % 2 == 1 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
}

// One side's memory growth, measured in this (child) process; prints KiB.
int MeasureMemory(const QString &url, const QString &side)
{
    TConnection connection(url);
    const long before = ResidentKiB();
    if (side == u"baseline") {
        QSqlQueryModel model;
        model.setQuery(QSqlQuery(u"SELECT * FROM t"_s, connection.Database()));
        while (model.canFetchMore())
            model.fetchMore();
        std::printf("%ld\n", ResidentKiB() - before);
    } else {
        TSqlDataSet dataSet(connection);
        dataSet.SetTableName(u"t"_s);
        dataSet.Open();
        // Every record walked: the memory kept is the blocks cached, whatever the table's size.
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
            dataSet.FieldByName(u"name"_s).AsString();
        std::printf("%ld\n", ResidentKiB() - before);
    }
    return 0;
}

long ChildMemory(const QString &url, const QString &side)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {u"--memory"_s, side, url});
    child.waitForFinished(300000);
    return child.readAllStandardOutput().trimmed().toLong();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == u"--memory")
        return MeasureMemory(args[3], args[2]);

    const int rows = args.size() > 1 ? args[1].toInt() : 100000;
    QTemporaryDir dir;
    const QString url = u"sqlite:"_s + dir.filePath(u"bench.sqlite"_s);
    CreateTable(url, rows);
    TConnection connection(url);

    std::vector<double> baseOpen, ourOpen, wholeOpen, baseFirst, ourFirst, baseMatch, ourLocate;
    QSqlQueryModel model;
    TSqlDataSet dataSet(connection);
    dataSet.SetTableName(u"t"_s);
    TSqlDataSet whole(connection);
    whole.SetTableName(u"t"_s);
    whole.SetBlockRows(0);
    // The two sides alternate which goes first, and each run's pair is compared on its own: on a shared machine a
    // pair sees the same load, and the median of the pairs' ratios is what one run of this program can trust.
    std::vector<double> openRatios;
    const auto runBaseline = [&] {
        QElapsedTimer timer;
        model.clear();
        timer.start();
        model.setQuery(QSqlQuery(u"SELECT * FROM t"_s, connection.Database()));
        baseFirst.push_back(timer.nsecsElapsed() / 1e6);
        while (model.canFetchMore())
            model.fetchMore();
        baseOpen.push_back(timer.nsecsElapsed() / 1e6);
    };
    const auto runOurs = [&] {
        QElapsedTimer timer;
        dataSet.Close();
        timer.start();
        dataSet.Open();
        ourFirst.push_back(timer.nsecsElapsed() / 1e6);
        qint64 seen = 0;
        TField &name = dataSet.FieldByName(u"name"_s);
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
            seen += name.AsString().size();
        ourOpen.push_back(timer.nsecsElapsed() / 1e6);
        return seen > 0;
    };
    for (int run = 0; run < 15; ++run) {
        if (run % 2 == 0) {
            runBaseline();
            if (!runOurs())
                return 1;
        } else {
            if (!runOurs())
                return 1;
            runBaseline();
        }
        openRatios.push_back(ourOpen.back() / baseOpen.back());

        QElapsedTimer timer;
        whole.Close();
        timer.start();
        whole.Open();
        wholeOpen.push_back(timer.nsecsElapsed() / 1e6);
    }
    if (model.rowCount() != rows || dataSet.RecordCount() != rows) {
        std::fprintf(stderr, "row counts differ: %d, %d\n", model.rowCount(), dataSet.RecordCount());
        return 1;
    }

    const QString missing = u"cLIENTE X"_s; // every name starts "Cliente <n>": a long common prefix, no match
    for (int run = 0; run < 21; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QModelIndexList found = model.match(model.index(0, 1), Qt::DisplayRole, missing, 1, Qt::MatchStartsWith);
        baseMatch.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        const bool located =
            dataSet.Locate(u"name"_s, missing, TLocateOption::loCaseInsensitive | TLocateOption::loPartialKey);
        ourLocate.push_back(timer.nsecsElapsed() / 1e6);
        if (!found.isEmpty() || located) {
            std::fprintf(stderr, "the search should fail\n");
            return 1;
        }
    }

    const long baseMemory = ChildMemory(url, u"baseline"_s);
    const long ourMemory = ChildMemory(url, u"dataset"_s);

    const double openRatio = Median(openRatios);
    const double locateRatio = BestMs(ourLocate) / BestMs(baseMatch);
    const double memoryRatio = baseMemory > 0 ? double(ourMemory) / double(baseMemory) : 0.0;
    std::printf("%d rows x 5 columns, medians of 15 alternating runs (open), best of 21 runs (search)\n", rows);
    std::printf("open+fetch   QSqlQueryModel %8.2f ms  TSqlDataSet %8.2f ms  ratio %.2f, the pairs' ratios "
                "%.2f to %.2f (target <= 1.0)\n",
                Median(baseOpen), Median(ourOpen), openRatio, *std::min_element(openRatios.begin(), openRatios.end()),
                *std::max_element(openRatios.begin(), openRatios.end()));
    std::printf("  read whole at Open        %8.2f ms  ratio %.2f\n", Median(wholeOpen),
                Median(wholeOpen) / Median(baseOpen));
    std::printf("open alone   QSqlQueryModel %8.2f ms  TSqlDataSet %8.2f ms  ratio %.2f\n", Median(baseFirst),
                Median(ourFirst), Median(ourFirst) / Median(baseFirst));
    std::printf("failing find match()        %8.2f ms  Locate()    %8.2f ms  ratio %.3f (target <= 1.0, < 10 ms)\n",
                BestMs(baseMatch), BestMs(ourLocate), locateRatio);
    std::printf("memory       QSqlQueryModel %8ld KiB TSqlDataSet %8ld KiB ratio %.2f (target <= 1.2)\n", baseMemory,
                ourMemory, memoryRatio);
    const bool met = openRatio <= 1.0 && locateRatio <= 1.0 && BestMs(ourLocate) < 10.0 && memoryRatio <= 1.2;
    std::printf("%s\n", met ? "all targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}
