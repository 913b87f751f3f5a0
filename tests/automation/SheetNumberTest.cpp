/*
 * Table-driven test of SheetNumber, which turns cell text into a number only when the number would
 * keep what was typed, and otherwise returns nothing so the text stays text. Each row gives the
 * text, the decimal separator in force, and the expected number or Text.
 */
#include "support/TestSupport.h"

#include "automation/SheetNumber.h"

#include <optional>

namespace {

struct TNumberCase
{
    const char *name;
    QString text;
    QChar separator;
    std::optional<double> number;
    friend void PrintTo(const TNumberCase &c, std::ostream *os) { *os << c.name; }
};

class SheetNumberRule : public testing::TestWithParam<TNumberCase>
{
};

TEST_P(SheetNumberRule, KeepsTextThatANumberWouldChange)
{
    const TNumberCase &c = GetParam();
    const std::optional<double> number = SheetNumber(c.text, c.separator);
    // Checked first, so a number where text was expected, or the reverse, fails before an empty
    // optional is dereferenced.
    ASSERT_EQ(number.has_value(), c.number.has_value()) << c.text.toStdString();
    if (number) {
        EXPECT_EQ(*number, *c.number);
    }
}

constexpr QChar Comma = u',';
constexpr QChar Dot = u'.';
// An empty optional that names the rows whose text must stay text.
const std::optional<double> Text;

// Leading zeros, a plus sign, spaces, exponents, grouping and the separator that is not in force
// all stay text. A Unicode minus counts as a minus and -0 becomes 0. Fifteen digits pass, while
// sixteen in the integer part or in the fraction are refused. Non-ASCII digits are refused.
const TNumberCase NumberCases[] = {
    TNumberCase{"whole", u"123"_s, Comma, 123},
    TNumberCase{"zero", u"0"_s, Comma, 0},
    TNumberCase{"negative", u"-42"_s, Comma, -42},
    TNumberCase{"unicode_minus", u"\u221242"_s, Comma, -42},
    TNumberCase{"minus_zero_is_zero", u"-0"_s, Comma, 0},
    TNumberCase{"decimal_comma", u"1,5"_s, Comma, 1.5},
    TNumberCase{"decimal_point", u"1.5"_s, Dot, 1.5},
    TNumberCase{"zero_before_separator", u"0,25"_s, Comma, 0.25},
    TNumberCase{"trailing_zeros_kept_as_number", u"2,50"_s, Comma, 2.5},
    TNumberCase{"point_under_comma_locale", u"1.5"_s, Comma, Text},
    TNumberCase{"comma_under_point_locale", u"1,5"_s, Dot, Text},
    TNumberCase{"group_separator", u"1.234,5"_s, Comma, Text},
    TNumberCase{"leading_zero_code", u"00123"_s, Comma, Text},
    TNumberCase{"leading_zero_before_digit", u"0123"_s, Comma, Text},
    TNumberCase{"negative_leading_zero", u"-01"_s, Comma, Text},
    TNumberCase{"exponent", u"1e5"_s, Dot, Text},
    TNumberCase{"plus_sign", u"+5"_s, Comma, Text},
    TNumberCase{"spaces", u" 5"_s, Comma, Text},
    TNumberCase{"separator_without_fraction", u"5,"_s, Comma, Text},
    TNumberCase{"separator_without_integer", u",5"_s, Comma, Text},
    TNumberCase{"fifteen_digits", u"123456789012345"_s, Comma, 123456789012345.0},
    TNumberCase{"sixteen_digits_lose_precision", u"1234567890123456"_s, Comma, Text},
    TNumberCase{"huge_integer", u"99999999999999999999999"_s, Comma, Text},
    TNumberCase{"small_fraction_within_digits", u"0,000000000000001"_s, Comma, 1e-15},
    TNumberCase{"long_fraction", u"0,1234567890123456"_s, Comma, Text},
    TNumberCase{"arabic_digits", u"\u0661\u0662"_s, Comma, Text},
    TNumberCase{"date", u"15/06/2007"_s, Comma, Text},
    TNumberCase{"empty", QString(), Comma, Text},
    TNumberCase{"minus_alone", u"-"_s, Comma, Text},
    TNumberCase{"word", u"Rossi"_s, Comma, Text},
};

INSTANTIATE_TEST_SUITE_P(Texts, SheetNumberRule, testing::ValuesIn(NumberCases),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
