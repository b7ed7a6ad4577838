#pragma once
// Numbers as the windows show them: the platform's fixed-point text with the
// user's decimal separator (rtl), as a QString.

#include "rtl/convert.h"

#include <QString>

#include <cmath>

// Fixed-point text of `value` rounded to `precision` significant digits and
// `digits` decimals (rtl::FloatToStrFixed).
inline QString FixedText(long double value, int precision, int digits)
{
    return QString::fromStdString(rtl::FloatToStrFixed(value, precision, digits));
}

// A value read from a file as a refusal names it: "NaN", "infinity",
// "-infinity" or up to 15 significant digits.
inline QString RefusedValueText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("infinity") : QStringLiteral("-infinity");
    return QString::number(value, 'g', 15);
}
