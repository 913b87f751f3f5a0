#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

// How a cell's text lies across it; Inherit leaves it to the layer below (cell over column over the default).
enum class TCellAlign : std::int8_t
{
    Inherit = -1,
    General = 0, // numbers right, texts left
    Left = 1,
    Centre = 2,
    Right = 3,
    Fill = 4,
    Justify = 5,
    CentreAcross = 6,
};

// A border line; Inherit leaves it to the layer below.
enum class TLineStyle : std::int8_t
{
    Inherit = -1,
    None = 0,
    Continuous = 1,
    Dashed = 2,
    Dotted = 3,
    Double = 4,
};

enum TBorderSide : std::uint8_t
{
    bsLeft,
    bsRight,
    bsTop,
    bsBottom
};

// What a cell or a column says about its look.
struct TCellFormat
{
    TCellAlign Align = TCellAlign::Inherit;
    std::array<TLineStyle, 4> Border{TLineStyle::Inherit, TLineStyle::Inherit, TLineStyle::Inherit,
                                     TLineStyle::Inherit}; // by TBorderSide

    bool IsPlain() const { return *this == TCellFormat{}; }
    // This format with what it leaves open taken from base.
    TCellFormat Over(const TCellFormat &base) const;
    // A number that differs for every different format, to share one written format among equal ones.
    std::uint32_t Key() const;
    bool operator==(const TCellFormat &) const = default;
};

// Empty, a number, a boolean or a text.
using TCellValue = std::variant<std::monostate, double, bool, QString>;

struct TSheetCell
{
    TCellValue Value;
    TCellFormat Format;
};

struct TSheetColumn
{
    std::optional<int> Width; // characters; 0 hides the column; nothing: the sheet's default
    TCellFormat Format;
};

// The cells of one row by column from 0.
using TSheetRow = std::map<int, TSheetCell>;

// A change to a row that has already been written out.
class ESheetRowWritten : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Takes finished rows of a sheet, top to bottom, each row once.
class ISheetRowSink
{
public:
    virtual ~ISheetRowSink() = default;
    // Writes row (from 0); columns are the column formats the cells lie over. Throws std::runtime_error when
    // the row cannot be written.
    virtual void WriteRow(int row, const TSheetRow &cells, const std::map<int, TSheetColumn> &columns) = 0;
};

// One sheet of a workbook: its columns and its cells, counted from 0.
//
// Cells are held in memory until more than HoldLimit of them are held; from then on, at each new cell, the held
// rows before the cell's row go to the sink that the sink factory makes, so that a sheet written from top to bottom
// keeps only about one row in memory however long it is. Writing or changing a cell in a row that has gone to the sink
// throws ESheetRowWritten; cells in the rows still held may be written in any order. Column formats are kept
// whole; a column format changed after some of its rows went out applies to the column, not to those cells.
class TSheetBook
{
public:
    using TSinkFactory = std::function<ISheetRowSink &()>;

    // factory is called at most once, when the first rows must go out; it may throw, and the write that needed
    // it then fails with that exception.
    explicit TSheetBook(TSinkFactory factory = {}, qsizetype holdLimit = DefaultHoldLimit);

    // The cell at (row, column), made when missing. Throws ESheetRowWritten for a row already written out.
    TSheetCell &Cell(int row, int column);
    // The column, made when missing.
    TSheetColumn &Column(int column) { return m_columns[column]; }
    const std::map<int, TSheetColumn> &Columns() const { return m_columns; }
    // The rows still held, in order.
    const std::map<int, TSheetRow> &HeldRows() const { return m_rows; }
    // The last row that went out to the sink, or -1.
    int WrittenThrough() const { return m_writtenThrough; }
    // True once the sink has been made.
    bool Streaming() const { return m_sink != nullptr; }

    // Hands every held row to sink, in order, and forgets them.
    void WriteHeldRows(ISheetRowSink &sink);

    // About 10 MB of held cells: enough for any out-of-order writes a cell handler makes near the current row.
    static constexpr qsizetype DefaultHoldLimit = 65536;

private:
    void Spill(int current);

    TSinkFactory m_factory;
    qsizetype m_holdLimit;
    ISheetRowSink *m_sink = nullptr;
    std::map<int, TSheetRow> m_rows;
    std::map<int, TSheetColumn> m_columns;
    qsizetype m_held = 0;
    int m_writtenThrough = -1;
};
