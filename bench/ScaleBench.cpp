// A grid over a large generated table (default 1,000,000 x 5; the table "generated" of tocsinet-sampledb), on the
// database the URL names, beside QSqlQueryModel + QTableView on the same table:
//   open and first screen painted      TSqlDataSet + TDBGrid    vs QSqlQueryModel + QTableView
//   memory growth after open, after scrolling to the end and back, after Next over every record
//   Last then First; Locate on the key; case-insensitive prefix Locates on a text column with an index for them
//   (failing: ASCII and accented; found: early and late in key order)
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
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QThread>

#include <algorithm>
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
        // The index each engine can search names by with letter case ignored, and the statistics that let the
        // planner see how few records a prefix matches.
        timer.start();
        {
            QSqlQuery index(connection.Database());
            const bool made = connection.IsPostgreSql()
                                  ? index.exec(u"CREATE INDEX IF NOT EXISTS generated_name_lower ON generated "
                                               "(lower(name) text_pattern_ops)"_s) &&
                                        index.exec(u"ANALYZE generated"_s)
                                  : index.exec(u"CREATE INDEX IF NOT EXISTS generated_name_nocase ON generated "
                                               "(name COLLATE NOCASE)"_s) &&
                                        index.exec(u"ANALYZE generated"_s);
            if (!made)
                std::fprintf(stderr, "index on name: %s\n", qPrintable(index.lastError().text()));
        }
        std::printf("index on name, letter case ignored, made in %.0f ms\n", Ms(timer));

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

        // The window shown and exposed, so that the repaints below paint the cells, reading their records.
        QApplication::processEvents();
        timer.start();
        grid.scrollToBottom();
        grid.repaint();
        grid.scrollToTop();
        grid.repaint();
        const double scrolled = Ms(timer);
        const long afterScroll = ResidentKiB() - before;

        // Next with the grid attached: the grid follows every move, which must cost what the screen costs, not
        // what the table holds. Up to 200,000 records, without the event loop, as a program's own loop runs.
        const int followed = std::min(rows, 200000);
        timer.start();
        dataSet.First();
        for (int i = 1; i < followed; ++i)
            dataSet.Next();
        const double followUs = Ms(timer) * 1000.0 / std::max(1, followed);
        grid.repaint();

        // The walk without the grid, the data set's own cost.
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
        const TLocateOptions anyCasePrefix = TLocateOption::loCaseInsensitive | TLocateOption::loPartialKey;
        const bool prefix = dataSet.Locate(u"name"_s, u"cLIENTE X"_s, anyCasePrefix);
        const double prefixMs = Ms(timer);
        timer.start();
        const bool accented = dataSet.Locate(u"name"_s, u"CLIENTÈ"_s, anyCasePrefix);
        const double accentedMs = Ms(timer);
        // A value outside the Basic Multilingual Plane is left to the scan of every block: what every search
        // ignoring letter case cost before the database answered them.
        timer.start();
        const bool scanned = dataSet.Locate(u"name"_s, u"cLIENTE X\U00010400"_s, anyCasePrefix);
        const double scannedMs = Ms(timer);
        dataSet.First();
        timer.start();
        const bool early = dataSet.Locate(u"name"_s, u"cLIENTE 5000"_s, anyCasePrefix);
        const double earlyMs = Ms(timer);
        const int earlyRecNo = dataSet.RecNo();
        dataSet.First();
        timer.start();
        const bool common = dataSet.Locate(u"name"_s, u"c"_s, anyCasePrefix);
        const double commonMs = Ms(timer);
        dataSet.First();
        const QString lateName = u"CLIENTE %1"_s.arg(std::max(rows - 1, 1));
        timer.start();
        const bool late = dataSet.Locate(u"name"_s, lateName, TLocateOption::loCaseInsensitive);
        const double lateMs = Ms(timer);
        const int lateRecNo = dataSet.RecNo();
        dataSet.First();
        timer.start();
        const bool exact = dataSet.Locate(u"name"_s, u"Cliente X"_s, TLocateOption::loPartialKey);
        const double exactMs = Ms(timer);

        // The same searches on a data set just opened: no block but the first read, so a found record's row is
        // counted from the start of the table.
        double freshKeyMs = 0, freshFailMs = 0, freshLateMs = 0;
        int freshLateRecNo = 0;
        {
            TSqlDataSet fresh(connection);
            fresh.SetTableName(u"generated"_s);
            fresh.Open();
            timer.start();
            fresh.Locate(u"id"_s, rows / 2 + 1);
            freshKeyMs = Ms(timer);
            fresh.First();
            timer.start();
            fresh.Locate(u"name"_s, u"cLIENTE X"_s, anyCasePrefix);
            freshFailMs = Ms(timer);
            timer.start();
            fresh.Locate(u"name"_s, lateName, TLocateOption::loCaseInsensitive);
            freshLateMs = Ms(timer);
            freshLateRecNo = fresh.RecNo();
        }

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
        std::printf("Next with the grid attached %.2f us a record over %d records\n", followUs, followed);
        std::printf("Last then First %.1f ms (target <= 1000)\n", lastFirst);
        std::printf("Locate on the key %.2f ms %s (target <= 10)\n", keyMs, onKey ? "found" : "NOT FOUND");
        std::printf("failing prefix Locate, letter case ignored %.1f ms, accented %.1f ms, letter case kept %.1f ms "
                    "%s (target <= 20)\n",
                    prefixMs, accentedMs, exactMs, prefix || accented || exact ? "FOUND?" : "");
        std::printf("prefix Locate ignoring letter case, found: at record %d %.1f ms %s, \"%s\" exactly at record %d "
                    "%.1f ms %s\n",
                    earlyRecNo, earlyMs, early ? "" : "NOT FOUND", qPrintable(lateName), lateRecNo, lateMs,
                    late ? "" : "NOT FOUND");
        std::printf("the same failing prefix Locate scanned (a character outside the BMP) %.0f ms %s\n", scannedMs,
                    scanned ? "FOUND?" : "");
        std::printf("prefix Locate ignoring letter case that every name matches (\"c\") %.1f ms %s\n", commonMs,
                    common ? "" : "NOT FOUND");
        std::printf("just opened: Locate on the key %.2f ms, failing prefix ignoring letter case %.1f ms, \"%s\" at "
                    "record %d %.1f ms\n",
                    freshKeyMs, freshFailMs, qPrintable(lateName), freshLateRecNo, freshLateMs);
    } catch (const EDatabaseError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
        return 1;
    }
    return 0;
}
