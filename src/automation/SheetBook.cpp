/*
 * Layers cell formats, and holds a sheet's cells by row until too many are held. Cell counts each
 * new cell. Past the hold limit, and only when a factory was given, Spill makes the sink on first
 * need. It writes out the held rows above the current row and moves the written-through mark,
 * which later Cell calls are checked against. WriteHeldRows hands over whatever is still held at
 * the end.
 */
#include "automation/SheetBook.h"

TCellFormat TCellFormat::Over(const TCellFormat &base) const
{
    TCellFormat result = base;
    if (Align != TCellAlign::Inherit)
        result.Align = Align;
    for (std::size_t i = 0; i < Border.size(); ++i) {
        if (Border[i] != TLineStyle::Inherit)
            result.Border[i] = Border[i];
    }
    return result;
}

std::uint32_t TCellFormat::Key() const
{
    // Each field is raised by one so that Inherit (-1) becomes 0, and four border fields of three
    // bits follow the alignment. Example: Align Left (2) with all four borders None (1) gives
    // ((((2*8+1)*8+1)*8+1)*8+1) = 8777, and an all-Inherit format gives 0.
    std::uint32_t key = static_cast<std::uint8_t>(static_cast<int>(Align) + 1);
    for (TLineStyle side : Border)
        key = key * 8 + static_cast<std::uint8_t>(static_cast<int>(side) + 1);
    return key;
}

TSheetBook::TSheetBook(TSinkFactory factory, qsizetype holdLimit)
    : m_factory(std::move(factory)), m_holdLimit(holdLimit)
{
}

TSheetCell &TSheetBook::Cell(int row, int column)
{
    if (row <= m_writtenThrough)
        throw ESheetRowWritten(QStringLiteral("Row %1 has already been written; a sheet this long is written from "
                                              "top to bottom")
                                   .arg(row + 1)
                                   .toStdString());
    TSheetRow &cells = m_rows[row];
    const auto [at, made] = cells.try_emplace(column);
    // Only a cell that was not there before counts. Without a factory the book never spills and
    // keeps every row.
    if (made && ++m_held > m_holdLimit && m_factory)
        Spill(row);
    return at->second;
}

void TSheetBook::Spill(int current)
{
    if (!m_sink)
        m_sink = &m_factory();
    // The row being written and those after it may still change; the rows before it are taken as finished.
    while (!m_rows.empty() && m_rows.begin()->first < current) {
        auto first = m_rows.begin();
        m_sink->WriteRow(first->first, first->second, m_columns);
        // The mark follows each row written, so Cell refuses that row and every row above it from
        // then on.
        m_writtenThrough = first->first;
        m_held -= qsizetype(first->second.size());
        m_rows.erase(first);
    }
}

void TSheetBook::WriteHeldRows(ISheetRowSink &sink)
{
    for (const auto &[row, cells] : m_rows) {
        sink.WriteRow(row, cells, m_columns);
        m_writtenThrough = row;
    }
    m_rows.clear();
    m_held = 0;
}
