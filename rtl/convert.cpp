/*
 * Converts between text and numbers with a decimal separator that is either read once from the
 * user's numeric locale through a private locale object or set by the caller, and cached in a
 * namespace-scope char. Parsing rewrites the text into a canonical form with '.' and hands it to
 * std::from_chars. Formatting first turns the magnitude into a Decimal digit string through
 * std::to_chars, rounds it with RoundDigits, and then lays the digits out in general or fixed
 * notation.
 */
#include "rtl/convert.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace rtl {

namespace {

// Zero means the separator has not been read yet; DecimalSeparator reads it on first use, and
// SetDecimalSeparator(0) makes the next call read it again.
char g_separator = 0;

char ReadUserSeparator()
{
    // A private locale object: the process locale stays as it is.
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (!loc)
        return '.';
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    // Only a one-character radix string is taken; an empty or longer one falls back to '.'.
    char sep = (radix && radix[0] && !radix[1]) ? radix[0] : '.';
    freelocale(loc);
    return sep;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips spaces, tabs, CR and LF at both ends without copying; the result still points into the
// caller's text.
std::string_view TrimView(std::string_view s)
{
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Significant decimal digits of |value| and the power of ten of the first one.
struct Decimal {
    bool negative = false;
    std::string digits; // without leading zeros; empty means zero
    int exponent = 0;   // value = 0.d1d2d3... * 10^exponent
};

Decimal ToDecimal(Extended value)
{
    Decimal d;
    d.negative = std::signbit(value);
    Extended a = std::fabs(value);
    if (a == 0)
        return d;
    char buf[64];
    // 18 significant digits cover the 64-bit mantissa of the extended type.
    auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 17);
    std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    size_t e = s.find('e');
    for (size_t i = 0; i < e; ++i)
        if (std::isdigit(static_cast<unsigned char>(s[i])))
            d.digits.push_back(s[i]);
    int exp10 = 0;
    // std::from_chars does not accept a leading '+', so it is skipped; '-' is parsed.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp10);
    d.exponent = exp10 + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Rounds to `keep` significant digits, halves away from zero.
void RoundDigits(Decimal& d, int keep)
{
    // A negative keep falls through to the clear because the size is never below it. Example:
    // "999" with keep 2 carries all the way, becomes "100", is cut back to "10" with the exponent
    // one higher, and finally becomes "1". With keep 0 and a first digit of 5 or more, the result
    // is "1".
    if (static_cast<int>(d.digits.size()) <= keep)
        return;
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
            d.digits[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            d.digits.pop_back();
            if (d.digits.empty())
                d.digits = "1";
            ++d.exponent;
        } else {
            ++d.digits[static_cast<size_t>(i)];
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
}

std::string SpecialText(Extended value)
{
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// Indexes past the stored digits read as '0', which brings back the trailing zeros that were
// stripped when an integer part or a run of decimals is printed.
char DigitAt(const Decimal& d, int i)
{
    return (i >= 0 && i < static_cast<int>(d.digits.size())) ? d.digits[static_cast<size_t>(i)] : '0';
}

} // namespace

char DecimalSeparator()
{
    if (!g_separator)
        g_separator = ReadUserSeparator();
    return g_separator;
}

void SetDecimalSeparator(char sep) { g_separator = sep; }

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

namespace {
// Accepted: an optional sign, digits, the separator `sep` and more digits, and an optional
// exponent with at least one digit. Rejected: a mantissa without digits ("-" or ","), a '.' when
// `sep` is ',', text after the number, the words INF and NAN, and results that overflow. `value`
// is only written on success.
bool ParseFloat(std::string_view text, char sep, Extended& value)
{
    std::string_view s = TrimView(text);
    std::string canon;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        canon.push_back(s[i++]);
    int mantissaDigits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        canon.push_back(s[i++]);
        ++mantissaDigits;
    }
    if (i < s.size() && s[i] == sep) {
        canon.push_back('.');
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            canon.push_back(s[i++]);
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        canon.push_back('e');
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            canon.push_back(s[i++]);
        int expDigits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            canon.push_back(s[i++]);
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    if (i != s.size())
        return false;
    const char* first = canon.data();
    if (*first == '+')
        ++first;
    Extended v = 0;
    auto res = std::from_chars(first, canon.data() + canon.size(), v);
    if (res.ec != std::errc() || res.ptr != canon.data() + canon.size() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}
} // namespace

Extended StrToFloat(std::string_view text, char decimalSeparator)
{
    Extended v = 0;
    if (!ParseFloat(text, decimalSeparator, v))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return v;
}

Extended StrToFloat(std::string_view text) { return StrToFloat(text, DecimalSeparator()); }

// Only the first ',' or '.' is replaced, so any second separator is left in place and StrToFloat
// then rejects it. Example: "1,5" with '.' becomes "1.5".
Extended TextToFloat(std::string_view text, char decimalSeparator)
{
    std::string s(text);
    const size_t p = s.find_first_of(",.");
    if (p != std::string::npos)
        s[p] = decimalSeparator;
    return StrToFloat(s, decimalSeparator);
}

bool TryStrToFloat(std::string_view text, Extended& value)
{
    return ParseFloat(text, DecimalSeparator(), value);
}

// Only leading spaces and tabs are skipped, because std::from_chars must use up the rest of the
// text. Parsing into long long first lets values outside the 32-bit range be rejected instead of
// wrapping.
bool TryStrToInt(std::string_view text, int& value)
{
    std::string_view s = text;
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    long long v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

int StrToInt(std::string_view text)
{
    int v = 0;
    if (!TryStrToInt(text, v))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return v;
}

std::string IntToStr(long long value) { return std::to_string(value); }

// Precision is clamped to 1..18. Exponent form is used when the integer part would need more than
// `precision` digits, or when the value is below 1e-4 (exponent < -3). Examples: 1.5e20 gives
// "1.5E20", 0.00001 gives "1E-5", 0.0001 gives "0.0001", and 100 gives "100" through DigitAt
// padding.
std::string FloatToStrGeneral(Extended value, int precision, char sep)
{
    if (!std::isfinite(value))
        return SpecialText(value);
    if (precision < 1)
        precision = 1;
    if (precision > 18)
        precision = 18;
    Decimal d = ToDecimal(value);
    RoundDigits(d, precision);
    if (d.digits.empty())
        return "0";
    std::string out = d.negative ? "-" : "";
    int n = static_cast<int>(d.digits.size());
    if (d.exponent > precision || d.exponent < -3) {
        out.push_back(d.digits[0]);
        if (n > 1) {
            out.push_back(sep);
            out.append(d.digits, 1, std::string::npos);
        }
        int e = d.exponent - 1;
        out.push_back('E');
        if (e < 0)
            out.push_back('-');
        out += std::to_string(std::abs(e));
        return out;
    }
    if (d.exponent <= 0) {
        out += "0";
        out.push_back(sep);
        out.append(static_cast<size_t>(-d.exponent), '0');
        out += d.digits;
        return out;
    }
    for (int i = 0; i < d.exponent; ++i)
        out.push_back(DigitAt(d, i));
    if (n > d.exponent) {
        out.push_back(sep);
        out.append(d.digits, static_cast<size_t>(d.exponent), std::string::npos);
    }
    return out;
}

std::string FloatToStrGeneral(Extended value, int precision)
{
    return FloatToStrGeneral(value, precision, DecimalSeparator());
}

// Both limits are clamped to 0..18. Examples: 3.14159 with 2 digits keeps min(15, 1 + 2) = 3
// digits and gives "3.14". For 0.006, keep is 0 and the digit 6 rounds up to digits "1" with
// exponent -1, giving "0.01". For -0.004 the digits are cleared, giving "0.00" without a sign.
// 123456 with precision 3 falls back to "1.23E5".
std::string FloatToStrFixed(Extended value, int precision, int digits, char sep)
{
    if (!std::isfinite(value))
        return SpecialText(value);
    if (precision < 1)
        precision = 1;
    if (precision > 18)
        precision = 18;
    if (digits < 0)
        digits = 0;
    if (digits > 18)
        digits = 18;
    Decimal d = ToDecimal(value);
    // One rounding to whichever is shorter: the significant digits or the decimals.
    int keep = std::min(precision, d.exponent + digits);
    if (!d.digits.empty()) {
        if (keep < 0) {
            d.digits.clear();
        } else if (keep == 0) {
            // Only the rounding of the first digit can leave something.
            if (d.digits[0] >= '5') {
                d.digits = "1";
                ++d.exponent;
            } else {
                d.digits.clear();
            }
        } else {
            RoundDigits(d, keep);
        }
    }
    if (d.exponent > precision && !d.digits.empty())
        return FloatToStrGeneral(value, precision, sep);
    std::string out = (d.negative && !d.digits.empty()) ? "-" : "";
    if (d.digits.empty() || d.exponent <= 0) {
        out += "0";
    } else {
        for (int i = 0; i < d.exponent; ++i)
            out.push_back(DigitAt(d, i));
    }
    if (digits > 0) {
        out.push_back(sep);
        for (int j = 0; j < digits; ++j)
            out.push_back(d.digits.empty() ? '0' : DigitAt(d, d.exponent + j));
    }
    return out;
}

std::string FloatToStrFixed(Extended value, int precision, int digits)
{
    return FloatToStrFixed(value, precision, digits, DecimalSeparator());
}

// Use the GCC/Clang overflow builtins; on overflow they throw EConvertError carrying `what`.
int CheckedMul(int a, int b, const char* what)
{
    int r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        throw EConvertError(what);
    return r;
}

int CheckedAdd(int a, int b, const char* what)
{
    int r = 0;
    if (__builtin_add_overflow(a, b, &r))
        throw EConvertError(what);
    return r;
}

} // namespace rtl
