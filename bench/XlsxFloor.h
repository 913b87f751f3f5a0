#pragma once

// What the spreadsheet export benchmarks share: stand-ins for the launcher and the error box, the peak memory, and
// the floor they are measured against: the same cells written straight through libxlsxwriter by a program that
// knows its cell types.

#include "automation/Launcher.h"
#include "platform/Notice.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <xlsxwriter.h>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <optional>

// Opens nothing: the benchmarks time the writing only.
class TNoLauncher final : public ILauncher
{
public:
    QString FindProgram(const QString &) override { return {}; }
    bool StartDetached(const QString &, const QStringList &) override { return true; }
    bool OpenWithDesktop(const QString &) override { return true; }
};

// Prints what would go to an error box.
class TPrintedNotice final : public IUserNotice
{
public:
    void Beep() override {}
    void Message(QWidget *, const QString &, const QString &text, Icon) override { Print(text); }
    void Error(QWidget *, const QString &text) override { Print(text); }

private:
    static void Print(const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }
};

inline long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One cell as a program that knows its types writes it: a number, or else the text.
struct TFloorCell
{
    QString Text;
    std::optional<double> Number;
};

// Writes the titles (centred and framed) and rows x titles.size() cells, left-aligned in 12-character columns, in
// libxlsxwriter's constant-memory mode, as the spreadsheet server writes its workbooks.
inline void WriteFloor(const QString &path, const QStringList &titles, int rows,
                       const std::function<TFloorCell(int row, int column)> &cell)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Sheet1");
    lxw_format *title = workbook_add_format(workbook);
    format_set_align(title, LXW_ALIGN_CENTER);
    format_set_border(title, LXW_BORDER_THIN);
    lxw_format *left = workbook_add_format(workbook);
    format_set_align(left, LXW_ALIGN_LEFT);
    const int columns = int(titles.size());
    worksheet_set_column(sheet, 0, static_cast<lxw_col_t>(columns - 1), 12, left);
    for (int i = 0; i < columns; ++i)
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(i), titles[i].toUtf8().constData(), title);
    for (int r = 0; r < rows; ++r) {
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (int i = 0; i < columns; ++i) {
            const TFloorCell value = cell(r, i);
            const auto column = static_cast<lxw_col_t>(i);
            if (value.Number)
                worksheet_write_number(sheet, row, column, *value.Number, left);
            else
                worksheet_write_string(sheet, row, column, value.Text.toUtf8().constData(), left);
        }
    }
    if (const lxw_error error = workbook_close(workbook); error != LXW_NO_ERROR)
        std::fprintf(stderr, "direct write failed: %s\n", lxw_strerror(error));
}
