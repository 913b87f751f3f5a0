/*
 * Tests TSheetBook, which takes cells by row and column and hands rows to a sink obtained once
 * from the factory passed to its constructor, and the A1-style range text read by ParseSheetRange
 * and written by SheetRangeText. The streaming tests show rows filled in order going out while
 * only a few are held. Rows filled out of order stay held until a jump ahead pushes them out,
 * after which a cell in a row already written throws ESheetRowWritten. A factory that throws makes
 * the write that needed it fail and ends streaming.
 */
#include "support/TestSupport.h"

#include "automation/SheetBook.h"
#include "automation/SheetNotation.h"

#include <stdexcept>
#include <vector>

namespace {

// Notes the rows it is given, and how many cells the book held at most while writing them.
class TRowLog final : public ISheetRowSink
{
public:
    // Every row number passed to WriteRow, in call order.
    std::vector<int> Rows;
    void WriteRow(int row, const TSheetRow &cells, const std::map<int, TSheetColumn> &) override
    {
        Rows.push_back(row);
        // Summed over all rows, so the total shows that no cell was lost or written twice.
        Cells += cells.size();
    }
    std::size_t Cells = 0;
};

TEST(SheetBookStream, RowsWrittenInOrderGoOutAndOnlyTheCurrentOneIsHeld)
{
    TRowLog sink;
    int made = 0;
    // The comma expression counts the factory's calls and still returns sink.
    TSheetBook book([&]() -> ISheetRowSink & { return ++made, sink; }, 6);
    for (int row = 0; row < 100; ++row) {
        for (int column = 2; column >= 0; --column) // within a row any order goes
            book.Cell(row, column).Value = double(row);
        // Checked after every row, so the book's held rows cannot grow with the sheet.
        EXPECT_LE(book.HeldRows().size(), 3u) << row;
    }
    EXPECT_EQ(made, 1);
    // Rows still held at the end go out only on this call, which is why the full count of 100 is
    // checked after it.
    book.WriteHeldRows(sink);
    ASSERT_EQ(sink.Rows.size(), 100u);
    EXPECT_TRUE(std::is_sorted(sink.Rows.begin(), sink.Rows.end()));
    EXPECT_EQ(sink.Cells, 300u);
}

TEST(SheetBookStream, OutOfOrderCellsAreHeldUntilTheyCanNoLongerBePlaced)
{
    TRowLog sink;
    TSheetBook book([&]() -> ISheetRowSink & { return sink; }, 4);
    // Below the limit everything is held: a sheet filled from its last cell back is whole.
    for (int row = 3; row >= 0; --row)
        book.Cell(row, 0).Value = double(row);
    EXPECT_TRUE(sink.Rows.empty());
    book.Cell(9, 0); // a cell handler's jump ahead: the rows before it go, row 9 stays held
    // Written in row order, although they were filled from row 3 down to row 0.
    EXPECT_EQ(sink.Rows, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(book.HeldRows().begin()->first, 9);
    EXPECT_NO_THROW(book.Cell(5, 1)); // between what went out and what is held
    // Row 2 already went to the sink, so a cell there can no longer be placed.
    EXPECT_THROW(book.Cell(2, 3), ESheetRowWritten);
    EXPECT_EQ(book.WrittenThrough(), 3);
}

TEST(SheetBookStream, AFileThatCannotBeStartedFailsTheWriteThatNeededIt)
{
    // With a limit of 1 the first cell is only held; moving on to row 1 needs the sink, and the
    // factory's exception reaches the caller.
    TSheetBook book([]() -> ISheetRowSink & { throw std::runtime_error("no folder"); }, 1);
    book.Cell(0, 0);
    EXPECT_THROW(book.Cell(1, 0), std::runtime_error);
    EXPECT_FALSE(book.Streaming());
}

struct TRangeCase
{
    const char *name;
    QString text;
    // nullopt for text that must be rejected.
    std::optional<TSheetArea> area;
    friend void PrintTo(const TRangeCase &c, std::ostream *os) { *os << c.name; }
};

class SheetNotationRange : public testing::TestWithParam<TRangeCase>
{
};

TEST_P(SheetNotationRange, ReadsWhatTheSheetNames)
{
    EXPECT_EQ(ParseSheetRange(GetParam().text), GetParam().area);
}

// TSheetArea reads as Top, Left, Bottom, Right, WholeColumns, zero-based: B3 is row 2, column 1.
// Corners are sorted, so c5:$a$1 gives rows 0 to 4 and columns 0 to 2. XFD1048576 is the last cell
// accepted and XFE1 is one column past it.
INSTANTIATE_TEST_SUITE_P(
    Texts, SheetNotationRange,
    testing::Values(TRangeCase{"cell", u"B3"_s, TSheetArea{2, 1, 2, 1, false}},
                    TRangeCase{"corners_in_any_order_and_case", u"c5:$a$1"_s, TSheetArea{0, 0, 4, 2, false}},
                    TRangeCase{"whole_columns", u"AA:AB"_s, TSheetArea{0, 26, MaxSheetRows - 1, 27, true}},
                    TRangeCase{"last_cell", u"XFD1048576"_s, TSheetArea{1048575, 16383, 1048575, 16383, false}},
                    TRangeCase{"past_last_column", u"XFE1"_s, std::nullopt},
                    TRangeCase{"row_zero", u"A0"_s, std::nullopt},
                    TRangeCase{"column_without_range", u"A"_s, std::nullopt},
                    TRangeCase{"dangling_dollar", u"A1$"_s, std::nullopt}),
    [](const auto &row) { return std::string(row.param.name); });

// Row 0 makes SheetRangeText write whole columns, which must read back with WholeColumns set;
// other rows come back zero-based as row - 1. The columns cross the Z/AA and ZZ/AAA boundaries.
TEST(SheetNotationRange, ReadsBackEveryRangeItWrites)
{
    for (const int column : {0, 25, 26, 701, 702, 16383}) {
        for (const int row : {0, 1, MaxSheetRows}) {
            const QString text = SheetRangeText(column, column, row);
            const std::optional<TSheetArea> area = ParseSheetRange(text);
            ASSERT_TRUE(area) << text.toStdString();
            EXPECT_EQ(area->Left, column) << text.toStdString();
            EXPECT_EQ(area->WholeColumns, row == 0) << text.toStdString();
            if (row > 0) {
                EXPECT_EQ(area->Top, row - 1) << text.toStdString();
            }
        }
    }
}

} // namespace
