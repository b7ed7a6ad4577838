#pragma once
// Number texts of the XY plot: the five float formats of the platform
// (general, scientific, fixed, number with thousands separators, currency),
// each made from a value, a precision and a digits count.

#include <QString>

#include <cstdint>

enum TStringFloatFormat : std::uint8_t { sffGeneral, sffExponent, sffFixed, sffNumber, sffCurrency };

// `digits` is the minimum exponent width (0 to 4) for the general and
// scientific formats and the number of decimals for the other three.
QString FormatPlotFloat(double value, TStringFloatFormat format, int precision, int digits);
