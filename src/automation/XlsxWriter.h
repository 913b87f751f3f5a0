#pragma once

#include "automation/SheetBook.h"

#include <QByteArray>
#include <QString>

#include <map>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// A text as it must reach the file to be read back exactly as it was: UTF-8 that is valid XML 1.0 (NUL, U+FFFE,
// U+FFFF and lone surrogates, which no XML document may hold, become U+FFFD), with every literal "_xHHHH_" guarded
// so that a reader does not take it for the format's escape of a character.
QByteArray XlsxText(const QString &text);

// Writes one sheet, "Sheet1", into an .xlsx file at a path that must not exist yet or that the caller owns.
//
// Made for a book that streams, it writes rows as they come (the library's constant-memory mode) and needs them
// top to bottom; Finish adds the columns and the rows still held. Nothing opened outlives the writer: a writer
// destroyed before Finish closes what it opened and removes its file.
class TXlsxWriter final : public ISheetRowSink
{
public:
    // streaming: rows will come through WriteRow before Finish. Throws std::runtime_error when the file cannot
    // be made.
    TXlsxWriter(const QString &path, bool streaming);
    ~TXlsxWriter() override;
    TXlsxWriter(const TXlsxWriter &) = delete;
    TXlsxWriter &operator=(const TXlsxWriter &) = delete;

    void WriteRow(int row, const TSheetRow &cells, const std::map<int, TSheetColumn> &columns) override;
    // Writes book's columns and held rows and closes the file. Throws std::runtime_error, and removes the file,
    // when anything cannot be written.
    void Finish(TSheetBook &book);

private:
    lxw_format *Format(const TCellFormat &format);
    void Check(int error);
    void Abandon();

    QString m_path;
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    std::map<std::uint32_t, lxw_format *> m_formats;
};
