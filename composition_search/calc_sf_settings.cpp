// Settings of the "Elemental Composition" window: the stored settings, read
// at every show and written at every close, constraint files, and the
// factory values.

#include "components/number_edit.h"
#include "composition_search/calc_sf.h"

#include "composition_search/elemental_results.h"
#include "composition_search/search_settings.h"
#include "engine/formula.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/window_set.h"
#include "rtl/file_io.h"
#include "rtl/ini_file.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>

void TfrmCalcSF::ConnectConstraintFileMenu()
{
    connect(mnLoadConstraintsFile, &QAction::triggered, this, &TfrmCalcSF::mnLoadConstraintsFileClick);
    connect(mnSaveConstraintsFile, &QAction::triggered, this, &TfrmCalcSF::mnSaveConstraintsFileClick);
}

// Gathers the window's current state into one TSearchSettings, the form used for the stored
// settings, for constraint files and for the comparison with the snapshot in WriteDefaults.
// Display digits, electron parity and signed deviation are taken only when the results window
// exists; otherwise those fields keep what a fresh TSearchSettings holds.
TSearchSettings TfrmCalcSF::CaptureSettings() const
{
    TSearchSettings s;
    s.RelativeTolerance = RelativeTolerance;
    s.ElementRatio = cbElementalRatio->isChecked();
    s.Charge = Charge;
    s.MassTol = MassTol;
    s.MassTolr = MassTolr;
    s.DBEmin = DBEmin;
    s.DBEmax = DBEmax;
    s.UseRDB = cbRDB->isChecked();
    s.AutoMaxRDB = cbAutoMaxRDB->isChecked();
    s.MaxResults = MaxResults;
    if (frmElementalResults) {
        s.MassDigits = frmElementalResults->MassDigits;
        s.rDevDigits = frmElementalResults->rDevDigits;
        s.DevDigits = frmElementalResults->DevDigits;
        s.ElectronParity = frmElementalResults->GetElectronParity();
        s.SignedDeviation = frmElementalResults->SignedDeviation;
    }
    s.IgnoreElectronMasses = cbIgEMass->isChecked();
    s.IsoDistComparison = cbIsoDistComp->isChecked();
    s.MostAbundAlgo = cbMostAbundAlgo->isChecked();
    s.IsoDistLimit = edLimit->IntValue();
    // The slots in the Hill order of the selection.
    for (int i = 0; i < TSearchSettings::SlotCount && SearchElements && i < SearchElements->Count(); ++i) {
        MS::TElement* e = SearchElements->Items(i);
        // Each slot keeps the element's isotope index with its count range; at most SlotCount
        // elements are captured, so a longer selection loses the elements after that count.
        s.Slots[static_cast<size_t>(i)] = {e->GetIsotopeIndex(), e->GetMinCount(), e->GetMaxCount()};
    }
    return s;
}

// Calls the matching click handler itself before checking the button, so the window is switched to
// the mode whether or not checking an already checked button emits anything.
void TfrmCalcSF::ShowToleranceMode()
{
    if (RelativeTolerance) {
        rbMassTolrClick();
        rbMassTolr->setChecked(true);
    } else {
        rbMassTolClick();
        rbMassTol->setChecked(true);
    }
}

// Every field of s is optional: one that is absent leaves the window's current value, so a partial
// file changes only what it names. Members are set first and written to their boxes afterwards, in
// one pass, after the tolerance mode is shown.
void TfrmCalcSF::ApplySettings(const TSearchSettings& s, bool rebuildSeries)
{
    // Values outside what the window can hold are brought into its ranges.
    if (s.RelativeTolerance)
        RelativeTolerance = *s.RelativeTolerance;
    if (s.ElementRatio)
        cbElementalRatio->setChecked(*s.ElementRatio);
    if (s.Charge)
        Charge = std::clamp(*s.Charge, edCharge->minimum(), edCharge->maximum());
    if (s.MassTol)
        MassTol = std::clamp(*s.MassTol, edMassTol->minimum(), edMassTol->maximum());
    if (s.MassTolr)
        MassTolr = std::clamp(*s.MassTolr, edMassTolr->minimum(), edMassTolr->maximum());
    if (s.DBEmin)
        DBEmin = std::clamp(*s.DBEmin, -1, 200);
    if (s.DBEmax)
        DBEmax = std::clamp(*s.DBEmax, 0, 200);
    if (s.UseRDB)
        cbRDB->setChecked(*s.UseRDB);
    if (s.AutoMaxRDB)
        cbAutoMaxRDB->setChecked(*s.AutoMaxRDB);
    if (s.MaxResults)
        MaxResults = std::clamp(*s.MaxResults, 0, 5000);
    if (frmElementalResults) {
        if (s.MassDigits)
            frmElementalResults->MassDigits = std::clamp(*s.MassDigits, 0, 15);
        if (s.rDevDigits)
            frmElementalResults->rDevDigits = std::clamp(*s.rDevDigits, 0, 15);
        if (s.DevDigits)
            frmElementalResults->DevDigits = std::clamp(*s.DevDigits, 0, 15);
        // Only 1, 2 and 3 are taken; any other stored value, such as 0 or 7, becomes 3.
        if (s.ElectronParity)
            frmElementalResults->SetElectronParity(*s.ElectronParity >= 1 && *s.ElectronParity <= 3 ? *s.ElectronParity
                                                                                                     : 3);
        if (s.SignedDeviation)
            frmElementalResults->SignedDeviation = *s.SignedDeviation;
        // The radio button follows the parity the results window holds after the set, so it stays
        // right even when s had no parity: 1 checks rbEven, 2 checks rbOdd, anything else rbBoth.
        const int parity = frmElementalResults->GetElectronParity();
        (parity == 1 ? rbEven : (parity == 2 ? rbOdd : rbBoth))->setChecked(true);
    }
    if (s.IgnoreElectronMasses)
        cbIgEMass->setChecked(*s.IgnoreElectronMasses);
    if (s.MostAbundAlgo)
        cbMostAbundAlgo->setChecked(*s.MostAbundAlgo);
    if (s.IsoDistComparison)
        cbIsoDistComp->setChecked(*s.IsoDistComparison);
    if (s.IsoDistLimit)
        edLimit->SetValue(*s.IsoDistLimit);

    ShowToleranceMode();
    edCharge->setValue(Charge);
    edMassTol->setValue(MassTol);
    edMassTolr->setValue(MassTolr);
    // A stored tolerance with more decimals than the box keeps is searched
    // and saved again as the box shows it.
    MassTol = edMassTol->value();
    MassTolr = edMassTolr->value();
    edDBEmin->SetValue(DBEmin);
    edDBEmax->SetValue(DBEmax);
    edMaxResults->SetValue(MaxResults);
    // The measured mass may follow the loaded "Most Abundant" rule and charge.
    if (rebuildSeries)
        BuildSeriesFromIsotopeList();

    // The element selection is rebuilt from the slots alone, so slots that are all skipped leave
    // no element selected. Elements are added in slot order; callers sort them afterwards.
    gbElemLimits->setEnabled(false);
    SearchElements->Clear();
    lbSelElements->clear();
    UncheckAllElements();
    for (const TSearchSettings::TSlot& slot : s.Slots) {
        // Rows the isotope list does not offer, and repeats, are skipped.
        if (slot.Index <= 0 || slot.Index > clbElements->count() ||
            clbElements->item(slot.Index - 1)->checkState() == Qt::Checked)
            continue;
        // Min is brought into 0..max after max is clamped, so a slot with Min 30 and Max 20
        // becomes 20..20 whenever MaxCountLimit is at least 20, and a negative Max becomes 0..0.
        const int max = std::clamp(slot.Max, 0, MaxCountLimit);
        AddElementLimited(slot.Index, std::clamp(slot.Min, 0, max), max);
    }
}

// Ends in one of three ways: stored settings are applied without rebuilding the series; none are
// stored, so factory values are set and written at once, and a failing write is reported but still
// counts as loaded; or the read throws, nothing is applied and the window's current state is kept
// as a snapshot for WriteDefaults.
void TfrmCalcSF::LoadDefaults()
{
    bool loaded = true;
    try {
        const std::optional<TSearchSettings> stored = ReadStoredSearchSettings();
        if (stored) {
            ApplySettings(*stored, false);
        } else {
            SetFactoryDefaults();
            try {
                WriteStoredSearchSettings(CaptureSettings());
            } catch (const ERegistryException& e) {
                MessageDlg("The search settings could not be saved.\n" + QString::fromUtf8(e.what()), "Error",
                           QMessageBox::Warning, QMessageBox::Ok, this);
            }
        }
        // A successful read ends any damaged state, so a later failed read is reported again.
        damagedStoreSnapshot_.reset();
        damagedStoreReported_ = false;
    } catch (const ERegistryException& e) {
        // Nothing was applied; a close must not overwrite the stored settings
        // with what the window happens to hold, only with what the user set.
        loaded = false;
        damagedStoreSnapshot_ = std::make_unique<TSearchSettings>(CaptureSettings());
        // The warning is shown once until a successful read resets the flag, however often the
        // window is shown meanwhile.
        if (!damagedStoreReported_)
            MessageDlg("The stored search settings could not be read; they are left as they are.\n" +
                           QString::fromUtf8(e.what()) +
                           "\nOnce you change a setting in this window, all search settings are stored anew "
                           "when it closes.",
                       "Error", QMessageBox::Warning, QMessageBox::Ok, this);
        damagedStoreReported_ = true;
    }
    // DefaultsLoaded decides, together with the snapshot, whether WriteDefaults and
    // SaveConstraintsFile write anything.
    DefaultsLoaded = loaded;
    // ApplySettings adds the stored elements in slot order; the sort puts them back in the Hill
    // order CaptureSettings takes the slots in.
    SearchElements->HillSort();
    UpdateCalcButton();
}

// Writes when the settings were loaded, or when the store was damaged and the state now differs
// from the snapshot. Example: the store could not be read and the user closes without a change, so
// the capture equals the snapshot and the damaged group is left untouched. A failing write is not
// caught here, and the snapshot and flag then stay as they were.
void TfrmCalcSF::WriteDefaults()
{
    if (NoFormula || !SearchElements)
        return;
    if (damagedStoreSnapshot_) {
        // The damaged group is replaced whole once the user set something.
        if (CaptureSettings() == *damagedStoreSnapshot_)
            return;
    } else if (!DefaultsLoaded) {
        return;
    }
    WriteStoredSearchSettings(CaptureSettings());
    // After one full write the store is sound again, so later closes write as for a normal load.
    damagedStoreSnapshot_.reset();
    DefaultsLoaded = true;
    gbElemLimits->setEnabled(false);
}

// Sets each member and its box, and the results window's display values when it exists. The
// element rows 1, 11, 13 and 15 are given as the 1-based list rows ApplySettings also uses for
// slots. The measured series is not rebuilt here.
void TfrmCalcSF::SetFactoryDefaults()
{
    RelativeTolerance = false;
    cbElementalRatio->setChecked(false);
    cbIgEMass->setChecked(false);
    Charge = 0;
    MassTol = 5;
    MassTolr = 2;
    DBEmin = 0;
    DBEmax = 50;
    MaxResults = 100;
    if (frmElementalResults) {
        frmElementalResults->MassDigits = 5;
        frmElementalResults->rDevDigits = 2;
        frmElementalResults->DevDigits = 2;
        frmElementalResults->SetElectronParity(3);
        frmElementalResults->SignedDeviation = false;
    }
    rbBoth->setChecked(true);
    gbElemLimits->setEnabled(false);
    SearchElements->Clear();
    lbSelElements->clear();
    UncheckAllElements();
    AddElementLimited(1, 0, 400);
    AddElementLimited(11, 0, 200);
    AddElementLimited(13, 0, 20);
    AddElementLimited(15, 0, 20);
    edLimit->SetValue(950);
    cbMostAbundAlgo->setChecked(false);
    cbIsoDistComp->setChecked(false);
    edCharge->setValue(0);
    ShowToleranceMode();
    edMassTol->setValue(5);
    edMassTolr->setValue(2);
    edDBEmin->SetValue(0);
    edDBEmax->SetValue(50);
    cbRDB->setChecked(true);
    cbAutoMaxRDB->setChecked(false);
    edMaxResults->SetValue(100);
    SearchElements->HillSort();
}

// All or nothing: the file is read whole into s before ApplySettings runs, and every failure goes
// through refuse, which reports it and returns false with the window unchanged. On success the
// series is rebuilt, so the measured mass follows the loaded charge and "Most Abundant" rule. Only
// EInOutError is caught here.
bool TfrmCalcSF::LoadConstraintsFile(const QString& fileName)
{
    const auto refuse = [this](const QString& why) {
        MessageDlg(why + "\nThe search settings are left as they were.", "Error", QMessageBox::Warning,
                   QMessageBox::Ok, this);
        return false;
    };
    if (fileName.isEmpty())
        return refuse("No constraint file was named.");
    // The name appears in messages with the platform's own separators.
    const QString shown = QDir::toNativeSeparators(fileName);
    TSearchSettings s;
    try {
        // Read whole before anything changes: a file that cannot be read
        // leaves the window as it was.
        if (!QFileInfo::exists(fileName))
            throw rtl::EInOutError("The file \"" + shown.toStdString() + "\" does not exist.");
        // QFile::encodeName turns the name into the local 8-bit file-name encoding the
        // string-based reader takes.
        const rtl::TIniFile ini(QFile::encodeName(fileName).toStdString());
        // Any file reads as an INI file; one without the section holds no
        // constraints, and taking the reader's defaults from it would reset
        // every setting.
        if (!ini.SectionExists(ConstraintSection))
            return refuse("The file \"" + shown + "\" is not a constraint file: it has no [" +
                          QString::fromLatin1(ConstraintSection) + "] section.");
        s = ReadConstraintFile(ini);
    } catch (const rtl::EInOutError& e) {
        return refuse(QString::fromUtf8(e.what()));
    }
    ApplySettings(s, true);
    DefaultsLoaded = true; // the loaded settings reach the stored ones at the next close
    SearchElements->HillSort();
    UpdateCalcButton();
    return true;
}

// Returns false without a message when there is no formula or no selection, or when neither a
// successful load nor a failed read has set up the window's settings.
bool TfrmCalcSF::SaveConstraintsFile(const QString& fileName)
{
    // A window whose stored settings could not be read holds its own, which
    // may be saved as well.
    if (NoFormula || !SearchElements || (!DefaultsLoaded && !damagedStoreSnapshot_))
        return false;
    try {
        // Opening the file, writing the groups and UpdateFile are all inside the try, so a failure
        // at any of these steps is reported and the method returns false.
        rtl::TIniFile ini(QFile::encodeName(fileName).toStdString());
        WriteConstraintFile(ini, CaptureSettings());
        ini.UpdateFile();
    } catch (const rtl::EInOutError& e) {
        MessageDlg("The constraints could not be saved.\n" + QString::fromUtf8(e.what()), "Error",
                   QMessageBox::Critical, QMessageBox::Ok, this);
        return false;
    }
    // The element-limits box is switched off after a save as after WriteDefaults and after a load.
    gbElemLimits->setEnabled(false);
    return true;
}

namespace {

// The constraint-file dialog; an empty name when it was cancelled.
QString AskConstraintsFile(QWidget* parent, bool save)
{
    TFileDialogRequest request;
    request.Kind = save ? TFileDialogRequest::Save : TFileDialogRequest::Open;
    request.Title = save ? "Save Constraints" : "Load Constraints";
    request.Filter = save ? "Constraint File (*.cts)" : "Constraints File (*.cts)";
    // Passed on with the request as the suffix for constraint files.
    request.DefaultSuffix = "cts";
    return ExecuteFileDialog(request, parent);
}

} // namespace

void TfrmCalcSF::mnLoadConstraintsFileClick()
{
    const QString name = AskConstraintsFile(this, false);
    // A cancelled dialog gives an empty name, so nothing happens; Load reports its own failures,
    // so its result is not needed here.
    if (!name.isEmpty())
        LoadConstraintsFile(name);
}

void TfrmCalcSF::mnSaveConstraintsFileClick()
{
    const QString name = AskConstraintsFile(this, true);
    // As for loading, an empty name means the dialog was cancelled and nothing is saved.
    if (!name.isEmpty())
        SaveConstraintsFile(name);
}
