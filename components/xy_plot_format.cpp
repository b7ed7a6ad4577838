/*
 * Turns plot numbers into text in general, exponent, fixed, number or currency format, built on
 * the runtime library's general and fixed conversions. Helpers rework that output by padding
 * exponent digits, rebuilding scientific notation from general digits and inserting the locale's
 * group separator. Precision is clamped to 1..18.
 */
#include "components/xy_plot_format.h"

#include "rtl/convert.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Pads the exponent of a general-format text ("1.5E20", "1E-5") to `minDigits`.
std::string PadExponent(std::string text, int minDigits, bool forceSign)
{
    size_t e = text.find('E');
    if (e == std::string::npos)
        return text;
    size_t p = e + 1;
    std::string sign;
    if (p < text.size() && (text[p] == '-' || text[p] == '+'))
        sign = text[p++];
    else if (forceSign)
        sign = "+";
    std::string digits = text.substr(p);
    // E.g. "1E-5" with minDigits 3: sign "-", digits "5" become "005", giving "1E-005"; with
    // forceSign, "1.5E20" at minDigits 2 becomes "1.5E+20".
    while (static_cast<int>(digits.size()) < minDigits)
        digits.insert(digits.begin(), '0');
    return text.substr(0, e + 1) + sign + digits;
}

// Scientific notation with exactly `precision` significant digits. The
// digits come from the general format, which rounds halves away from zero as
// the other formats do.
std::string FormatExponent(double value, int precision, int minExpDigits)
{
    if (!std::isfinite(value))
        return rtl::FloatToStrGeneral(value);
    precision = std::clamp(precision, 1, 18);
    // Using the magnitude keeps the sign out of the parsing, and '.' lets the split below find the
    // point.
    const std::string g = rtl::FloatToStrGeneral(std::fabs(value), precision, '.');
    std::string digits;
    int exp10 = 0;
    const size_t e = g.find('E');
    const std::string mantissa = g.substr(0, e);
    const size_t dot = mantissa.find('.');
    const std::string intPart = mantissa.substr(0, dot);
    const std::string fracPart = dot == std::string::npos ? std::string() : mantissa.substr(dot + 1);
    if (e != std::string::npos) {
        digits = intPart + fracPart;
        exp10 = std::atoi(g.c_str() + e + 1);
    } else if (intPart != "0") {
        digits = intPart + fracPart;
        exp10 = static_cast<int>(intPart.size()) - 1;
    } else {
        // A value below one in plain notation: leading zeros set the exponent, e.g. "0.00123"
        // gives digits "123" and exponent -3.
        const size_t nz = fracPart.find_first_not_of('0');
        if (nz != std::string::npos) {
            digits = fracPart.substr(nz);
            exp10 = -static_cast<int>(nz) - 1;
        }
    }
    // Zero leaves no digits; resize then fills zeros and the exponent stays 0, as in "0.00E+00".
    if (digits.empty())
        exp10 = 0;
    // Pads short general output with zeros or cuts longer output, e.g. "12" at precision 4 becomes
    // "1200".
    digits.resize(static_cast<size_t>(precision), '0');
    std::string out = (value < 0 && g != "0") ? "-" : "";
    out.push_back(digits[0]);
    if (precision > 1) {
        out.push_back(rtl::DecimalSeparator());
        out.append(digits, 1, std::string::npos);
    }
    std::string expText = std::to_string(std::abs(exp10));
    while (static_cast<int>(expText.size()) < minExpDigits)
        expText.insert(expText.begin(), '0');
    return out + "E" + (exp10 < 0 ? "-" : "+") + expText;
}

std::string GroupThousands(const std::string& fixed)
{
    // Exponent text passes through unchanged; a leading minus stays outside the grouping.
    if (fixed.find('E') != std::string::npos)
        return fixed;
    size_t start = (!fixed.empty() && fixed[0] == '-') ? 1 : 0;
    size_t end = fixed.find(rtl::DecimalSeparator(), start);
    if (end == std::string::npos)
        end = fixed.size();
    const QString group = QLocale::system().groupSeparator();
    const std::string sep = group.isEmpty() ? std::string(",") : group.toStdString();
    std::string out = fixed.substr(0, start);
    std::string intPart = fixed.substr(start, end - start);
    for (size_t i = 0; i < intPart.size(); ++i) {
        // A separator goes before each digit whose distance from the end is a multiple of three:
        // "1234567" becomes "1,234,567" with a comma separator.
        if (i > 0 && (intPart.size() - i) % 3 == 0)
            out += sep;
        out.push_back(intPart[i]);
    }
    return out + fixed.substr(end);
}

} // namespace

QString FormatPlotFloat(double value, TStringFloatFormat format, int precision, int digits)
{
    // digits is the exponent's minimum width (0..4) for general and exponent, but the count of
    // decimals (0..18) for fixed, number and currency.
    const int expDigits = std::clamp(digits, 0, 4);
    std::string text;
    switch (format) {
    case sffGeneral:
        text = PadExponent(rtl::FloatToStrGeneral(value, std::clamp(precision, 1, 18)), expDigits, false);
        break;
    case sffExponent:
        text = FormatExponent(value, precision, expDigits);
        break;
    case sffFixed:
        text = rtl::FloatToStrFixed(value, std::clamp(precision, 1, 18), std::clamp(digits, 0, 18));
        break;
    case sffNumber:
        text = GroupThousands(rtl::FloatToStrFixed(value, std::clamp(precision, 1, 18), std::clamp(digits, 0, 18)));
        break;
    case sffCurrency: {
        std::string number =
            GroupThousands(rtl::FloatToStrFixed(std::fabs(value), std::clamp(precision, 1, 18), std::clamp(digits, 0, 18)));
        const std::string symbol = QLocale::system().currencySymbol().toStdString();
        // The number is built from the magnitude, so the minus goes before the symbol, and is
        // dropped when only zeros show, e.g. -0.001 with two decimals.
        bool negative = value < 0 && number.find_first_not_of("0.,") != std::string::npos;
        text = (negative ? "-" : "") + symbol + number;
        break;
    }
    default:
        // An unknown format falls back to general text without exponent padding.
        text = rtl::FloatToStrGeneral(value, std::clamp(precision, 1, 18));
        break;
    }
    return QString::fromStdString(text);
}
