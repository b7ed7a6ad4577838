/*
 * Checks the text conversions of rtl. StrToFloat and StrToInt parse exactly one number, using the
 * separator passed in, or throw EConvertError. FloatToStrFixed and FloatToStrGeneral write at most
 * fifteen significant digits. CheckedMul and CheckedAdd throw instead of wrapping. Each case table
 * runs under SCOPED_TRACE, so a failure names its text.
 */
#include "rtl/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rtl;

TEST(StrToFloat, AcceptsNumbersWithTheGivenSeparator)
{
    struct Case { const char* text; char sep; long double value; };
    // The parser accepts surrounding blanks, a sign, a missing integer or fraction part, and an
    // exponent written with E or e.
    const Case cases[] = {
        {"1.5", '.', 1.5L},      {"1,5", ',', 1.5L},     {"  -2.25 ", '.', -2.25L},
        {"+3", '.', 3.0L},       {"12.", '.', 12.0L},    {".5", '.', 0.5L},
        {"1E5", '.', 1e5L},      {"1.5e-3", '.', 1.5e-3L}, {"2,5E+2", ',', 250.0L},
        {"0", '.', 0.0L},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToFloat(c.text, c.sep), c.value);
    }
}

TEST(StrToFloat, RejectsTextThatIsNotOneNumber)
{
    // With '.' as the separator, "1,5" and "1,000.5" fail, because the comma is neither the
    // separator nor a thousands mark here.
    const char* bad[] = {"", " ", ".", "1.2.5", "1,5", "abc", "1e", "1 5", "--1", "1.5x", "1,000.5", "e5"};
    for (const char* t : bad) {
        SCOPED_TRACE(t);
        EXPECT_THROW(StrToFloat(t, '.'), EConvertError);
    }
    // The message quotes the rejected text as it was given.
    try {
        StrToFloat("abc", '.');
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
    }
}

TEST(StrToInt, ConvertsAndGuardsThe32BitRange)
{
    EXPECT_EQ(StrToInt("42"), 42);
    EXPECT_EQ(StrToInt(" -7"), -7);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    EXPECT_EQ(StrToInt("-2147483648"), std::numeric_limits<int>::min());
    // 2147483648 is one past the largest int. Trailing blanks and a fraction are refused, even
    // though leading blanks pass.
    for (const char* t : {"2147483648", "99999999999", "", "1.5", "12a", "1 "}) {
        SCOPED_TRACE(t);
        EXPECT_THROW(StrToInt(t), EConvertError);
    }
}

TEST(FloatToStrFixed, RoundsToDecimalsAndFifteenDigits)
{
    struct Case { long double v; int digits; char sep; const char* text; };
    // The fifteen digits count integer and decimal places together. 1234567.123456789 with 8
    // decimals uses 7 + 8 = 15 digits, rounded at the last. 123456789012.3456789 has room for only
    // 3 of its 6 decimals and pads the rest with zeros.
    const Case cases[] = {
        {180.063388104L, 6, '.', "180.063388"},
        {180.063388104L, 3, ',', "180,063"},
        {180.0633885L, 6, '.', "180.063389"},     // halves away from zero
        {-0.000548579909065L, 6, '.', "-0.000549"},
        {0.0001L, 2, '.', "0.00"},                // no "-0.00" for tiny values either
        {-0.0001L, 2, '.', "0.00"},
        {0.0L, 3, '.', "0.000"},
        {5.0L, 0, '.', "5"},
        {0.5L, 0, '.', "1"},
        {0.4L, 0, '.', "0"},
        {9.9996L, 3, '.', "10.000"},
        {1234567.123456789L, 8, '.', "1234567.12345679"}, // 15 significant digits, then zeros
        {123456789012.3456789L, 6, '.', "123456789012.346000"},
        {1e20L, 2, '.', "1E20"},                  // more integer digits than the precision
        {1000000.0L, 3, '.', "1000000.000"},      // never a thousands separator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FloatToStrFixed(c.v, 15, c.digits, c.sep), c.text);
    }
}

TEST(FloatToStrGeneral, WritesTheShortestFormWithThePlatformExponent)
{
    struct Case { long double v; char sep; const char* text; };
    // 1E15 has sixteen digits and so goes to the exponent form, while the fifteen-digit
    // 123456789012345 stays plain. 0.1 + 0.2 shows as 0.3 because the sum is cut to fifteen
    // digits.
    const Case cases[] = {
        {4.0L, '.', "4"},        {0.5L, '.', "0.5"},        {-1.5L, ',', "-1,5"},
        {0.0L, '.', "0"},        {1e-5L, '.', "1E-5"},      {0.0001L, '.', "0.0001"},
        {1.5e20L, '.', "1.5E20"}, {123456789012345.0L, '.', "123456789012345"},
        {1e15L, '.', "1E15"},    {0.1L + 0.2L, '.', "0.3"}, {1.0L / 3.0L, '.', "0.333333333333333"},
        {2.0L / 3.0L, '.', "0.666666666666667"},            {-2.5e-7L, ',', "-2,5E-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FloatToStrGeneral(c.v, 15, c.sep), c.text);
    }
    EXPECT_EQ(FloatToStrGeneral(std::numeric_limits<double>::quiet_NaN(), 15, '.'), "NAN");
    EXPECT_EQ(FloatToStrGeneral(-std::numeric_limits<double>::infinity(), 15, '.'), "-INF");
}

TEST(CheckedArithmetic, RaisesInsteadOfOverflowing)
{
    // 46340 squared is 2147395600, just inside the int range; 46341 squared is 2147488281, which
    // is not.
    EXPECT_EQ(CheckedMul(46340, 46340), 2147395600);
    EXPECT_THROW(CheckedMul(46341, 46341), EConvertError);
    EXPECT_THROW(CheckedAdd(2147483647, 1), EConvertError);
    EXPECT_EQ(CheckedAdd(-5, 3), -2);
}
