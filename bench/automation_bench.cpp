// Writes 100,000 records of 5 columns through the automation layer and its spreadsheet server, then the same cells
// straight through libxlsxwriter, and prints the times, their ratio and the peak memory.
// Usage: bin/automation_bench [rows]
#include "automation/AutoVariant.h"
#include "automation/ExcelServer.h"
#include "automation/Launcher.h"
#include "platform/FormatSettings.h"
#include "platform/Notice.h"

#include "XlsxFloor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Columns = 5;

// The texts of one record as a grid's fields give them: a name, a code, a whole number, a decimal and a date.
QString CellText(int row, int column)
{
    switch (column) {
    case 0:
        return QStringLiteral("Cliente %1").arg(row);
    case 1:
        return QStringLiteral("%1").arg(row % 100000, 6, 10, QLatin1Char('0'));
    case 2:
        return QString::number(row * 7);
    case 3:
        return QStringLiteral("%1,%2").arg(row / 100).arg(row % 100, 2, 10, QLatin1Char('0'));
    default:
        return QStringLiteral("%1/06/2007").arg(row % 28 + 1, 2, 10, QLatin1Char('0'));
    }
}

QString Letter(int column)
{
    return QString(QChar(u'A' + column));
}

// The calls of a grid export: the header's twenty calls per column, then a get Range and a put Value per cell.
void ThroughTheLayer(const QString &folder, int rows)
{
    TNoLauncher launcher;
    TPrintedNotice notice;
    const TAutoVariant app(NewExcelApplication({folder, &launcher, &notice}));
    app.Put(QStringLiteral("Visible"), true);
    app.Get(QStringLiteral("Workbooks")).Call(QStringLiteral("Add"));
    app.Get(QStringLiteral("ActiveWorkbook")).Get(QStringLiteral("ActiveSheet"));
    const QString range = QStringLiteral("Range"), value = QStringLiteral("Value");
    for (int i = 0; i < Columns; ++i) {
        const QString whole = Letter(i) + u':' + Letter(i), title = Letter(i) + QStringLiteral("1:") + Letter(i) + u'1';
        app.Get(range, {whole}).Put(QStringLiteral("ColumnWidth"), std::int32_t(12));
        app.Get(range, {whole}).Put(QStringLiteral("HorizontalAlignment"), std::int32_t(2));
        app.Get(range, {title}).Put(QStringLiteral("HorizontalAlignment"), std::int32_t(3));
        app.Get(range, {title}).Put(value, QStringLiteral("Column %1").arg(i));
        for (std::int32_t k = 1; k <= 4; ++k)
            app.Get(range, {title})
                .Get(QStringLiteral("Borders"), {k})
                .Put(QStringLiteral("LineStyle"), std::int32_t(1));
    }
    for (int r = 0; r < rows; ++r) {
        const QString row = QString::number(r + 2);
        for (int i = 0; i < Columns; ++i) {
            const QString cell = Letter(i) + row;
            app.Get(range, {cell + u':' + cell}).Put(value, CellText(r, i));
        }
    }
    DeliverWorkbooks(app);
}

// The same sheet as a program that knows its cell types writes it.
void Directly(const QString &path, int rows)
{
    QStringList titles;
    for (int i = 0; i < Columns; ++i)
        titles << QStringLiteral("Column %1").arg(i);
    WriteFloor(path, titles, rows, [](int r, int i) -> TFloorCell {
        if (i == 2)
            return {{}, r * 7.0};
        if (i == 3)
            return {{}, r / 100.0};
        return {CellText(r, i), std::nullopt};
    });
}

} // namespace

int main(int argc, char **argv)
{
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    formatSettings().DecimalSeparator = u',';
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;

    QElapsedTimer timer;
    timer.start();
    ThroughTheLayer(folder.path(), rows);
    const double layerMs = timer.nsecsElapsed() / 1e6;
    const long layerPeak = PeakKiB(); // the layer runs first, so this is its peak

    timer.restart();
    Directly(folder.filePath(QStringLiteral("direct.xlsx")), rows);
    const double directMs = timer.nsecsElapsed() / 1e6;

    std::printf("rows %d x %d columns\n", rows, Columns);
    std::printf("layer  %9.1f ms\ndirect %9.1f ms\nratio  %9.2f (limit 3.00)\n", layerMs, directMs, layerMs / directMs);
    std::printf("peak memory after the layer %.1f MiB (limit 250)\n", layerPeak / 1024.0);
    return 0;
}
