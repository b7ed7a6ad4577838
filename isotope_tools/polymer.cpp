/*
 * Links a window to the external analysis program held in AppFA1: Connect opens an analysis, Get
 * Analyses fills the analysis list, picking an analysis fills the spectrum list, and Get Ion
 * Series reads that spectrum's peaks into Peaks and the mass box. Extract Ion Series chains those
 * peaks into series spaced by the repeat-unit mass within the tolerance, and logs each series'
 * statistics and peaks to the memo. During an extraction the settings are disabled and the extract
 * button turns into Cancel; an event pump lets that click set FStopRequested, which ends the run,
 * restores the peaks and leaves SeriesList empty.
 */
#include "isotope_tools/polymer.h"

#include "components/number_edit.h"
#include "engine/formula.h"
#include "engine/ion_series.h"
#include "platform/control_colour.h"
#include "platform/log_memo.h"
#include "platform/main_form.h"
#include "platform/mass_list_model.h"
#include "platform/message_box.h"
#include "platform/tool_window.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

QString General(Extended v) { return QString::fromStdString(rtl::FloatToStrGeneral(v, 15)); }

// A fixed-choice list, wide enough for at least 18 characters.
QComboBox* DropDownList(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(false);
    box->setMinimumContentsLength(18);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

} // namespace

TfrmPolymer::TfrmPolymer(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName("frmPolymer");
    setWindowTitle("Polymer");
    BuildControls();
}

TfrmPolymer::~TfrmPolymer() = default;

void TfrmPolymer::showEvent(QShowEvent* event)
{
    // Over the main window, like the other tool windows; a window restored
    // from the task bar stays where it was.
    if (!event->spontaneous())
        CentreToolWindow(this, MainForm());
    QMainWindow::showEvent(event);
}

void TfrmPolymer::BuildControls()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);

    auto* top = new QHBoxLayout;
    layout->addLayout(top);

    auto* link = new QGroupBox("Analysis Data", central);
    auto* lg = new QGridLayout(link);
    btnConnect = new QPushButton("Connect FA", link);
    btnConnect->setObjectName("btnConnect");
    btnGetAnalyses = new QPushButton("Get Analyses", link);
    btnGetAnalyses->setObjectName("btnGetAnalyses");
    btnGetIons = new QPushButton("Get Ion Series", link);
    btnGetIons->setObjectName("btnGetIons");
    btnDisconnect = new QPushButton("Disconnect FA", link);
    btnDisconnect->setObjectName("btnDisconnect");
    cbAnalyses = DropDownList(link, "cbAnalyses");
    cbSpectra = DropDownList(link, "cbSpectra");
    cbMassBox = DropDownList(link, "cbMassBox");
    cbMassBoxModel = UseMassListModel(cbMassBox, 2, false);
    // The mass box stays in the workspace colour while empty and turns lime once a mass list is
    // imported.
    SetControlColour(cbMassBox, clAppWorkSpace);
    lg->addWidget(btnConnect, 0, 0);
    lg->addWidget(btnDisconnect, 0, 1);
    lg->addWidget(btnGetAnalyses, 1, 0);
    lg->addWidget(btnGetIons, 1, 1);
    lg->addWidget(new QLabel("Analyses", link), 2, 0, 1, 2);
    lg->addWidget(cbAnalyses, 3, 0, 1, 2);
    lg->addWidget(new QLabel("Spectra", link), 4, 0, 1, 2);
    lg->addWidget(cbSpectra, 5, 0, 1, 2);
    lg->addWidget(new QLabel("Mass List", link), 6, 0, 1, 2);
    lg->addWidget(cbMassBox, 7, 0, 1, 2);
    lg->setRowStretch(8, 1);
    top->addWidget(link);

    auto* series = new QGroupBox("Ion Series", central);
    auto* sg = new QGridLayout(series);
    edFormulaRepUnit = new QLineEdit("C14H20", series);
    edFormulaRepUnit->setObjectName("edFormulaRepUnit");
    cbAveMass = new QCheckBox("Use Average Mass", series);
    cbAveMass->setObjectName("cbAveMass");
    edRepUnitMass = new TValidateEdit(0, 1e9, 2, series);
    edRepUnitMass->setObjectName("edRepUnitMass");
    edRepUnitMass->setText("0");
    edAdductIon = new QLineEdit("Ag+", series);
    edAdductIon->setObjectName("edAdductIon");
    seMassTol = new TFloatSpinEdit(series);
    seMassTol->setObjectName("seMassTol");
    seMassTol->setRange(0.1, 20);
    seMassTol->setSingleStep(0.1);
    seMassTol->setDecimals(1);
    seMassTol->setValue(2);
    btnExtractSeries = new QPushButton("Extract Ion Series", series);
    btnExtractSeries->setObjectName("btnExtractSeries");
    sg->addWidget(new QLabel("Repetative Unit (Formula)", series), 0, 0);
    sg->addWidget(edFormulaRepUnit, 1, 0);
    sg->addWidget(cbAveMass, 1, 1);
    sg->addWidget(new QLabel("Rep. Unit Mass", series), 2, 0);
    sg->addWidget(edRepUnitMass, 3, 0);
    sg->addWidget(new QLabel("Adduct Ion (Formula)", series), 4, 0);
    sg->addWidget(edAdductIon, 5, 0);
    sg->addWidget(new QLabel("Mass Tolerance (u)", series), 6, 0);
    sg->addWidget(seMassTol, 7, 0);
    sg->addWidget(btnExtractSeries, 7, 1);
    sg->setRowStretch(8, 1);
    top->addWidget(series, 1);

    Memo1 = new TLogMemo(central);
    Memo1->setObjectName("Memo1");
    layout->addWidget(Memo1, 1);
    resize(620, 560);
    setTabOrder(seMassTol, btnExtractSeries);
    seMassTol->setFocus();

    connect(btnConnect, &QPushButton::clicked, this, [this] { btnConnectClick(); });
    connect(btnDisconnect, &QPushButton::clicked, this, [this] { btnDisconnectClick(); });
    connect(btnGetAnalyses, &QPushButton::clicked, this, [this] { btnGetAnalysesClick(); });
    connect(btnGetIons, &QPushButton::clicked, this, [this] { btnGetIonsClick(); });
    connect(btnExtractSeries, &QPushButton::clicked, this, [this] { btnExtractSeriesClick(); });
    // The user's choice only: filling the list by code selects no analysis.
    connect(cbAnalyses, &QComboBox::activated, this, [this] { cbAnalysesSelect(); });
    connect(cbAveMass, &QCheckBox::clicked, this, [this] { cbAveMassClick(); });
    // The filter below catches the moment the formula field loses focus.
    edFormulaRepUnit->installEventFilter(this);
}

bool TfrmPolymer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edFormulaRepUnit && event->type() == QEvent::FocusOut)
        edFormulaRepUnitExit();
    // The focus-out is passed on after edFormulaRepUnitExit, so the field still handles it.
    return QMainWindow::eventFilter(watched, event);
}

void TfrmPolymer::btnConnectClick()
{
    AppFA1.Connect();
    // The analysis program shows its window: here the user opens an analysis.
    const QString file = AskForAnalysisFile("Open Analysis");
    if (!file.isEmpty())
        AppFA1.Open(file);
    // A new connection makes the old analysis and spectrum entries stale; Connected is set even
    // when no file was chosen.
    cbAnalyses->clear();
    cbSpectra->clear();
    Connected = true;
}

void TfrmPolymer::btnDisconnectClick()
{
    AppFA1.Disconnect();
    cbAnalyses->clear();
    cbSpectra->clear();
    Connected = false;
}

void TfrmPolymer::btnGetAnalysesClick()
{
    cbAnalyses->clear();
    const int count = AppFA1.AnalysisCount();
    // Analyses are numbered from 1, and each entry stores its number as item data, which is why
    // the selection and import read currentData rather than the row.
    for (int i = 1; i <= count; ++i) {
        const QString name = AppFA1.Analysis(i).Name();
        Memo1->Add(name);
        cbAnalyses->addItem(name, i);
    }
    // Selecting by code does not fill the spectrum list; that waits for the user to pick an
    // analysis.
    if (count > 0)
        cbAnalyses->setCurrentIndex(0);
    Connected = true;
}

void TfrmPolymer::cbAnalysesSelect()
{
    if (cbAnalyses->currentIndex() < 0)
        return;
    TLinkAnalysis& analysis = AppFA1.Analysis(cbAnalyses->currentData().toInt());
    cbSpectra->clear();
    const int count = analysis.SpectrumCount();
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << analysis.SpectrumName(i);
    cbSpectra->addItems(names);
    if (count > 0)
        cbSpectra->setCurrentIndex(0);
}

void TfrmPolymer::btnGetIonsClick()
{
    if (cbSpectra->currentIndex() < 0 || cbAnalyses->currentIndex() < 0)
        return;
    // Spectra are numbered from 1 as well, so list row 0 is spectrum 1.
    ImportMassList(cbAnalyses->currentData().toInt(), cbSpectra->currentIndex() + 1);
}

void TfrmPolymer::ImportMassList(int analysis, int spectrum)
{
    // The list is read whole before anything changes, so a file that fails
    // here leaves the previous peaks, series and mass box as they were.
    std::vector<TMassPeak> read;
    // For example ImportMassList(0, 1), or any call while disconnected, only empties the peaks,
    // series and mass box.
    const bool reading = Connected && analysis > 0 && spectrum > 0;
    if (reading)
        read = ReadLinkMassList(AppFA1.Analysis(analysis), spectrum, false);

    SeriesList.clear();
    Peaks.clear();
    cbMassBox->clear();
    SetControlColour(cbMassBox, clAppWorkSpace);
    if (!reading)
        return;

    // Logs how many peaks were read.
    Memo1->Add(QString::number(read.size()));
    Peaks = std::move(read);
    cbMassBoxModel->SetPeaks(Peaks);
    SetControlColour(cbMassBox, clLimeColour);
}

// Serves both the repeat unit and the adduct. An empty text gives 0 silently, while a formula that
// fails to parse shows its last error, if it has one, and gives 0; the checkbox chooses the
// average mass or the lowest-isotope mass.
Extended TfrmPolymer::RepeatUnitMass(const QString& text)
{
    MS::TFormula formula;
    formula.Clear();
    // A charged formula gives a mass, not a mass per charge.
    formula.SetMzMode(false);
    if (text.isEmpty())
        return 0;
    if (formula.Parse(text.toStdString()))
        return cbAveMass->isChecked() ? formula.AverageMass() : formula.LowestIsotopeMass();
    std::string errorText, caption;
    if (formula.TakeLastError(errorText, caption))
        MessageDlg(QString::fromStdString(errorText), QString::fromStdString(caption), QMessageBox::NoIcon,
                   QMessageBox::Ok, this);
    return 0;
}

void TfrmPolymer::UpdateRepeatUnitMass()
{
    const Extended m = RepeatUnitMass(edFormulaRepUnit->text());
    // A mass that is not positive is stored as 0.
    FRepUnitMass = m > 0 ? m : 0;
    edRepUnitMass->SetValue(static_cast<double>(FRepUnitMass));
    // The shown text is kept so that ExtractionRepeatUnit can tell whether the user has typed over
    // it since.
    FRepUnitText = edRepUnitMass->text();
}

Extended TfrmPolymer::ExtractionRepeatUnit() const
{
    // The field shows 2 decimals: 44.03 for C2H4O (44.0262) would misplace
    // each next member by 0.004 u.
    if (!FRepUnitText.isEmpty() && edRepUnitMass->text() == FRepUnitText)
        return FRepUnitMass;
    return edRepUnitMass->Value();
}

void TfrmPolymer::btnExtractSeriesClick()
{
    // While an extraction runs this button reads Cancel, and the flag is picked up by the next
    // keepGoing check.
    if (FExtracting) {
        FStopRequested = true;
        return;
    }
    ExtractIonSeries(Peaks, MinimumSeriesLength);
}

std::vector<QWidget*> TfrmPolymer::SettingControls() const
{
    return {btnConnect,       btnGetAnalyses, btnGetIons,     btnDisconnect, cbAnalyses, cbSpectra,
            edFormulaRepUnit, cbAveMass,      edRepUnitMass,  edAdductIon,   seMassTol};
}

// Clearing FStopRequested both on entry and on exit keeps a late Cancel from stopping the next
// run. The extract button is not among the settings, so it stays enabled and keeps an arrow cursor
// as the Cancel target.
void TfrmPolymer::SetExtracting(bool on)
{
    FExtracting = on;
    FStopRequested = false;
    for (QWidget* w : SettingControls())
        w->setEnabled(!on);
    btnExtractSeries->setText(on ? QStringLiteral("Cancel") : QStringLiteral("Extract Ion Series"));
    if (on) {
        setCursor(Qt::BusyCursor);
        btnExtractSeries->setCursor(Qt::ArrowCursor);
    } else {
        unsetCursor();
        btnExtractSeries->unsetCursor();
    }
}

namespace {

// The log lines of one series: its statistics, then its peaks.
void LogSeries(QStringList& lines, std::size_t k, TSeries& series, Extended adduct)
{
    // The adduct mass is applied to the series before any of its statistics are read.
    series.SetOffset(static_cast<double>(adduct));
    lines << "--------" + QString::number(k) + "--------";
    lines << "--------" + General(adduct) + "--------";
    lines << QString::fromUtf8("Länge der Serie: ") + QString::number(series.Count());
    lines << QString::fromUtf8("Mittl. Intensistät: ") + General(series.MeanIntensity());
    lines << "Mittl. RepUnitMass: " + General(series.MeanSpacing());
    lines << "Zahlenmittel Molmasse: " + General(series.NumberAverage());
    lines << "Massenmittel Molmasse: " + General(series.WeightAverage());
    lines << "PD-Wert: " + General(series.Polydispersity());
}

// Removes the blocks of the memo from `count` on (the memo held `count`
// blocks before; an empty memo counts as none).
void TruncateLog(TLogMemo& memo, int count)
{
    QTextCursor cursor(memo.document());
    cursor.movePosition(QTextCursor::End);
    if (count <= 0) {
        cursor.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
    } else {
        const QTextBlock last = memo.document()->findBlockByNumber(count - 1);
        // The selection starts at the separator ending block count-1, so that separator goes too:
        // with 3 blocks before and 2 added, blocks 3 and 4 and the break before them are removed,
        // leaving the original 3.
        cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

} // namespace

const TIonSeriesList& TfrmPolymer::ExtractIonSeries(std::vector<TMassPeak>& peaks, int minimumLength)
{
    // A second call reached through pumped events returns the list as it stands, which was cleared
    // when the running extraction began.
    if (FExtracting)
        return SeriesList;
    // The repeat unit is read before the controls are disabled.
    const double rep = static_cast<double>(ExtractionRepeatUnit());
    SeriesList.clear();
    SetExtracting(true);
    // Restores the controls and the button on every return below.
    struct TDone {
        TfrmPolymer* w;
        ~TDone() { w->SetExtracting(false); }
    } done{this};
    FEvents = TEventPump();
    // Lets pending events, such as a Cancel click, run before it reports whether to go on.
    const auto keepGoing = [this] {
        FEvents.Pump();
        return !FStopRequested;
    };

    // The peaks as they came, for a stop while the log is written.
    const std::vector<TMassPeak> imported = peaks;
    // Peaks are passed by reference and may be changed by the chaining; an empty result means it
    // stopped at a keepGoing check.
    std::optional<TIonSeriesList> found = ChainIonSeries(peaks, rep, seMassTol->value(), minimumLength, keepGoing);
    const auto stopped = [&]() -> const TIonSeriesList& {
        // Puts the peaks back, logs the stop and returns SeriesList, which stays empty because it
        // was cleared above.
        peaks = imported;
        Memo1->Add(QStringLiteral("Extraktion abgebrochen."));
        return SeriesList;
    };
    if (!found)
        return stopped();

    // The log is made first and then shown in pieces of many lines, which
    // the memo takes far faster than line by line.
    QStringList lines;
    Extended adduct = 0;
    for (std::size_t k = 0; k < found->size(); ++k) {
        if (!keepGoing())
            return stopped();
        TSeries series;
        // The series holds pointers into the peaks of found, which outlives it inside this loop.
        for (TMassPeak& p : (*found)[k])
            series.Add(&p);
        // Once for all series: a formula that does not parse shows its
        // message once, not twice for every series.
        if (k == 0)
            adduct = RepeatUnitMass(edAdductIon->text());
        LogSeries(lines, k, series, adduct);
        std::size_t written = 0;
        for (const TMassPeak* p : series) {
            // Checking every 4096 peaks keeps the pump cheap: a series of 10000 peaks is checked
            // at the 4096th and the 8192nd.
            if (++written % 4096 == 0 && !keepGoing())
                return stopped();
            lines << "Mass: " + General(p->Mz) + "  Int.: " + General(p->Intensity);
        }
    }
    // A stop while the pieces go in takes back what this extraction wrote.
    const int before = Memo1->document()->isEmpty() ? 0 : Memo1->document()->blockCount();
    constexpr qsizetype kPiece = 20'000;
    // For example, 45000 lines go in as 3 pieces, and the stop flag is checked before the second
    // and the third.
    for (qsizetype from = 0; from < lines.size(); from += kPiece) {
        if (from > 0) {
            FEvents.Force();
            if (FStopRequested) {
                TruncateLog(*Memo1, before);
                return stopped();
            }
        }
        Memo1->Add(lines.mid(from, kPiece).join(QLatin1Char('\n')));
    }
    // SeriesList takes the new series only after the whole log is in the memo.
    SeriesList = std::move(*found);
    return SeriesList;
}

// Double-clicking the memo clears it.
void TfrmPolymer::Memo1DblClick() { Memo1->clear(); }
