/*
 * Keeps an angle both as a decimal value and as signed degrees and minutes, with a compass letter.
 * Decimal rebuilds the decimal from the parts, and SetDecimal splits a decimal back into them.
 * SignParts gives both parts one sign. SetMagnitudes and SetDirection read the current sign
 * through Decimal before changing anything, and FormatAngle prints from the stored decimal and
 * minutes.
 */
#include "components/astro_unit.h"

#include "rtl/convert.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
const char* const kDegreeSign = "\xC2\xB0";
}

void TAngleValue::SignParts(bool negative)
{
    // INT_MIN has no positive int, so it becomes INT_MAX instead of overflowing in std::abs.
    const int degrees = FDegrees == INT_MIN ? INT_MAX : std::abs(FDegrees);
    const double minutes = std::fabs(FMinutes);
    FDegrees = negative ? -degrees : degrees;
    // Zero minutes stay +0, so no "-0" is ever printed.
    FMinutes = negative && minutes != 0 ? -minutes : minutes;
}

double TAngleValue::Decimal()
{
    // A minus on either part makes the whole angle negative: mixed signs
    // would turn -12 degrees 30 minutes into -11.5.
    const bool negative = FDegrees < 0 || FMinutes < 0;
    SignParts(negative);
    const double magnitude = std::abs(FDegrees) + std::fabs(FMinutes) / 60;
    FDecimal = negative && magnitude != 0 ? -magnitude : magnitude;
    return FDecimal;
}

void TAngleValue::SetDecimal(double value)
{
    // Rejects any value whose whole part static_cast<int> could not hold.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0)
        throw rtl::EConvertError("The angle " + rtl::FloatToStr(value) + " is out of range");
    if (value == 0)
        value = 0; // no "-0"
    double whole = 0;
    // Example: -12.5 gives whole -12 and fraction -0.5, so minutes become -30 and both parts share
    // the sign.
    const double fraction = std::modf(value, &whole);
    FDecimal = value;
    FDegrees = static_cast<int>(whole);
    FMinutes = fraction == 0 ? 0 : fraction * 60;
}

int TAngleValue::WholeDegrees() const { return static_cast<int>(std::trunc(FDecimal)); }

bool TAngleValue::IsNegative() const
{
    // A zero angle marked S or W still counts as negative, so its sign survives SetMagnitudes.
    return FDecimal < 0 || (FDecimal == 0 && (FDirection == 'S' || FDirection == 'W'));
}

void TAngleValue::SetMagnitudes(int degrees, double minutes)
{
    // Refreshes FDecimal from the current parts before reading the sign.
    Decimal();
    const bool negative = IsNegative();
    FDegrees = degrees;
    FMinutes = minutes;
    SignParts(negative);
}

void TAngleValue::SetDirection(char letter)
{
    const double magnitude = std::fabs(Decimal());
    if (letter == 'N' || letter == 'E')
        SetDecimal(magnitude);
    else if (letter == 'S' || letter == 'W')
        SetDecimal(-magnitude);
    // Any other letter leaves the value unchanged and stores '-'.
    FDirection = (letter == 'N' || letter == 'E' || letter == 'S' || letter == 'W') ? letter : '-';
}

std::string TAngleValue::FormatAngle(int decimals, bool isSigned) const
{
    decimals = std::clamp(decimals, 0, 15);
    const long long degrees = std::llabs(static_cast<long long>(WholeDegrees()));
    const std::string minutes = rtl::FloatToStrFixed(std::fabs(FMinutes), 15, decimals);
    const std::string angle = rtl::IntToStr(degrees) + kDegreeSign + " " + minutes + "'";
    if (isSigned)
        return (FDecimal < 0 ? "-" : "") + angle;
    // Without N or S, including '-', the suffix is E or W.
    const bool latitude = FDirection == 'N' || FDirection == 'S';
    if (FDecimal >= 0)
        return angle + (latitude ? " N" : " E");
    return angle + (latitude ? " S" : " W");
}
