#include "dbcontrols/MyDBGrid.h"

#include "automation/AutoError.h"
#include "automation/AutoRegistry.h"
#include "automation/ExcelServer.h"
#include "automation/SheetNotation.h"
#include "controls/ControlRegistry.h"
#include "data/DataError.h"
#include "data/DataSet.h"
#include "data/Field.h"
#include "data/Progress.h"
#include "platform/FormatSettings.h"
#include "platform/Notice.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString ExportHint = u"Crea documento Excel"_s;

// The sheet's horizontal alignment codes, and its line style of a thin continuous border.
constexpr std::int32_t SheetAlignGeneral = 1; // by the cell's content: numbers right
constexpr std::int32_t SheetAlignLeft = 2;
constexpr std::int32_t SheetAlignCentre = 3;
constexpr std::int32_t SheetLineContinuous = 1;
constexpr std::int32_t SheetFirstCellBorder = 1; // Borders(1) to Borders(4): left, right, top, bottom of each cell
constexpr std::int32_t SheetLastCellBorder = 4;
// A sheet keeps 15 significant digits of a number.
constexpr int SheetDigits = 15;

std::int32_t SheetAlignment(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return SheetAlignGeneral;
    if (alignment & Qt::AlignHCenter)
        return SheetAlignCentre;
    return SheetAlignLeft;
}

// A cell's text. A number is written from the field's value, without group separators and with the user's decimal
// separator, which is how the sheet reads numbers: the locale's field text ("1.234" in Italy, "1,234" in the
// United States) would come out as another number or as text. Other values keep their field text.
QString CellText(const TField &field)
{
    const QVariant value = field.Value();
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return field.AsString();
        // Rounded to what the sheet keeps, so that 0.1 + 0.2 is written 0.3, then without an exponent.
        const double kept = QString::number(number, 'g', SheetDigits).toDouble();
        QString text = QString::number(kept, 'f', QLocale::FloatingPointShortest);
        text.replace(u'.', formatSettings().DecimalSeparator);
        return text;
    }
    default:
        return field.AsString();
    }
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
        if (plainClick && CanExportNow())
            Raise(OnDataExport);
        return;
    }
    if (OnCustomizeGrid && ctrl && shift.Keys.testFlag(Qt::ShiftModifier) && left && right)
        Raise(OnCustomizeGrid);
}

bool TMyDBGrid::CanExportNow() const
{
    const TDataSet *dataSet = DataSource() ? DataSource()->DataSet() : nullptr;
    return m_canExport && dataSet && dataSet->Active() && OnDataExport;
}

void TMyDBGrid::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers keys =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool menuKey = (event->key() == Qt::Key_Menu && keys == Qt::NoModifier) ||
                         (event->key() == Qt::Key_F10 && keys == Qt::ShiftModifier);
    if (menuKey && state() != QAbstractItemView::EditingState) {
        event->accept();
        const QRect cell = visualRect(currentIndex());
        OfferExport(viewport()->mapTo(this, cell.isValid() ? cell.center() : QPoint(0, 0)));
        return;
    }
    TDBGrid::keyPressEvent(event);
}

void TMyDBGrid::contextMenuEvent(QContextMenuEvent *event)
{
    // The mouse's right button keeps its meaning on the marker (the customise gesture); only the keyboard's
    // request opens the menu.
    if (event->reason() != QContextMenuEvent::Keyboard) {
        TDBGrid::contextMenuEvent(event);
        return;
    }
    event->accept();
    OfferExport(event->pos());
}

void TMyDBGrid::OfferExport(const QPoint &at)
{
    if (!CanExportNow())
        return;
    QMenu menu(this);
    QAction *exportAction = menu.addAction(ExportHint);
    bool chosen = false;
    connect(exportAction, &QAction::triggered, &menu, [&chosen] { chosen = true; });
    // Opened by a key, the menu starts on its entry, so that Enter chooses it.
    menu.setActiveAction(exportAction);
    menu.exec(mapToGlobal(at), exportAction);
    // The export runs once the menu is gone, and only if it is still possible.
    if (chosen && CanExportNow())
        Raise(OnDataExport);
}

void TMyDBGrid::Raise(const TMyDBGridEvent &event)
{
    // A copy: the handler may assign the event anew while it runs.
    const TMyDBGridEvent handler = event;
    try {
        handler(*this, *this);
    } catch (const EAbort &) {
        // The user cancelled what the handler started: nothing to report.
    } catch (const std::exception &error) {
        userNotice().Error(this, MessageOf(error));
    } catch (...) {
        userNotice().Error(this, tr("The grid's handler failed with an unknown error."));
    }
}

void TMyDBGrid::CellExport(QObject &, TAutoVariant, int &, int &, QString &, QString &) {}

QString TMyDBGrid::ColumnName(int index)
{
    return SheetColumnName(index);
}

QString TMyDBGrid::CodRange(int first, int last, int row)
{
    return SheetRangeText(first, last, row);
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
    int records = 0;
    try {
        records = dataSet->RecordCount(); // a large table may still be counting
    } catch (const EAbort &) {
        return;
    } catch (const EDatabaseError &error) {
        userNotice().Error(this, tr("The export to the spreadsheet failed: %1").arg(error.Message()));
        return;
    }
    if (records > MaxSheetRows - 1) {
        userNotice().Error(this, tr("The grid has %1 records; a sheet holds at most %2 below its titles. Nothing "
                                    "was exported.")
                                     .arg(records)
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
    bool written = false;
    bool cancelled = false;
    const QPointer<TDataSet> exported = DataSource()->DataSet();
    const int recNo = dataSet->RecNo();
    TAutoVariant workbook;
    try {
        WriteSheet(excel, workbook);
        written = true;
    } catch (const EAbort &) {
        cancelled = true;
    } catch (const std::exception &error) {
        reason = MessageOf(error);
    } catch (...) {
        reason = tr("unknown error");
    }
    if (written) {
        // Now, not when the last reference goes: a cell handler may keep the application.
        DeliverWorkbooks(workbook);
        return;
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
    if (cancelled && exported && exported->Active()) {
        // The user is taken back to the record they were on before they started the export.
        try {
            exported->SetRecNo(recNo);
        } catch (const EDatabaseError &) {
        } catch (const EAbort &) {
        }
    }
    // A cancelled export is not an error: its unfinished workbook is gone, and only a failure to close it is told.
    if (cancelled && cleanUp.isEmpty())
        return;
    QString text =
        cancelled ? tr("The export was cancelled.") : tr("The export to the spreadsheet failed: %1").arg(reason);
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
        range(title).Put(u"HorizontalAlignment"_s, SheetAlignCentre);
        range(title).Put(u"Value"_s, Columns()[i].Title().Caption());
        for (std::int32_t k = SheetFirstCellBorder; k <= SheetLastCellBorder; ++k)
            range(title).Get(u"Borders"_s, {k}).Put(u"LineStyle"_s, SheetLineContinuous);
    }

    // Reported per block of rows: the export of a large table can be followed and cancelled.
    constexpr int stepRows = 256;
    TProgress progress(tr("Exporting…"));
    // The grid does not follow the walk record by record; it shows the record the export ends on (or, cancelled,
    // the one the user is taken back to).
    struct TSuspended
    {
        TMyDBGrid &grid;
        explicit TSuspended(TMyDBGrid &g) : grid(g) { grid.SuspendFollowing(); }
        ~TSuspended() { grid.ResumeFollowing(); }
        TSuspended(const TSuspended &) = delete;
        TSuspended &operator=(const TSuspended &) = delete;
    } suspended(*this);
    live().First();
    int row = 1;
    while (!live().Eof()) {
        if ((row - 1) % stepRows == 0)
            progress.Step(row - 1, live().RecordCount());
        ++row;
        if (row > MaxSheetRows)
            throw std::out_of_range(
                tr("The data set grew past the %1 rows of a sheet.").arg(MaxSheetRows).toStdString());
        for (int i = 0; i < FieldCount(); ++i) {
            QString cell = CodRange(i, i, row);
            const QString fieldName = Columns()[i].FieldName();
            QString value = fieldName.isEmpty() ? QString() : CellText(live().FieldByName(fieldName));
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
