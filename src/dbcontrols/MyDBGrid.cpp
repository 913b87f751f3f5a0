#include "dbcontrols/MyDBGrid.h"

#include "automation/AutoError.h"
#include "automation/AutoRegistry.h"
#include "automation/ExcelServer.h"
#include "controls/ControlRegistry.h"
#include "data/DataError.h"
#include "data/DataSet.h"
#include "data/Field.h"
#include "platform/Notice.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString ExportHint = u"Crea documento Excel"_s;

// The sheet's horizontal alignment codes: 1 lets the sheet align by the cell's content (numbers right), 2 left,
// 3 centre.
std::int32_t SheetAlignment(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return 1;
    if (alignment & Qt::AlignHCenter)
        return 3;
    return 2;
}

QString MessageOf(const std::exception &error)
{
    if (const auto *ole = dynamic_cast<const EOleSysError *>(&error))
        return ole->Message();
    if (const auto *data = dynamic_cast<const EDatabaseError *>(&error))
        return data->Message();
    return QString::fromUtf8(error.what());
}

} // namespace

TMyDBGrid::TMyDBGrid(QWidget *parent) : TDBGrid(parent)
{
    // Through the virtual calls, so that a derived grid's own export is the default one.
    OnDataExport = [this](QObject &sender, TMyDBGrid &grid) { DataExport(sender, grid); };
    OnCellExport = [this](QObject &sender, TAutoVariant excel, int &col, int &row, QString &range, QString &value) {
        CellExport(sender, std::move(excel), col, row, range, value);
    };
}

void TMyDBGrid::SetCanExport(bool value)
{
    m_canExport = value;
    m_showMarker = m_canExport || m_canCustomize;
}

void TMyDBGrid::SetCanCustomize(bool value)
{
    m_canCustomize = value;
    m_showMarker = m_canExport || m_canCustomize;
}

void TMyDBGrid::Paint(QPainter &canvas)
{
    TDBGrid::Paint(canvas);
    if (m_firstPaint) {
        m_savedHint = Hint();
        m_savedShowHint = ShowHint();
        m_firstPaint = false;
    }
    if (m_showMarker) {
        const QColor green(0, 128, 0);
        canvas.setBrush(green);
        canvas.setPen(green);
        const QPoint corner[] = {{1, 1}, {5, 1}, {1, 5}};
        canvas.drawPolygon(corner, 3);
    }
}

void TMyDBGrid::MouseMove(const TShiftState &shift, int x, int y)
{
    TDBGrid::MouseMove(shift, x, y);
    if (m_canExport && InHotSquare(x, y)) {
        SetCursor(Qt::PointingHandCursor);
        SetHint(ExportHint);
        SetShowHint(true);
        return;
    }
    SetCursor(Qt::ArrowCursor);
    if (Hint() != m_savedHint) {
        SetHint(m_savedHint);
        SetShowHint(m_savedShowHint);
    }
}

void TMyDBGrid::MouseDown(Qt::MouseButton button, const TShiftState &shift, int x, int y)
{
    TDBGrid::MouseDown(button, shift, x, y);
    if (!InHotSquare(x, y))
        return;
    const bool left = shift.Buttons.testFlag(Qt::LeftButton);
    const bool right = shift.Buttons.testFlag(Qt::RightButton);
    const bool ctrl = shift.Keys.testFlag(Qt::ControlModifier);
    if (m_showMarker && left && !right) {
        if (ctrl && m_canCustomize && OnCustomizeGrid) {
            Raise(OnCustomizeGrid);
            return;
        }
        const Qt::KeyboardModifiers keys =
            shift.Keys & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool plainClick = keys == Qt::NoModifier && shift.Buttons == Qt::LeftButton && !shift.DoubleClick;
        const TDataSet *dataSet = DataSource() ? DataSource()->DataSet() : nullptr;
        if (m_canExport && plainClick && dataSet && dataSet->Active() && OnDataExport)
            Raise(OnDataExport);
        return;
    }
    if (OnCustomizeGrid && ctrl && shift.Keys.testFlag(Qt::ShiftModifier) && left && right)
        Raise(OnCustomizeGrid);
}

void TMyDBGrid::Raise(const TMyDBGridEvent &event)
{
    // A copy: the handler may assign the event anew while it runs.
    const TMyDBGridEvent handler = event;
    try {
        handler(*this, *this);
    } catch (const std::exception &error) {
        userNotice().Error(this, MessageOf(error));
    } catch (...) {
        userNotice().Error(this, tr("The grid's handler failed with an unknown error."));
    }
}

void TMyDBGrid::CellExport(QObject &, TAutoVariant, int &, int &, QString &, QString &) {}

QString TMyDBGrid::ColumnName(int index)
{
    if (index < 0 || index >= MaxSheetColumns)
        throw std::out_of_range(
            tr("Column %1 is outside a sheet, which has the columns A to XFD.").arg(index + 1).toStdString());
    // Bijective base 26: A..Z, AA..ZZ, AAA..XFD.
    QString name;
    for (int n = index + 1; n > 0; n /= 26) {
        --n;
        name.prepend(QChar(u'A' + n % 26));
    }
    return name;
}

QString TMyDBGrid::CodRange(int first, int last, int row)
{
    if (row < 0)
        throw std::out_of_range(tr("Row %1 is outside a sheet.").arg(row).toStdString());
    if (row == 0)
        return u"%1:%2"_s.arg(ColumnName(first), ColumnName(last));
    return u"%1%2:%3%4"_s.arg(ColumnName(first)).arg(row).arg(ColumnName(last)).arg(row);
}

void TMyDBGrid::DataExport(QObject &, TMyDBGrid &)
{
    const TDataSet *dataSet = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!dataSet || !dataSet->Active()) {
        userNotice().Error(this, tr("Nothing to export: the grid shows no open data set."));
        return;
    }
    // Refused before the spreadsheet is touched, so that no half-written sheet is ever shown.
    if (FieldCount() > MaxSheetColumns) {
        userNotice().Error(this, tr("The grid has %1 columns; a sheet holds at most %2. Nothing was exported.")
                                     .arg(FieldCount())
                                     .arg(MaxSheetColumns));
        return;
    }
    if (dataSet->RecordCount() > MaxSheetRows - 1) {
        userNotice().Error(this, tr("The grid has %1 records; a sheet holds at most %2 below its titles. Nothing "
                                    "was exported.")
                                     .arg(dataSet->RecordCount())
                                     .arg(MaxSheetRows - 1));
        return;
    }

    TAutoVariant excel;
    bool started = false;
    try {
        try {
            excel = GetActiveOleObject(ExcelProgId);
        } catch (const EOleSysError &) {
            excel = CreateOleObject(ExcelProgId);
            started = true;
        }
    } catch (const std::exception &error) {
        userNotice().Error(this, tr("The spreadsheet application could not be started: %1").arg(MessageOf(error)));
        return;
    }

    QString reason;
    TAutoVariant workbook;
    try {
        WriteSheet(excel, workbook);
        return;
    } catch (const std::exception &error) {
        reason = MessageOf(error);
    } catch (...) {
        reason = tr("unknown error");
    }

    // Only what this export made goes: the whole application when it was started for the export, otherwise just
    // the workbook it added, so that the user's own workbooks in a running application stay open.
    QString cleanUp;
    try {
        if (started)
            excel.Call(u"Quit"_s);
        else if (!workbook.IsEmpty())
            workbook.Call(u"Close"_s, {TAutoVariant(false)});
    } catch (const std::exception &error) {
        cleanUp = MessageOf(error);
    } catch (...) {
        cleanUp = tr("unknown error");
    }
    QString text = tr("The export to the spreadsheet failed: %1").arg(reason);
    if (!cleanUp.isEmpty())
        text += u'\r' + tr("The unfinished workbook could not be closed: %1").arg(cleanUp);
    userNotice().Error(this, text);
}

void TMyDBGrid::WriteSheet(const TAutoVariant &excel, TAutoVariant &workbook)
{
    // A handler may close or destroy the data set in the middle of the export.
    const QPointer<TDataSet> dataSet = DataSource() ? DataSource()->DataSet() : nullptr;
    const auto live = [&dataSet]() -> TDataSet & {
        if (!dataSet)
            throw EDatabaseError(tr("The grid's data set was removed during the export."));
        return *dataSet;
    };
    const auto range = [&excel](const QString &text) { return excel.Get(u"Range"_s, {text}); };

    excel.Put(u"Visible"_s, true);
    const TAutoVariant workbooks = excel.Get(u"Workbooks"_s);
    workbooks.Call(u"Add"_s);
    workbook = excel.Get(u"ActiveWorkbook"_s);
    workbook.Get(u"ActiveSheet"_s);
    // A font without a width for "0" would otherwise divide by zero.
    const int zeroWidth = std::max(1, TextWidth(u"0"_s));

    for (int i = 0; i < FieldCount(); ++i) {
        const QString whole = CodRange(i, i, 0);
        const QString title = CodRange(i, i, 1);
        range(whole).Put(u"ColumnWidth"_s, std::int32_t(Columns()[i].Width() / zeroWidth));
        range(whole).Put(u"HorizontalAlignment"_s, SheetAlignment(Columns()[i].Alignment()));
        range(title).Put(u"HorizontalAlignment"_s, std::int32_t(3));
        range(title).Put(u"Value"_s, Columns()[i].Title().Caption());
        for (std::int32_t k = 1; k <= 4; ++k)
            range(title).Get(u"Borders"_s, {k}).Put(u"LineStyle"_s, std::int32_t(1));
    }

    live().First();
    int row = 1;
    while (!live().Eof()) {
        ++row;
        if (row > MaxSheetRows)
            throw std::out_of_range(
                tr("The data set grew past the %1 rows of a sheet.").arg(MaxSheetRows).toStdString());
        for (int i = 0; i < FieldCount(); ++i) {
            QString cell = CodRange(i, i, row);
            const QString fieldName = Columns()[i].FieldName();
            QString value = fieldName.isEmpty() ? QString() : live().FieldByName(fieldName).AsString();
            int col = i + 1;
            int sheetRow = row;
            if (OnCellExport) {
                const TCellExportEvent handler = OnCellExport;
                handler(*this, excel, col, sheetRow, cell, value);
            }
            range(cell).Put(u"Value"_s, value);
        }
        live().Next();
    }
    live().First();
}

void TMyDBGrid::Register()
{
    RegisterControl({u"TMyDBGrid"_s, u"dbcontrols/MyDBGrid.h"_s,
                     u"A data grid whose corner marker exports it to a spreadsheet or asks to customise it"_s, u"grd"_s,
                     [](QWidget *parent) { return new TMyDBGrid(parent); }});
}
