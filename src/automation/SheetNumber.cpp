#include "automation/SheetNumber.h"

#include <QByteArray>

namespace {

constexpr int SignificantDigits = 15;

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

std::optional<double> SheetNumber(const QString &text, QChar decimalSeparator)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == QChar(0x2212))) {
        negative = true;
        ++i;
    }
    const qsizetype intStart = i;
    while (i < n && IsAsciiDigit(text[i]))
        ++i;
    const qsizetype intDigits = i - intStart;
    // An integer part of more than one digit may not begin with 0: "0123" stays text, while "0"
    // and "0,5" pass.
    if (intDigits == 0 || (intDigits > 1 && text[intStart] == u'0'))
        return std::nullopt;
    qsizetype fracDigits = 0;
    if (i < n && text[i] == decimalSeparator) {
        const qsizetype fracStart = ++i;
        while (i < n && IsAsciiDigit(text[i]))
            ++i;
        fracDigits = i - fracStart;
        if (fracDigits == 0)
            return std::nullopt;
    }
    // Anything left over, such as a space, a '+', an exponent or a second separator, keeps the
    // text as text.
    if (i != n)
        return std::nullopt;

    // Significant digits: from the first non-zero digit, trailing zeros of the fraction excepted.
    QByteArray ascii;
    ascii.reserve(n + 1);
    // Copying starts at intStart, which leaves out the sign; the sign is applied at the end.
    for (qsizetype k = intStart; k < n; ++k)
        ascii.append(text[k] == decimalSeparator ? '.' : static_cast<char>(text[k].unicode()));
    qsizetype first = 0;
    while (first < ascii.size() && (ascii[first] == '0' || ascii[first] == '.'))
        ++first;
    if (first == ascii.size())
        return 0.0; // all zeros, "-0" included
    qsizetype last = ascii.size() - 1;
    // Trailing zeros count only in the integer part. With ',' as the separator, "1200" has four
    // significant digits and "1,200" has two.
    if (fracDigits > 0) {
        while (ascii[last] == '0')
            --last;
    }
    qsizetype significant = 0;
    for (qsizetype k = first; k <= last; ++k) {
        if (ascii[k] != '.')
            ++significant;
    }
    // Example: "0,000123" skips its leading zeros and the point, which leaves three significant
    // digits, so it is a number.
    if (significant > SignificantDigits)
        return std::nullopt;
    const double value = ascii.toDouble(); // C rules whatever the process locale
    return negative ? -value : value;
}
