#pragma once
// Numbers as the windows show them: the platform's fixed-point text with the
// user's decimal separator (rtl), as a QString.

#include "rtl/convert.h"

#include <QString>

// Fixed-point text of `value` rounded to `precision` significant digits and
// `digits` decimals (rtl::FloatToStrFixed).
inline QString FixedText(long double value, int precision, int digits)
{
    return QString::fromStdString(rtl::FloatToStrFixed(value, precision, digits));
}
