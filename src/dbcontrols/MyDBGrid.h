#pragma once

#include "automation/AutoVariant.h"
#include "automation/SheetNotation.h"
#include "dbcontrols/DBGrid.h"

#include <QString>

#include <functional>

class TMyDBGrid;

// Raised by a grid with Sender and Grid both set to the grid itself.
using TMyDBGridEvent = std::function<void(QObject &sender, TMyDBGrid &grid)>;
// Raised for every data cell of an export just before it is written. Excel is the spreadsheet application; Col
// (from 1) and Row (2 for the first record) locate the cell; the cell is written to the range that Range holds
// after the call ("B2:B2"), with the text that Value holds after the call. Changes to Col and Row have no effect.
// Value starts as the field's text; a number's text has no group separators and the user's decimal separator
// ("1234,5" in Italy), so that the sheet reads it as that number in every locale.
using TCellExportEvent =
    std::function<void(QObject &sender, TAutoVariant excel, int &col, int &row, QString &range, QString &value)>;

// A data grid with a small green marker in its top-left corner. With CanExport a plain left click on the marker
// writes the grid's titles and records into a new workbook of the "Excel.Application" automation server; with
// CanCustomize a Ctrl+click on it asks the application to customise the grid (OnCustomizeGrid).
class TMyDBGrid : public TDBGrid
{
    Q_OBJECT
    Q_PROPERTY(bool CanExport READ CanExport WRITE SetCanExport)
    Q_PROPERTY(bool CanCustomize READ CanCustomize WRITE SetCanCustomize)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)

public:
    explicit TMyDBGrid(QWidget *parent = nullptr);

    // The export gesture, the hand cursor and the hint "Crea documento Excel" on the marker; false at first.
    // Either switch turns the marker on; it appears or goes at the grid's next painting, not at once.
    bool CanExport() const { return m_canExport; }
    void SetCanExport(bool value);
    // The Ctrl+click customise gesture on the marker; false at first.
    bool CanCustomize() const { return m_canCustomize; }
    void SetCanCustomize(bool value);
    // Stored with the grid for the application; neither the grid nor its export reads it.
    const QString &Title() const { return m_title; }
    void SetTitle(const QString &value) { m_title = value; }

    // Raised by Ctrl+click on the marker (with CanCustomize), and by Ctrl+Shift with the left and right buttons down
    // on the marker whatever the switches. Unassigned: the gestures do nothing.
    TMyDBGridEvent OnCustomizeGrid;
    // Raised by a plain left click on the marker when CanExport is set and the data set is open. Bound at first to
    // this grid's DataExport.
    TMyDBGridEvent OnDataExport;
    // Raised for every data cell an export writes. Bound at first to this grid's CellExport.
    TCellExportEvent OnCellExport;

    // Writes this grid (whatever sender and grid are) into a new workbook of "Excel.Application": row 1 holds the
    // column titles, centred and framed, each record follows in its own row, and the sheet's column widths and
    // alignments follow the grid's. The data set ends on its first record. It attaches to a running server, or
    // starts one; the workbook is written and opened before the export returns. On any failure the work of the
    // export is dropped (the workbook it added, or the server it started) and the program's error box says why; it
    // never throws. A grid with more columns or records than a sheet holds is refused before anything is written.
    virtual void DataExport(QObject &sender, TMyDBGrid &grid);
    // The default OnCellExport handler: changes nothing.
    virtual void CellExport(QObject &sender, TAutoVariant excel, int &col, int &row, QString &range, QString &value);

    // The sheet's letters of column index (from 0): 0 A, 25 Z, 26 AA, 701 ZZ, 702 AAA, up to 16383 XFD.
    // Throws std::out_of_range for an index outside 0 to 16383.
    static QString ColumnName(int index);
    // The range of columns first to last in row ("A5:C5"), or the whole columns when row is 0 ("B:B").
    // Throws std::out_of_range as ColumnName does.
    static QString CodRange(int first, int last, int row);

    // Columns a sheet holds (A to XFD) and rows (the titles' row included).
    static constexpr int MaxSheetColumns = ::MaxSheetColumns;
    static constexpr int MaxSheetRows = ::MaxSheetRows;

    // Registers TMyDBGrid with the control registry on the page "Custom".
    static void Register();

protected:
    // The grid, then the marker: a green right triangle through (1, 1), (5, 1) and (1, 5) when either switch is set.
    // The first painting also saves the hint the grid had, which moves outside the marker restore.
    void Paint(QPainter &canvas) override;
    // Over the marker with CanExport: the hand cursor and the export hint. Elsewhere: the arrow cursor and the
    // saved hint.
    void MouseMove(const TShiftState &shift, int x, int y) override;
    // The corner gestures. Exceptions of the handlers are shown in the error box and go no further.
    void MouseDown(Qt::MouseButton button, const TShiftState &shift, int x, int y) override;
    // The keyboard's way to the export: the context-menu key and Shift+F10 open a menu offering it under the
    // marker's hint, when CanExport is set and the data set is open.
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool CanExportNow() const;
    void OfferExport(const QPoint &at);
    static bool InHotSquare(int x, int y) { return x >= 1 && x <= 5 && y >= 1 && y <= 5; }
    void Raise(const TMyDBGridEvent &event);
    void WriteSheet(const TAutoVariant &excel, TAutoVariant &workbook);

    bool m_canExport = false;
    bool m_canCustomize = false;
    QString m_title;
    bool m_firstPaint = true;
    bool m_showMarker = false;
    bool m_savedShowHint = false;
    QString m_savedHint;
};
