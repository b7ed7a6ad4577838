#pragma once
// The "Polymer" window: reads the mass list of one spectrum through the peak
// link and finds ion series in it, chains of peaks spaced by the mass of a
// repeat unit, as the ions of a synthetic polymer are. For each series it
// logs (in German) its length, mean intensity, mean spacing, number- and
// weight-average molar mass less the adduct's mass and polydispersity,
// followed by its peaks.

#include "engine/mass_peak.h"
#include "engine/types.h"
#include "platform/peak_link.h"

#include <QMainWindow>
#include <QString>

#include <vector>

class QCheckBox;
class QComboBox;
class TMassListModel;
class QLineEdit;
class QPushButton;
class TFloatSpinEdit;
class TLogMemo;
class TValidateEdit;

class TfrmPolymer : public QMainWindow {
    Q_OBJECT
public:
    // Chains shorter than this are dropped when the next chain starts.
    static constexpr int MinimumSeriesLength = 5;

    explicit TfrmPolymer(QWidget* parent = nullptr);
    ~TfrmPolymer() override;

    // Handlers.
    void btnConnectClick();
    void btnDisconnectClick();
    void btnGetAnalysesClick();
    void cbAnalysesSelect();
    void btnGetIonsClick();
    void edFormulaRepUnitExit() { UpdateRepeatUnitMass(); }
    void cbAveMassClick() { UpdateRepeatUnitMass(); }
    void btnExtractSeriesClick();
    void Memo1DblClick();

    // Reads the mass list of spectrum `spectrum` of analysis `analysis` (both
    // 1-based; 0 for none) into Peaks and cbMassBox. A list that cannot be
    // read raises the link's error and leaves the window as it was.
    void ImportMassList(int analysis, int spectrum);
    // Lowest-isotope or average mass of a formula as a mass (not m/z); 0
    // for an empty text or one that does not parse (whose error is shown).
    Extended RepeatUnitMass(const QString& text);
    void UpdateRepeatUnitMass();
    // Chains `peaks` (consumed) into SeriesList and logs each series.
    const std::vector<std::vector<TMassPeak>>& ExtractIonSeries(std::vector<TMassPeak>& peaks, int minimumLength);

    // Fields.
    std::vector<TMassPeak> Peaks;
    std::vector<std::vector<TMassPeak>> SeriesList;
    bool Connected = false;
    TPeakLink AppFA1;

    // Controls.
    QPushButton* btnConnect = nullptr;
    QPushButton* btnGetAnalyses = nullptr;
    QPushButton* btnGetIons = nullptr;
    QPushButton* btnDisconnect = nullptr;
    // Items hold the 1-based number of their analysis or spectrum.
    QComboBox* cbAnalyses = nullptr;
    QComboBox* cbSpectra = nullptr;
    QLineEdit* edFormulaRepUnit = nullptr;
    QCheckBox* cbAveMass = nullptr;
    TValidateEdit* edRepUnitMass = nullptr;
    QLineEdit* edAdductIon = nullptr;
    TFloatSpinEdit* seMassTol = nullptr;
    QPushButton* btnExtractSeries = nullptr;
    // Item i shows the m/z of the mass list's peak i + 1.
    QComboBox* cbMassBox = nullptr;
    TMassListModel* cbMassBoxModel = nullptr;
    TLogMemo* Memo1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
};
