/*
 * Converts between zero-based column indexes and their letter names, and between range texts and
 * TSheetArea. ParseSheetRange splits at the first colon and reads each side with ParseCorner,
 * which yields a zero-based column and, when digits follow, a zero-based row. Both corners must
 * agree on having a row, and a lone corner must have one. SheetRangeText builds the texts back
 * from SheetColumnName.
 */
#include "automation/SheetNotation.h"

#include <QStringView>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int Letters = 26;

// One "A1", "A", "$A$1" of a range text; false when it is none of them or lies outside a sheet.
bool ParseCorner(QStringView text, int &column, std::optional<int> &row)
{
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'$')
        ++i;
    column = 0;
    const qsizetype lettersStart = i;
    // At most three letters are read; a fourth letter stops the loop and then fails the digit
    // check below. Example: "XFD" gives (24*26+6)*26+4 = 16384, which equals MaxSheetColumns and
    // so passes, and then becomes 16383 after the decrement.
    while (i < text.size() && i - lettersStart < 3) {
        const char16_t c = QChar::toUpper(text[i].unicode());
        if (c < u'A' || c > u'Z')
            break;
        column = column * Letters + (c - u'A' + 1);
        ++i;
    }
    if (i == lettersStart || column > MaxSheetColumns)
        return false;
    --column;
    row.reset();
    if (i < text.size() && text[i] == u'$')
        ++i;
    // Text that ends right after the letters names a whole column, unless it ended on a '$', as in
    // "A$".
    if (i == text.size())
        return text.back() != u'$';
    // A row number may not start with 0, so "A0" and "A01" are refused.
    if (text[i] < u'1' || text[i] > u'9')
        return false;
    qint64 number = 0;
    for (; i < text.size(); ++i) {
        // Checking the bound before each multiplication keeps number from overflowing however many
        // digits follow.
        if (text[i] < u'0' || text[i] > u'9' || number > MaxSheetRows)
            return false;
        number = number * 10 + (text[i].unicode() - u'0');
    }
    if (number > MaxSheetRows)
        return false;
    row = static_cast<int>(number - 1);
    return true;
}

} // namespace

QString SheetColumnName(int index)
{
    if (index < 0 || index >= MaxSheetColumns)
        throw std::out_of_range(QStringLiteral("Column %1 is outside a sheet, which has the columns A to XFD.")
                                    .arg(index + 1)
                                    .toStdString());
    // Bijective base 26: A..Z, AA..ZZ, AAA..XFD.
    QString name;
    // Example: index 27 starts n at 28. The decrement gives 27, 27 % 26 = 1 puts 'B' in front, and
    // n becomes 1. Then 0 puts 'A' in front, giving "AB".
    for (int n = index + 1; n > 0; n /= Letters) {
        --n;
        name.prepend(QChar(u'A' + n % Letters));
    }
    return name;
}

QString SheetRangeText(int first, int last, int row)
{
    if (row < 0 || row > MaxSheetRows)
        throw std::out_of_range(QStringLiteral("Row %1 is outside a sheet.").arg(row).toStdString());
    if (row == 0)
        return QStringLiteral("%1:%2").arg(SheetColumnName(first), SheetColumnName(last));
    return QStringLiteral("%1%2:%3%4").arg(SheetColumnName(first)).arg(row).arg(SheetColumnName(last)).arg(row);
}

std::optional<TSheetArea> ParseSheetRange(const QString &text)
{
    const qsizetype colon = text.indexOf(u':');
    const QStringView first = colon < 0 ? QStringView(text) : QStringView(text).left(colon);
    // Without a colon the single corner is read twice, which gives a one-cell area.
    const QStringView second = colon < 0 ? first : QStringView(text).mid(colon + 1);
    int c1 = 0, c2 = 0;
    std::optional<int> r1, r2;
    if (!ParseCorner(first, c1, r1) || !ParseCorner(second, c2, r2) || r1.has_value() != r2.has_value() ||
        (colon < 0 && !r1))
        return std::nullopt;
    TSheetArea area;
    area.Left = std::min(c1, c2);
    area.Right = std::max(c1, c2);
    area.WholeColumns = !r1;
    if (r1) {
        area.Top = std::min(*r1, *r2);
        area.Bottom = std::max(*r1, *r2);
    } else {
        // Whole columns keep Top at 0 from the default and reach down to the last row.
        area.Bottom = MaxSheetRows - 1;
    }
    return area;
}
