// Exports a 100,000-record, 5-column data set through a shown TMyDBGrid to the spreadsheet server, then writes the
// same cells straight through libxlsxwriter, and prints the times, their ratio and the peak memory. The grid is on
// the screen (offscreen unless QT_QPA_PLATFORM says otherwise), as when a user exports it, so that what it draws
// while the export walks the records is counted.
// Usage: bin/grid_export_bench [rows]
#include "automation/AutoRegistry.h"
#include "automation/ExcelServer.h"
#include "automation/Launcher.h"
#include "data/Connection.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "data/SqlDataSet.h"
#include "dbcontrols/MyDBGrid.h"
#include "platform/FormatSettings.h"
#include "platform/Notice.h"

#include "XlsxFloor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Columns = 5;

// A table of customers: a name, a code with leading zeros, a whole number, a decimal and a date. The code is the
// key, as a real table of a million records has one: the data set reads a keyed table on demand, and a table
// without a key whole, which would measure the data set's copy of the table rather than the export.
void Fill(TConnection &connection, int rows)
{
    QSqlQuery query(connection.Database());
    query.exec(QStringLiteral("CREATE TABLE items (name VARCHAR(40), code VARCHAR(8) PRIMARY KEY, qty INTEGER, "
                              "price REAL, day DATE)"));
    connection.Database().transaction();
    query.prepare(QStringLiteral("INSERT INTO items VALUES (?, ?, ?, ?, ?)"));
    for (int r = 0; r < rows; ++r) {
        query.addBindValue(QStringLiteral("Cliente %1").arg(r));
        query.addBindValue(QStringLiteral("%1").arg(r, 6, 10, QLatin1Char('0')));
        query.addBindValue(r * 7);
        query.addBindValue(r / 100.0);
        query.addBindValue(QStringLiteral("2007-06-%1").arg(r % 28 + 1, 2, 10, QLatin1Char('0')));
        query.exec();
    }
    connection.Database().commit();
}

// The same sheet as a program that knows its cell types writes it, from the same field texts.
void Directly(const QString &path, const TDataSet &data)
{
    const QList<TField *> &fields = data.Fields();
    QStringList titles;
    for (int i = 0; i < Columns; ++i)
        titles << fields[i]->DisplayName();
    const QLocale locale;
    WriteFloor(path, titles, data.RecordCount(), [&](int r, int i) -> TFloorCell {
        const QString text = fields[i]->TextAt(r);
        if (i == 2 || i == 3)
            return {{}, locale.toDouble(text)};
        return {text, std::nullopt};
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    QLocale::setDefault(QLocale::c());
    formatSettings().DecimalSeparator = u'.';
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;

    TConnection connection(QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("bench.sqlite")));
    Fill(connection, rows);
    TSqlDataSet data(connection);
    data.SetTableName(QStringLiteral("items"));
    data.Open();
    TDataSource source;
    source.SetDataSet(&data);
    TMyDBGrid grid;
    grid.resize(800, 600);
    grid.SetDataSource(&source);
    grid.show();
    QElapsedTimer shown;
    shown.start();
    while ((!grid.windowHandle() || !grid.windowHandle()->isExposed()) && shown.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    const long loadedPeak = PeakKiB();

    TNoLauncher launcher;
    TPrintedNotice notice;
    setUserNotice(&notice);
    const QString exports = folder.filePath(QStringLiteral("exports"));
    autoRegistry().Register(ExcelProgId, [&] { return NewExcelApplication({exports, &launcher, &notice}); });

    QElapsedTimer timer;
    timer.start();
    grid.DataExport(grid, grid); // the workbook is written before the export returns
    const double gridMs = timer.nsecsElapsed() / 1e6;
    const long gridPeak = PeakKiB(); // the grid runs first, so this is its peak

    timer.restart();
    Directly(folder.filePath(QStringLiteral("direct.xlsx")), data);
    const double directMs = timer.nsecsElapsed() / 1e6;

    std::printf("rows %d x %d columns\n", rows, Columns);
    std::printf("grid   %9.1f ms\ndirect %9.1f ms\nratio  %9.2f (limit 3.00)\n", gridMs, directMs, gridMs / directMs);
    std::printf("peak memory with the data set loaded %.1f MiB; after the grid's export %.1f MiB (limit 250)\n",
                loadedPeak / 1024.0, gridPeak / 1024.0);
    setUserNotice(nullptr);
    return 0;
}
