// The search window's link to analysis data: "Bruker DA" → Connect attaches
// the peak link and shows its controls, an analysis file is opened, its
// spectra are listed, a spectrum's mass list is read (each peak listed with
// its m/z and intensity), and picking one of its peaks sets the measured mass
// to its m/z, builds the measured isotope series that
// starts at that peak and hands the peak's resolving power to the search.

#include "components/number_edit.h"
#include "composition_search/calc_sf.h"

#include "composition_search/elemental_results.h"
#include "composition_search/measured_series.h"
#include "engine/picked_series.h"
#include "platform/control_colour.h"
#include "platform/mass_list_model.h"
#include "platform/wait_cursor.h"
#include "platform/window_set.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Watches the spectrum list for the focus, as the user enters it.
class TEnterWatch : public QObject {
public:
    TEnterWatch(QObject* parent, std::function<void()> onEnter) : QObject(parent), FOnEnter(std::move(onEnter)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            // Coming back to the window, or from the list's own popup, is
            // no entering.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                FOnEnter();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FOnEnter;
};

} // namespace

void TfrmCalcSF::BuildLinkControls(QVBoxLayout* column, QWidget* parent)
{
    lblFile = new QLabel("Analysis Filename", parent);
    diredFile = new QLineEdit(parent);
    diredFile->setObjectName("diredFile");
    diredFile->setReadOnly(true);
    diredFileButton = new QToolButton(parent);
    diredFileButton->setText("...");
    diredFileButton->setToolTip("Open First Analysis");
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(diredFile, 1);
    fileRow->addWidget(diredFileButton);
    lblSpectra = new QLabel("Available Spectra", parent);
    cbSpectra = new QComboBox(parent);
    cbSpectra->setObjectName("cbSpectra");
    lblMassList = new QLabel("Mass List", parent);
    cbMassBox = new QComboBox(parent);
    cbMassBox->setObjectName("cbMassBox");
    // Each peak's intensity beside its m/z helps to pick the right one of
    // hundreds.
    cbMassBoxModel = UseMassListModel(cbMassBox, 6, true);
    SetControlColour(cbMassBox, clAppWorkSpace);
    for (QComboBox* box : {cbSpectra, cbMassBox}) {
        box->setMinimumContentsLength(16);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    column->addWidget(lblFile);
    column->addLayout(fileRow);
    column->addWidget(lblSpectra);
    column->addWidget(cbSpectra);
    column->addWidget(lblMassList);
    column->addWidget(cbMassBox);
    for (QWidget* w : LinkControls()) {
        // The window keeps its size: the hidden controls keep their room.
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
        w->hide();
    }

    connect(diredFileButton, &QToolButton::clicked, this, [this] {
        const QString name = AskForAnalysisFile("Open First Analysis", diredFile->text());
        diredFileAfterDialog(name, !name.isEmpty());
    });
    cbSpectra->installEventFilter(new TEnterWatch(cbSpectra, [this] { cbSpectraOnEnter(); }));
    connect(cbSpectra, &QComboBox::activated, this, [this] { cbSpectraSelect(); });
    connect(cbMassBox, &QComboBox::activated, this, [this] { cbMassBoxChange(); });
}

void TfrmCalcSF::ConnectLinkMenu()
{
    connect(Connect1, &QAction::triggered, this, &TfrmCalcSF::Connect1Click);
}

std::vector<QWidget*> TfrmCalcSF::LinkControls() const
{
    return {cbMassBox, diredFile, diredFileButton, lblFile, cbSpectra, lblMassList, lblSpectra, lbIsoDistFactor,
            edIsoDistFactor};
}

void TfrmCalcSF::CloseAllAnalyses()
{
    while (BrukerDA.AnalysisCount() != 0)
        BrukerDA.Close(1);
}

void TfrmCalcSF::Connect1Click()
{
    // The action has ticked itself; the tick follows the link's state only
    // once the change has been made.
    const bool connecting = Connect1->isChecked();
    Connect1->setChecked(!connecting);
    if (connecting) {
        BrukerDA.Connect();
        Connected = true;
        for (QWidget* w : LinkControls())
            w->show();
    } else {
        for (QWidget* w : LinkControls())
            w->hide();
        if (BrukerDA.IsConnected())
            CloseAllAnalyses();
        BrukerDA.Disconnect();
        Connected = false;
    }
    Connect1->setChecked(connecting);
    UpdateIsotopeListMenu();
    activateWindow();
}

void TfrmCalcSF::diredFileAfterDialog(const QString& name, bool action)
{
    if (!action) {
        AnalysisName.clear();
        return;
    }
    // The new analysis is opened before the old ones are closed: a file that
    // cannot be opened leaves the open analysis, its name and its lists.
    const int open = BrukerDA.AnalysisCount();
    {
        TWaitCursor wait;
        BrukerDA.Open(name);
    }
    for (int i = 0; i < open; ++i)
        BrukerDA.Close(1);
    AnalysisName = name;
    diredFile->setText(name);
    if (frmElementalResults)
        frmElementalResults->AnalysisName = AnalysisName;
    cbSpectra->clear();
    SetControlColour(cbMassBox, clAppWorkSpace);
    lblIsotopeSelection->setText(QString());
    // The report's ions came from the analysis before.
    if (frmElementalResults)
        frmElementalResults->ClearReportList();
}

void TfrmCalcSF::cbSpectraOnEnter()
{
    if (!BrukerDA.IsConnected() || BrukerDA.AnalysisCount() == 0)
        return;
    TLinkAnalysis& analysis = BrukerDA.Analysis(1);
    const int current = cbSpectra->currentIndex();
    QStringList names;
    for (int i = 1; i <= analysis.SpectrumCount(); ++i)
        names << analysis.SpectrumName(i);
    cbSpectra->clear();
    cbSpectra->addItems(names);
    // Entering the list again keeps the spectrum chosen in it.
    if (current >= 0 && current < cbSpectra->count())
        cbSpectra->setCurrentIndex(current);
}

void TfrmCalcSF::cbSpectraSelect()
{
    ReadMassList(cbSpectra->currentIndex() + 1);
    lblIsotopeSelection->setText(QString());
}

void TfrmCalcSF::ReadMassList(int n)
{
    if (!Connected || !BrukerDA.IsConnected() || BrukerDA.AnalysisCount() == 0) {
        MassList.clear();
        return;
    }
    TLinkAnalysis& analysis = BrukerDA.Analysis(1);
    if (analysis.SpectrumCount() == 0) {
        MassList.clear();
        cbMassBox->clear();
        SetControlColour(cbMassBox, clAppWorkSpace);
        return;
    }
    // Read whole before anything changes: a damaged spectrum leaves the
    // previous mass list in place.
    MassList = ReadLinkMassList(analysis, n, true);
    cbMassBoxModel->SetPeaks(MassList);
    SetControlColour(cbMassBox, clLimeColour);
}

void TfrmCalcSF::cbMassBoxChange()
{
    lblIsotopeSelection->setText(QString());
    edMass->setText(cbMassBoxModel->MzText(cbMassBox->currentIndex()));
    if (IsotopeSeries)
        IsotopeSeries->clear();
    else
        IsotopeSeries = std::make_unique<std::vector<TMassPeak>>();
    // The box's item i shows peak i of the list.
    const int picked = cbMassBox->currentIndex();
    if (picked >= 0 && picked < static_cast<int>(MassList.size())) {
        const std::vector<TMassPeak> series =
            PickIsotopeSeries(MassList, static_cast<std::size_t>(picked), IsotopePeakSpacing(edCharge->value()), IsoDelta);
        *IsotopeSeries = series;
        if (frmElementalResults)
            frmElementalResults->MeasuredResolution = static_cast<double>(IsotopeSeries->front().Resolution());
    }
    lblIsotopeSelection->setText("Series of " + QString::number(IsotopeSeries->size()) + " isotopes was selected.");
    if (frmElementalResults)
        frmElementalResults->IsotopeSeries = IsotopeSeries.get();
}
