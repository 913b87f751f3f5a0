#pragma once

#include "automation/ExportDelivery.h"

#include <QLatin1String>
#include <QString>

#include <memory>

class IAutoObject;
class TAutoVariant;
class ILauncher;
class IUserNotice;

// The registered name of the spreadsheet server.
inline constexpr QLatin1String ExcelProgId("Excel.Application");

// What a server instance writes to and reports through; empty members take the system's.
struct TExcelServerOptions
{
    QString Folder;                // the export folder; empty: ExportFolder()
    ILauncher *Launcher = nullptr; // nullptr: a TLauncher
    IUserNotice *Notice = nullptr; // nullptr: userNotice() when the workbook is handed over
};

// A new instance of the "Excel.Application" server: an in-memory workbook application that answers the calls of a
// sheet export.
//
// Application: Visible (get, put boolean), Workbooks (get), ActiveWorkbook (get), ActiveSheet (get),
//   Range(text) (get), Quit (method).
// Workbooks: Add (method; the new workbook becomes the active one, and is returned), Count (get).
// Workbook: ActiveSheet (get), Close([save]) (method; drops the workbook, nothing of it is written).
// Worksheet: Range(text) (get).
// Range, for "A1", "A1:C3" or whole columns "A:C", with optional '$' marks, up to column XFD and row 1048576
//   (ParseSheetRange):
//   Value (put: an integer or boolean as such; a text as a number when SheetNumber() reads it as one in the
//   user's decimal separator, otherwise as text of at most 32767 characters, every character kept as put except
//   those no XML document may hold, which become U+FFFD (XlsxText); empty clears), ColumnWidth (put, in
//   characters, 0 to 255; 0 hides the column), HorizontalAlignment (put: 1 general, 2 left, 3 centre, 4 right,
//   5 fill, 6 justify, 7 centre across the selection, or -4131 left, -4108 centre, -4152 right),
//   Borders(index) (get: 1 left, 2 right, 3 top, 4 bottom of every cell; 7 to 10 the range's outer left, top,
//   bottom and right edges).
// Border: LineStyle (put: 1 continuous, -4142 none, -4115 dashed, -4118 dotted, -4119 double).
// Any other name, argument count or value is refused with EOleException; after Quit every call raises
// EOleSysError (NotRunning).
//
// A sheet written from top to bottom streams to its file and keeps about one row in memory, whatever its length;
// once it is long (TSheetBook), a cell put into a row already written out is refused.
//
// Visible is kept and read back, but changes nothing: a workbook reaches the user through DeliverWorkbooks.
// Releasing the application drops every workbook not delivered, and nothing of it stays on disk.
std::shared_ptr<IAutoObject> NewExcelApplication(const TExcelServerOptions &options = {});

// Writes the workbook object, or every open workbook of an application object, of this server into the export
// folder and opens each in the user's spreadsheet program (TExportDelivery), then closes them in the server. A
// workbook that cannot be written or opened is reported through the notice's error box, naming the file or the
// folder. Objects of any other server, and a server that has quit: nothing.
void DeliverWorkbooks(const TAutoVariant &object);
