#pragma once
// Texts of the search settings as the status bar of the results window and
// the outputs of the result list show them.

#include <QString>

// Electron parity of the results window: 1 even, 2 odd, 3 both.
enum TElectronParity { epEven = 1, epOdd = 2, epBoth = 3 };

// "Electrons: even", "Electrons: odd", "Electrons: both".
inline QString ParityPanelText(int parity)
{
    const char* word = parity == epEven ? "even" : parity == epOdd ? "odd" : "both";
    return QStringLiteral("Electrons: ") + QLatin1String(word);
}

// The element-ratio setting: "Common (99.7%)", "Extended (99.99%)" or
// "not used".
inline QString RatioRangeText(bool used, bool common)
{
    if (!used)
        return QStringLiteral("not used");
    return common ? QStringLiteral("Common (99.7%)") : QStringLiteral("Extended (99.99%)");
}

inline QString RatioPanelText(bool used, bool common)
{
    return QStringLiteral("Element Ratios: ") + RatioRangeText(used, common);
}

// "+2", "-1", "0".
inline QString SignedChargeText(int charge)
{
    return (charge > 0 ? QStringLiteral("+") : QString()) + QString::number(charge);
}
