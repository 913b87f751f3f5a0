#pragma once

#include <QChar>
#include <QString>

#include <optional>

// The number that a text put into a cell stands for, or nothing when the text must stay text.
//
// A text is a number only when the sheet can show it again exactly as it was written, so that sums work and no
// code, date or identifier is changed: an optional minus sign ('-' or U+2212), digits without a superfluous leading
// zero ("0" and "0,5" are numbers, "00123" and "0123" are text), optionally decimalSeparator followed by digits,
// and at most 15 significant digits, which is what a sheet's numbers keep. Spaces, a plus sign, group separators,
// exponents ("1e5"), the other decimal separator, a separator without digits on both sides and non-ASCII digits
// keep the text as text. "-0" is the number 0.
std::optional<double> SheetNumber(const QString &text, QChar decimalSeparator);
