// A grid over a large generated table (default 1,000,000 x 5; the table "generated" of tocsinet-sampledb), on the
// database the URL names, beside QSqlQueryModel + QTableView on the same table:
//   open and first screen painted      TSqlDataSet + TDBGrid    vs QSqlQueryModel + QTableView
//   memory growth after open, after scrolling to the end and back, after Next over every record
//   Last then First; Locate on the key; a failing case-insensitive prefix Locate on a text column
// Usage: bin/bench_scale URL [rows]   (QT_QPA_PLATFORM=offscreen without a display)
#include "ResidentMemory.h"
#include "data/Connection.h"
#include "data/DataError.h"
#include "data/DataSource.h"
#include "data/SampleDatabase.h"
#include "data/SqlDataSet.h"
#include "dbcontrols/DBGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

double Ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "Usage: bench_scale URL [rows]\n");
        return 2;
    }
    const int rows = args.size() > 2 ? args[2].toInt() : 1000000;
    try {
        TConnection connection(args[1]);
        QElapsedTimer timer;
        timer.start();
        CreateGeneratedTable(connection, rows);
        std::printf("%d rows x 5 columns on %s, generated in %.0f ms\n", rows,
                    qPrintable(connection.Database().driverName()), Ms(timer));

        const long before = ResidentKiB();
        TSqlDataSet dataSet(connection);
        dataSet.SetTableName(u"generated"_s);
        TDataSource source;
        source.SetDataSet(&dataSet);
        TDBGrid grid;
        grid.resize(1000, 700);
        grid.SetDataSource(&source);
        timer.start();
        dataSet.Open();
        grid.show();
        grid.repaint();
        const double ourFirst = Ms(timer);
        const long afterOpen = ResidentKiB() - before;
        // The count follows the first screen; the rest is measured over every row.
        while (dataSet.KnownRecordCount() < rows && timer.elapsed() < 600000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (dataSet.KnownRecordCount() < rows)
                QThread::msleep(1);
        }
        const double counted = Ms(timer);

        timer.start();
        grid.scrollToBottom();
        grid.repaint();
        grid.scrollToTop();
        grid.repaint();
        const double scrolled = Ms(timer);
        const long afterScroll = ResidentKiB() - before;

        // The walk without the grid: a grid following every move repaints per record, which measures the grid.
        grid.SetDataSource(nullptr);
        timer.start();
        qint64 seen = 0;
        TField &name = dataSet.FieldByName(u"name"_s);
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
            seen += name.AsString().size();
        const double walked = Ms(timer);
        const long afterWalk = ResidentKiB() - before;
        grid.SetDataSource(&source);

        timer.start();
        dataSet.Last();
        dataSet.First();
        const double lastFirst = Ms(timer);

        timer.start();
        const bool onKey = dataSet.Locate(u"id"_s, rows / 2 + 1);
        const double keyMs = Ms(timer);
        dataSet.First();
        timer.start();
        const bool prefix =
            dataSet.Locate(u"name"_s, u"cLIENTE X"_s, TLocateOption::loCaseInsensitive | TLocateOption::loPartialKey);
        const double prefixMs = Ms(timer);
        timer.start();
        const bool exact = dataSet.Locate(u"name"_s, u"Cliente X"_s, TLocateOption::loPartialKey);
        const double exactMs = Ms(timer);

        // Measured after ours: the model's whole result, once freed, would otherwise hide our growth.
        double baseFirst = 0;
        {
            QSqlQueryModel model;
            QTableView view;
            view.resize(1000, 700);
            timer.start();
            model.setQuery(QSqlQuery(u"SELECT * FROM generated ORDER BY id"_s, connection.Database()));
            view.setModel(&model);
            view.show();
            view.repaint();
            baseFirst = Ms(timer);
        }

        std::printf("first screen  QSqlQueryModel+QTableView %8.1f ms  TSqlDataSet+TDBGrid %8.1f ms  ratio %.2f "
                    "(target <= 100 ms, <= 1.0)\n",
                    baseFirst, ourFirst, ourFirst / baseFirst);
        std::printf("every row in the grid once the count landed %.1f ms after Open\n", counted);
        std::printf("memory growth open %ld KiB, scrolled to the end and back %ld KiB, every record walked %ld KiB "
                    "(target <= 65536)\n",
                    afterOpen, afterScroll, afterWalk);
        std::printf("scroll end and back %.1f ms, Next over every record %.0f ms (%lld characters read)\n", scrolled,
                    walked, seen);
        std::printf("Last then First %.1f ms (target <= 1000)\n", lastFirst);
        std::printf("Locate on the key %.2f ms %s (target <= 10)\n", keyMs, onKey ? "found" : "NOT FOUND");
        std::printf("failing prefix Locate, letter case ignored %.1f ms, letter case kept %.1f ms %s (target <= 20)\n",
                    prefixMs, exactMs, prefix || exact ? "FOUND?" : "");
    } catch (const EDatabaseError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
        return 1;
    }
    return 0;
}
