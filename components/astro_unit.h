#pragma once
// An angle in degrees and minutes of arc with a cardinal direction, as the
// degrees/minutes edit keeps it. Free of Qt.
//
// The sign belongs to the whole angle: -12 degrees 30 minutes is -12.5,
// whichever of the two parts carries the minus, and both parts carry it
// once the decimal value has been worked out.
//
//   TAngleValue a;
//   a.SetDecimal(-12.5);           // degrees -12, minutes -30
//   a.SetDirection('S');
//   a.FormatAngle(2, false)        // "12° 30.00' S"
//   a.FormatAngle(2, true)         // "-12° 30.00'"

#include <string>

class TAngleValue {
public:
    // Decimal := degrees + minutes / 60 with the sign of the angle; both
    // parts take that sign. Stored and returned.
    double Decimal();
    // Splits the value into whole degrees and minutes, both with its sign.
    // Raises rtl::EConvertError for a value that is not finite or whose
    // whole degrees do not fit an int; the angle is then unchanged.
    void SetDecimal(double value);
    // The stored decimal value truncated toward zero.
    int WholeDegrees() const;
    void SetDegrees(int degrees) { FDegrees = degrees; }
    int Degrees() const { return FDegrees; }
    void SetMinutes(double minutes) { FMinutes = minutes; }
    double Minutes() const { return FMinutes; }
    double StoredDecimal() const { return FDecimal; }
    // "N" and "E" make the angle positive, "S" and "W" negative; any other
    // letter leaves the value and stores "-" (no direction).
    void SetDirection(char letter);
    char Direction() const { return FDirection; }
    // The angle is negative, or it is 0 with a southern or western direction.
    bool IsNegative() const;
    // Takes new degrees and minutes as magnitudes and gives both the sign
    // the angle has now (as IsNegative says after Decimal).
    void SetMagnitudes(int degrees, double minutes);

    // Signed: "-12° 30.00'", the sign once in front. Unsigned: "12° 30.00' S",
    // the letter from the sign and from the axis of the direction ("N" or
    // "S" for latitudes, "E" or "W" otherwise). Minutes in fixed notation
    // with the user's decimal separator and `decimals` decimals (0 to 15).
    std::string FormatAngle(int decimals, bool isSigned) const;

private:
    // Both parts take the sign given.
    void SignParts(bool negative);

    double FDecimal = 0;
    int FDegrees = 0;
    double FMinutes = 0;
    char FDirection = '-';
};
