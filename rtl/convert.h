#pragma once
// Text <-> number conversions with the rules of the original platform: the
// user's decimal separator, no thousands separators, and its own fixed and
// general float formats. Nothing here touches the process locale.

#include <stdexcept>
#include <string>
#include <string_view>

namespace rtl {

using Extended = long double;

// Raised when a text is not a number, or a number does not fit its type.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decimal separator of the user's locale, read once from the environment
// (LC_ALL / LC_NUMERIC / LANG) without changing the process locale.
char DecimalSeparator();
// Tests and the application may set it explicitly.
void SetDecimalSeparator(char sep);

// Strict conversions: leading and trailing blanks are allowed, anything else
// that is not part of the number raises EConvertError.
Extended StrToFloat(std::string_view text);            // uses DecimalSeparator()
Extended StrToFloat(std::string_view text, char decimalSeparator);
int StrToInt(std::string_view text);                   // 32-bit signed
bool TryStrToInt(std::string_view text, int& value);
bool TryStrToFloat(std::string_view text, Extended& value);

// Reads a number whatever decimal separator it was written with: the first
// "," or "." of the text becomes `decimalSeparator` before the strict
// conversion. Raises EConvertError like StrToFloat.
Extended TextToFloat(std::string_view text, char decimalSeparator);

std::string IntToStr(long long value);

// Fixed notation: rounded to `precision` significant digits and `digits`
// decimals, padded to `digits` decimals; falls back to the general format when
// the integer part has more than `precision` digits.
std::string FloatToStrFixed(Extended value, int precision, int digits);
std::string FloatToStrFixed(Extended value, int precision, int digits, char decimalSeparator);
// General notation with at most `precision` significant digits, exponents as
// 1E-5 or 1.5E20.
std::string FloatToStrGeneral(Extended value, int precision = 15);
std::string FloatToStrGeneral(Extended value, int precision, char decimalSeparator);
// FloatToStr of the platform: general notation, 15 digits.
inline std::string FloatToStr(Extended value) { return FloatToStrGeneral(value, 15); }

// Overflow-checked 32-bit arithmetic; raises EConvertError with `what`.
int CheckedMul(int a, int b, const char* what = "Integer overflow");
int CheckedAdd(int a, int b, const char* what = "Integer overflow");

std::string Trim(std::string_view s);

} // namespace rtl
