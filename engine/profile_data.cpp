#include "engine/profile_data.h"

#include <cmath>

bool LooksLikeProfileData(const double* mz, std::size_t count)
{
    if (count < ProfileRunLength)
        return false;
    // Steps of m/z values that were rounded to 32-bit floats scatter by up
    // to two of their roundings (a float near m is m * 2^-23 from the next).
    bool single = true;
    for (std::size_t k = 0; k < count && single; ++k)
        single = static_cast<double>(static_cast<float>(mz[k])) == mz[k];
    const double slack = single ? 2.5e-7 : 0;
    std::size_t inRuns = 0;
    std::size_t run = 1; // points in the current run of even steps
    double previousStep = -1;
    for (std::size_t k = 1; k < count; ++k) {
        const double step = mz[k] - mz[k - 1];
        const bool usable = step > 0 && step < ProfileMaxStep && std::isfinite(step);
        const bool even = usable && previousStep > 0 &&
                          std::fabs(step - previousStep) <= ProfileStepScatter * previousStep + slack * std::fabs(mz[k]);
        if (even) {
            ++run;
        } else {
            if (run >= ProfileRunLength)
                inRuns += run;
            // A usable step starts a new run of two points.
            run = usable ? 2 : 1;
        }
        previousStep = usable ? step : -1;
    }
    if (run >= ProfileRunLength)
        inRuns += run;
    return 2 * inRuns >= count;
}
