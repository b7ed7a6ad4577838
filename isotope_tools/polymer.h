#pragma once
// The "Polymer" window: reads the mass list of one spectrum through the peak
// link and finds ion series in it, chains of peaks spaced by the mass of a
// repeat unit, as the ions of a synthetic polymer are. For each series it
// logs (in German) its length, mean intensity, mean spacing, number- and
// weight-average molar mass less the adduct's mass and polydispersity,
// followed by its peaks.

#include "engine/ion_series.h"
#include "engine/mass_peak.h"
#include "engine/types.h"
#include "platform/event_pump.h"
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
    // Extracts the series; while an extraction runs the button reads
    // "Cancel" and a click stops it.
    void btnExtractSeriesClick();
    void Memo1DblClick();

    // Reads the mass list of spectrum `spectrum` of analysis `analysis` (both
    // 1-based; 0 for none) into Peaks and cbMassBox. A list that cannot be
    // read raises the link's error and leaves the window as it was.
    void ImportMassList(int analysis, int spectrum);
    // Lowest-isotope or average mass of a formula as a mass (not m/z); 0
    // for an empty text or one that does not parse (whose error is shown).
    Extended RepeatUnitMass(const QString& text);
    // Shows the repeat unit's mass in edRepUnitMass (2 decimals) and keeps
    // it whole for the extraction.
    void UpdateRepeatUnitMass();
    // The repeat unit the extraction uses: the mass computed last, whole,
    // while edRepUnitMass still shows it; otherwise the typed value.
    Extended ExtractionRepeatUnit() const;
    // Chains `peaks` (consumed) into SeriesList and logs each series. The
    // window stays responsive; a stopped extraction leaves `peaks` as they
    // were, no series and the log line "Extraktion abgebrochen.".
    const TIonSeriesList& ExtractIonSeries(std::vector<TMassPeak>& peaks, int minimumLength);
    bool Extracting() const { return FExtracting; }

    // Fields.
    std::vector<TMassPeak> Peaks;
    TIonSeriesList SeriesList;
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
    // Controls that would change the peaks or the settings of a running
    // extraction.
    std::vector<QWidget*> SettingControls() const;
    void SetExtracting(bool on);

    // The mass UpdateRepeatUnitMass computed, and the text it put in
    // edRepUnitMass.
    Extended FRepUnitMass = 0;
    QString FRepUnitText;
    bool FExtracting = false;
    bool FStopRequested = false;
    TEventPump FEvents;
};
