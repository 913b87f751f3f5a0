#pragma once

#include <QString>

#include <optional>

// A sheet's size: columns A to XFD, rows 1 to 1048576.
inline constexpr int MaxSheetColumns = 16384;
inline constexpr int MaxSheetRows = 1048576;

// A rectangle of cells, or of whole columns, counted from 0.
struct TSheetArea
{
    int Top = 0, Left = 0, Bottom = 0, Right = 0;
    bool WholeColumns = false; // Top is 0 and Bottom the last row

    qint64 CellCount() const { return (qint64(Bottom) - Top + 1) * (qint64(Right) - Left + 1); }
    bool operator==(const TSheetArea &) const = default;
};

// The letters of column index (from 0): 0 A, 25 Z, 26 AA, 701 ZZ, 702 AAA, up to 16383 XFD.
// Throws std::out_of_range for an index outside 0 to 16383.
QString SheetColumnName(int index);
// The range of columns first to last in row, a sheet row number from 1 ("A5:C5"), or the whole columns when row is
// 0 ("B:B"). Throws std::out_of_range for a column outside the sheet or a negative row.
QString SheetRangeText(int first, int last, int row);
// Reads "A1", "A1:C3" or whole columns "A:C", with optional '$' marks and letters of any case; the corners may come
// in any order. Nothing when the text is none of these or reaches outside the sheet.
std::optional<TSheetArea> ParseSheetRange(const QString &text);
