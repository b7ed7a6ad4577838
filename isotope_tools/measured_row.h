#pragma once
// One row of the measured isotope list: a measured m/z and its intensity in
// any unit (the readers normalise). Any values are kept as they come:
// duplicates, zeros and negative numbers included.

struct TMeasuredRow {
    double Mass = 0;
    double Intensity = 0;
    bool operator==(const TMeasuredRow&) const = default;
};
