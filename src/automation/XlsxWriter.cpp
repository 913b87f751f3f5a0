/*
 * Writes one sheet of a TSheetBook to an .xlsx file through libxlsxwriter. The constructor opens a
 * workbook with a single sheet, in constant-memory mode when streaming. WriteRow, the
 * ISheetRowSink side, turns each cell into a library write with the cell's format layered over its
 * column's. Finish sets the columns, writes the rows the book still holds and closes the file. A
 * library format is made once per distinct key and then reused. Abandon frees the workbook on
 * failure and closes the library's row file itself.
 */
#include "automation/XlsxWriter.h"

#include <QFile>

#include <xlsxwriter.h>

#include <cstdio>
#include <stdexcept>

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsXmlChar(char32_t c)
{
    // These are the characters XML 1.0 allows. Single surrogate code units never pass, since they
    // lie between 0xD800 and 0xDFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// "_xHHHH_" at i: what a reader of the format decodes as one character.
bool IsEscapeAt(const QString &text, qsizetype i)
{
    // Needs seven characters: '_', 'x', four hex digits and '_'. The size test keeps every read
    // inside the string.
    if (i + 7 > text.size() || text[i] != u'_' || text[i + 1] != u'x' || text[i + 6] != u'_')
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        if (!IsHexDigit(text[k]))
            return false;
    }
    return true;
}

std::uint8_t LxwAlign(TCellAlign align)
{
    switch (align) {
    case TCellAlign::Inherit:
    case TCellAlign::General:
        return LXW_ALIGN_NONE;
    case TCellAlign::Left:
        return LXW_ALIGN_LEFT;
    case TCellAlign::Centre:
        return LXW_ALIGN_CENTER;
    case TCellAlign::Right:
        return LXW_ALIGN_RIGHT;
    case TCellAlign::Fill:
        return LXW_ALIGN_FILL;
    case TCellAlign::Justify:
        return LXW_ALIGN_JUSTIFY;
    case TCellAlign::CentreAcross:
        return LXW_ALIGN_CENTER_ACROSS;
    }
    // Reached only for a value that is none of the listed enumerators.
    return LXW_ALIGN_NONE;
}

std::uint8_t LxwBorder(TLineStyle style)
{
    switch (style) {
    case TLineStyle::Inherit:
    case TLineStyle::None:
        return LXW_BORDER_NONE;
    case TLineStyle::Continuous:
        return LXW_BORDER_THIN;
    case TLineStyle::Dashed:
        return LXW_BORDER_DASHED;
    case TLineStyle::Dotted:
        return LXW_BORDER_DOTTED;
    case TLineStyle::Double:
        return LXW_BORDER_DOUBLE;
    }
    return LXW_BORDER_NONE;
}

} // namespace

QByteArray XlsxText(const QString &text)
{
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A well-formed surrogate pair is copied whole, and the loop skips its low half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            safe.append(c).append(text[++i]);
            continue;
        }
        // A lone surrogate, or a control character XML cannot carry, becomes U+FFFD.
        if (c.isSurrogate() || !IsXmlChar(c.unicode())) {
            safe.append(QChar(Replacement));
            continue;
        }
        // "_x005F_" is the format's own escape of '_'; a reader then keeps the rest literally.
        if (IsEscapeAt(text, i))
            safe.append(QStringLiteral("_x005F"));
        safe.append(c);
    }
    return safe.toUtf8();
}

TXlsxWriter::TXlsxWriter(const QString &path, bool streaming) : m_path(path)
{
    lxw_workbook_options options{};
    // Constant memory keeps one row in the library; it is only used when rows come in order, since a sheet with
    // no rows at all leaves the library's temporary file open.
    options.constant_memory = streaming ? LXW_TRUE : LXW_FALSE;
    const QByteArray file = QFile::encodeName(path);
    m_workbook = workbook_new_opt(file.constData(), &options);
    if (!m_workbook)
        throw std::runtime_error("the workbook could not be created");
    m_sheet = workbook_add_worksheet(m_workbook, "Sheet1");
    if (!m_sheet) {
        // The destructor does not run when a constructor throws, so the workbook is freed here
        // before throwing.
        Abandon();
        throw std::runtime_error("the sheet could not be created");
    }
}

TXlsxWriter::~TXlsxWriter()
{
    Abandon();
}

void TXlsxWriter::Abandon()
{
    if (!m_workbook)
        return;
    // In constant-memory mode the sheet holds a row file. It is closed here, and its pointer
    // cleared, before the workbook is freed.
    if (m_sheet && m_sheet->optimize_tmpfile) {
        std::fclose(m_sheet->optimize_tmpfile);
        m_sheet->optimize_tmpfile = nullptr;
    }
    lxw_workbook_free(m_workbook);
    m_workbook = nullptr;
    m_sheet = nullptr;
}

void TXlsxWriter::Check(int error)
{
    // lxw_strerror gives the library's text for the code, which becomes the exception's message.
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(lxw_strerror(static_cast<lxw_error>(error)));
}

lxw_format *TXlsxWriter::Format(const TCellFormat &format)
{
    // A plain format is written as no format at all, which is the library's default.
    if (format.IsPlain())
        return nullptr;
    // Equal formats share a Key, so the reference finds the format made before; a new key adds a
    // null entry that is filled below.
    auto &made = m_formats[format.Key()];
    if (!made) {
        made = workbook_add_format(m_workbook);
        if (!made)
            throw std::runtime_error("out of memory for a cell format");
        // Fields left as Inherit are not set on the library format, so they keep the library's
        // default.
        if (format.Align != TCellAlign::Inherit)
            format_set_align(made, LxwAlign(format.Align));
        const std::pair<TBorderSide, void (*)(lxw_format *, std::uint8_t)> sides[] = {{bsLeft, format_set_left},
                                                                                      {bsRight, format_set_right},
                                                                                      {bsTop, format_set_top},
                                                                                      {bsBottom, format_set_bottom}};
        for (const auto &[side, set] : sides) {
            if (format.Border[side] != TLineStyle::Inherit)
                set(made, LxwBorder(format.Border[side]));
        }
    }
    return made;
}

void TXlsxWriter::WriteRow(int row, const TSheetRow &cells, const std::map<int, TSheetColumn> &columns)
{
    const auto r = static_cast<lxw_row_t>(row);
    for (const auto &[column, cell] : cells) {
        const auto c = static_cast<lxw_col_t>(column);
        const auto under = columns.find(column);
        // A cell in a column with no entry keeps its own format; otherwise its column fills in
        // what the cell leaves open.
        lxw_format *format = Format(under == columns.end() ? cell.Format : cell.Format.Over(under->second.Format));
        if (const auto *number = std::get_if<double>(&cell.Value)) {
            Check(worksheet_write_number(m_sheet, r, c, *number, format));
        } else if (const auto *flag = std::get_if<bool>(&cell.Value)) {
            Check(worksheet_write_boolean(m_sheet, r, c, *flag, format));
        } else if (const auto *text = std::get_if<QString>(&cell.Value)) {
            Check(worksheet_write_string(m_sheet, r, c, XlsxText(*text).constData(), format));
        } else if (format) {
            Check(worksheet_write_blank(m_sheet, r, c, format));
        }
    }
}

void TXlsxWriter::Finish(TSheetBook &book)
{
    try {
        for (const auto &[column, info] : book.Columns()) {
            // A missing width becomes -1 and then the library's default width. A width of 0 also
            // passes the hidden option.
            const int width = info.Width.value_or(-1);
            lxw_row_col_options hidden{};
            hidden.hidden = LXW_TRUE;
            const auto c = static_cast<lxw_col_t>(column);
            Check(worksheet_set_column_opt(m_sheet, c, c, width < 0 ? LXW_DEF_COL_WIDTH : width, Format(info.Format),
                                           width == 0 ? &hidden : nullptr));
        }
        // Every row the book still holds goes through WriteRow here, and the book then holds none.
        book.WriteHeldRows(*this);
    } catch (...) {
        Abandon();
        throw;
    }
    // The library closes its row file only when the sheet holds data.
    if (m_sheet->optimize_tmpfile && m_sheet->dim_rowmin == LXW_ROW_MAX) {
        std::fclose(m_sheet->optimize_tmpfile);
        m_sheet->optimize_tmpfile = nullptr;
    }
    // workbook_close frees the workbook whatever it answers.
    const lxw_error closed = workbook_close(m_workbook);
    // The pointers are cleared at once, so the destructor's Abandon does not free the workbook a
    // second time.
    m_workbook = nullptr;
    m_sheet = nullptr;
    if (closed != LXW_NO_ERROR) {
        // The file at the path is removed before Check throws the library's error.
        QFile::remove(m_path);
        Check(closed);
    }
}
