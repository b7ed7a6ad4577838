/*
 * A dialog that gathers sample and measurement details and up to MaxEntries ion entries, then
 * fills a report template and shows it. Entries live in a fixed array whose first EntryCount slots
 * match the rows of LBIonList one for one; AddEntry appends to both, and a double-click removes
 * from both. The work-group list is read from Groups.ini in the user configuration folder when the
 * program shows the dialog, and written back in done only when it changed and the file was read in
 * full. Printing loads the template, sets its memo fields, fills one bar chart per entry, and
 * installs a hook that draws each chart into its picture object.
 */
#include "composition_search/accu_report.h"

#include "composition_search/iso_comp.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/report.h"
#include "platform/report_host.h"
#include "platform/window_set.h"
#include "rtl/file_io.h"
#include "rtl/program_folder.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Joined to AppDir as it stands, with no separator added between them.
const char* const kTemplateName = "QVX_AccuReport.fr3";
// Shared by both inlet combos; cbInstrumentSelect relies on "ESI Capillary" being the first item
// here, since it picks the reference inlet by index 0.
const QStringList kInlets = {"ESI Capillary", "Crucible", "Septum", "Target", "GC", "HPLC", "Gas Inlet"};
// The only matching method that needs no reference: cbMatchMethodSelect hides gbReference exactly
// when this text is chosen.
const QString kExternalCalibration = QStringLiteral("HR with external calibration");

// The combo is owned by parent through Qt's parent chain, so it is deleted along with the dialog.
QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items, bool editable)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(editable);
    // A typed text is the field's value, never a new item of the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    return combo;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

} // namespace

TfrmAccuReport::TfrmAccuReport(QWidget* parent)
    : QDialog(parent)
    , AppDir(QString::fromStdString(rtl::ProgramFolder()))
{
    setObjectName("frmAccuReport");
    setWindowTitle("Accurate Mass Report");
    BuildControls();
    // Entries are numbered from 1 here; Chart throws for any number outside 1..4, so MaxEntries
    // above 4 would throw during construction.
    for (int k = 1; k <= MaxEntries; ++k) {
        TBarChart& chart = Chart(k);
        chart.ShowLegend = false;
        chart.LeftAxis.Visible = false;
        chart.LeftAxis.Grid = false;
        chart.BottomAxis.Grid = false;
        // Each bar's mass under it, as a whole number: the bars stand at
        // (nearly) whole masses, between which evenly stepped values would
        // put ticks such as 195.5.
        chart.BottomAxis.LabelStyle = TAxisLabelStyle::BarLabels;
        // BarSeries addresses series 0 to 2 of each chart, so each chart is expected to hold at
        // least three series after this call.
        AddComparisonSeries(chart);
    }
}

// Maps a 1-based entry number onto one of the four chart members; any other number throws
// out_of_range.
TBarChart& TfrmAccuReport::Chart(int k)
{
    switch (k) {
    case 1:
        return Chart1;
    case 2:
        return Chart2;
    case 3:
        return Chart3;
    case 4:
        return Chart4;
    }
    throw std::out_of_range("chart " + std::to_string(k) + " of the report does not exist");
}

// Three bar series per chart, numbered from 1: n=1..3 give chart 1, series 0..2; n=4 gives chart
// (6/3)=2, series 0; n=12 gives chart 14/3=4, series 11%3=2.
TBarSeries& TfrmAccuReport::BarSeries(int n) { return Chart((n + 2) / 3).Series((n - 1) % 3); }

// Rounds half up and prints no decimals: 195.5 gives "196", 195.49 gives "195", -0.5 gives "0".
QString TfrmAccuReport::BarLabel(double x) { return QString::number(std::floor(x + 0.5), 'f', 0); }

TfrmAccuReport::~TfrmAccuReport() = default;

void TfrmAccuReport::BuildControls()
{
    // Sample.
    auto* sample = new QGroupBox("Sample", this);
    lbEditSampleName = MakeEdit(sample, "lbEditSampleName");
    lbEditSampleSupplier = MakeEdit(sample, "lbEditSampleSupplier");
    lbEditSampleFileName = MakeEdit(sample, "lbEditSampleFileName");
    cbWorkgroup = MakeCombo(sample, "cbWorkgroup", {}, true);
    auto* sampleForm = new QFormLayout(sample);
    sampleForm->addRow("Sample Name", lbEditSampleName);
    sampleForm->addRow("Sample Supplier", lbEditSampleSupplier);
    sampleForm->addRow("Sample File Name", lbEditSampleFileName);
    sampleForm->addRow("Workgroup", cbWorkgroup);

    // Instrument and method.
    auto* method = new QGroupBox("Measurement", this);
    cbInstrument = MakeCombo(method, "cbInstrument",
                             {"Orbitrap XL ETD (Thermo Fisher)", "MicroTof (Bruker Daltonik)",
                              "AutoFlex Speed (Bruker Daltonik)"},
                             true);
    // Starts with no instrument chosen and an empty edit text, so the user's first pick fires
    // activated and applies the defaults.
    cbInstrument->setCurrentIndex(-1);
    lbEditResolution = MakeEdit(method, "lbEditResolution");
    cbIonMethod = MakeCombo(method, "cbIonMethod", {"ESI", "EI", "CI", "MALDI", "APCI"}, false);
    cbMatchMethod = MakeCombo(method, "cbMatchMethod",
                              {kExternalCalibration, "HR with internal calibration", "Voltage Scan", "Peak Matching",
                               "GC Exact Mass"},
                              true);
    cbSubstInlet = MakeCombo(method, "cbSubstInlet", kInlets, true);
    auto* methodForm = new QFormLayout(method);
    methodForm->addRow("Instrument", cbInstrument);
    methodForm->addRow("Resolution", lbEditResolution);
    methodForm->addRow("Ionization Method", cbIonMethod);
    methodForm->addRow("Matching Method", cbMatchMethod);
    methodForm->addRow("Substance Inlet", cbSubstInlet);

    gbReference = new QGroupBox("Reference", this);
    gbReference->setObjectName("gbReference");
    cbRefComp = MakeCombo(gbReference, "cbRefComp", {"HP-Tune-Mix", "PFK", "PFTBA", "Ultramark", "Triazin", "LHRH-Amid"},
                          true);
    cbRefComp->setEditText("HP-Tune-Mix");
    cbRefInlet = MakeCombo(gbReference, "cbRefInlet", kInlets, true);
    auto* refForm = new QFormLayout(gbReference);
    refForm->addRow("Reference Compound", cbRefComp);
    refForm->addRow("Reference Inlet", cbRefInlet);
    // Hidden until a matching method other than external calibration is picked; btnReportClick
    // reads this state to decide whether reference lines print.
    gbReference->hide();

    // Ions and comment.
    auto* ions = new QGroupBox("Ion List", this);
    ions->setToolTip("double-click to delete single entry");
    LBIonList = new QListWidget(ions);
    LBIonList->setObjectName("LBIonList");
    LBIonList->setToolTip("double-click to delete single entry");
    // Leaves room for about five rows of text plus 8 pixels of frame.
    LBIonList->setMinimumHeight(LBIonList->fontMetrics().height() * 5 + 8);
    (new QVBoxLayout(ions))->addWidget(LBIonList);

    auto* comment = new QGroupBox("Comment", this);
    MemComment = new QPlainTextEdit(comment);
    MemComment->setObjectName("MemComment");
    btnIonMass = new QPushButton("Ion mass", comment);
    btnIonMass->setObjectName("btnIonMass");
    Button3 = new QPushButton("Not valid for publication", comment);
    Button3->setObjectName("Button3");
    Button4 = new QPushButton("Clear", comment);
    Button4->setObjectName("Button4");
    auto* helpers = new QHBoxLayout;
    helpers->addWidget(btnIonMass);
    helpers->addWidget(Button3);
    helpers->addWidget(Button4);
    auto* commentLayout = new QVBoxLayout(comment);
    commentLayout->addWidget(MemComment);
    commentLayout->addLayout(helpers);

    btnReport = new QPushButton("&Print Report", this);
    btnReport->setObjectName("btnReport");
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "Close", this);
    BitBtn1->setObjectName("BitBtn1");

    auto* left = new QVBoxLayout;
    left->addWidget(sample);
    left->addWidget(method);
    left->addWidget(gbReference);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(ions);
    right->addWidget(comment, 1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnReport);
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);

    // Enter in a field must not print or add a comment line.
    for (QPushButton* b : {btnIonMass, Button3, Button4, btnReport, BitBtn1})
        b->setAutoDefault(false);

    // activated fires only on a user's pick, not on setCurrentText, so cbInstrumentSelect setting
    // cbMatchMethod does not reach cbMatchMethodSelect; that is why it hides gbReference itself.
    connect(cbInstrument, &QComboBox::activated, this, [this] { cbInstrumentSelect(); });
    connect(cbMatchMethod, &QComboBox::activated, this, [this] { cbMatchMethodSelect(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(btnIonMass, &QPushButton::clicked, this, [this] { btnIonMassClick(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(LBIonList, &QListWidget::itemDoubleClicked, this, [this] { LBIonListDblClick(); });
    connect(btnReport, &QPushButton::clicked, this, [this] { btnReportClick(); });
    // Close goes through reject and therefore through done, so FormClose runs and the list is
    // saved.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

// Two entries count as equal when their formula, calculated and measured mass texts all match;
// only the first EntryCount slots are searched.
bool TfrmAccuReport::HasEntry(const TRepEntry& entry) const
{
    for (int k = 0; k < EntryCount; ++k) {
        const TRepEntry& e = Entries[static_cast<size_t>(k)];
        if (e.MolFormula == entry.MolFormula && e.CalcMass == entry.CalcMass && e.MeasMass == entry.MeasMass)
            return true;
    }
    return false;
}

// Returns false and changes nothing when all slots are full. Duplicates are not refused here;
// HasEntry is there for that. The row text is CalcMass, and row i always stands for slot i.
bool TfrmAccuReport::AddEntry(TRepEntry entry)
{
    if (EntryCount >= MaxEntries)
        return false;
    LBIonList->addItem(entry.CalcMass);
    Entries[static_cast<size_t>(EntryCount)] = std::move(entry);
    ++EntryCount;
    return true;
}

// Keeps the filled slots contiguous: removing slot 0 of 3 moves slots 1..3 down to 0..2, clears
// slot 3 and leaves EntryCount at 2. The list widget is not touched; the caller removes the row
// itself. An index out of range is ignored.
void TfrmAccuReport::RemoveEntry(int i)
{
    if (i < 0 || i >= EntryCount)
        return;
    for (int k = i; k + 1 < MaxEntries; ++k)
        Entries[static_cast<size_t>(k)] = Entries[static_cast<size_t>(k + 1)];
    Entries[MaxEntries - 1] = TRepEntry{};
    --EntryCount;
}

// Empties the slots and the visible list together, so both stay aligned at zero entries.
void TfrmAccuReport::ClearEntries()
{
    Entries.fill(TRepEntry{});
    EntryCount = 0;
    LBIonList->clear();
}

QString TfrmAccuReport::GroupsFileName() { return QDir(UserConfigFolder()).filePath("Groups.ini"); }

// Spontaneous show events come from the window system, such as restoring the window; only a show
// issued by the program reloads the work groups.
void TfrmAccuReport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// accept and reject both end here, so FormClose runs whichever way the dialog is closed through
// them.
void TfrmAccuReport::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TfrmAccuReport::FormShow()
{
    // SampleFileName is expected to be set by the caller before the dialog is shown.
    lbEditSampleFileName->setText(SampleFileName);
    const QString fileName = GroupsFileName();
    // A fresh installation has no list yet.
    if (!QFileInfo::exists(fileName) && !QFileInfo(fileName).isSymLink()) {
        cbWorkgroup->clear();
        FGroupsRead.clear();
        FGroupsUnreadable = false;
        return;
    }
    rtl::TDecodedText text;
    try {
        // Reads at most 16 << 20 = 16,777,216 bytes; the name is encoded the way Qt encodes file
        // names for the platform.
        text = rtl::DecodeText(rtl::ReadFileAll(QFile::encodeName(fileName).toStdString(), 16u << 20));
    } catch (const rtl::EInOutError& e) {
        // The list keeps what it holds, and the file is not written over.
        FGroupsUnreadable = true;
        MessageDlg("The work groups cannot be read.\n" + QString::fromStdString(e.what()) +
                       "\nThe file is left as it is.",
                   "Accurate Mass Report", QMessageBox::Warning);
        return;
    }
    // Remembered so that FormClose writes the file back in the same encoding where it can.
    FGroupsEncoding = text.Encoding;
    const std::vector<int>& undecodable = text.UndecodableLines;
    QStringList groups;
    int lineNo = 0;
    // FGroupsLineEnd is passed to the split and is then appended after every group when FormClose
    // writes the list.
    for (const std::string& line : rtl::SplitLines(text.Text, &FGroupsLineEnd)) {
        // What cannot be read is no group.
        if (std::binary_search(undecodable.begin(), undecodable.end(), ++lineNo))
            continue;
        const QString name = QString::fromStdString(line);
        // Blank and whitespace-only lines are dropped, but names are kept untrimmed.
        if (!name.trimmed().isEmpty())
            groups << name;
    }
    FGroupsRead = groups;
    // Writing the list back would lose those lines for good.
    FGroupsUnreadable = !undecodable.empty();
    if (FGroupsUnreadable)
        MessageDlg("The work groups file \"" + QDir::toNativeSeparators(fileName) + "\": " +
                       QString::fromStdString(rtl::UndecodableLinesText(undecodable)) +
                       ".\nThe list leaves them out, and the file is left as it is.",
                   "Accurate Mass Report", QMessageBox::Warning);
    // clear() also empties an editable combo's text, so the text is saved first.
    const QString typed = cbWorkgroup->currentText();
    cbWorkgroup->clear();
    cbWorkgroup->addItems(groups);
    // The text chosen or typed last time stays in the field.
    cbWorkgroup->setEditText(typed);
}

// Only the combo's items are compared with what was read; with NoInsert a typed work group never
// becomes an item. A fresh installation reads and writes nothing, since both lists are empty.
void TfrmAccuReport::FormClose()
{
    QStringList groups;
    for (int i = 0; i < cbWorkgroup->count(); ++i)
        groups << cbWorkgroup->itemText(i);
    // Rewriting an unchanged list could only lose what this program does not
    // keep of the file (its blank lines, say); a file that could not be read
    // would be lost altogether.
    if (FGroupsUnreadable || groups == FGroupsRead)
        return;
    std::string text;
    for (const QString& g : groups)
        text += g.toStdString() + FGroupsLineEnd;
    // Chooses an encoding that can hold the text, preferring the one the file was read in.
    const rtl::TTextEncoding encoding = rtl::WritableEncoding(text, FGroupsEncoding);
    const QString fileName = GroupsFileName();
    try {
        // Creates the configuration folder when it is missing; if that fails, the write that
        // follows throws and the message is shown.
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        rtl::WriteFileAtomic(QFile::encodeName(fileName).toStdString(), rtl::EncodeText(text, encoding));
        // Updated only after a successful write, so closing again with the same list writes
        // nothing, and a failed write is tried again next time.
        FGroupsRead = groups;
    } catch (const rtl::EInOutError& e) {
        MessageDlg("The work groups could not be saved.\n" + QString::fromStdString(e.what()),
                   "Accurate Mass Report", QMessageBox::Warning);
    }
}

// Resets the measurement to ESI defaults on every pick; the resolution is filled only while empty,
// so a typed value survives. Index 0 gives "ESI Capillary" and "HP-Tune-Mix".
void TfrmAccuReport::cbInstrumentSelect()
{
    gbReference->hide();
    if (lbEditResolution->text().isEmpty())
        lbEditResolution->setText("> 20,000");
    cbIonMethod->setCurrentText("ESI");
    cbSubstInlet->setCurrentText("ESI Capillary");
    cbRefInlet->setCurrentIndex(0);
    cbRefComp->setCurrentIndex(0);
    cbMatchMethod->setCurrentText(kExternalCalibration);
}

// Any text other than external calibration, including a typed one, shows the reference group.
void TfrmAccuReport::cbMatchMethodSelect() { gbReference->setVisible(cbMatchMethod->currentText() != kExternalCalibration); }

void TfrmAccuReport::Button4Click() { MemComment->clear(); }

void TfrmAccuReport::btnIonMassClick()
{
    MemComment->appendPlainText(
        "Measured and calculated masses are true ion masses, taking into account the mass of lost (or added) "
        "electrons.");
}

void TfrmAccuReport::Button3Click()
{
    MemComment->appendPlainText(
        "Measurement is not valid for publication, because the supplied compound is not sufficiently pure!");
}

// currentRow is -1 when no row is current. The slot is removed before the row, so that slots and
// rows stay in the same order.
void TfrmAccuReport::LBIonListDblClick()
{
    const int i = LBIonList->currentRow();
    if (i < 0)
        return;
    RemoveEntry(i);
    // takeItem hands ownership of the item to the caller, so it is deleted here.
    delete LBIonList->takeItem(i);
}

// Day/month/year with no zero padding: day 5 of month 3 prints as 5/3/ followed by the year.
QString TfrmAccuReport::DateText(const QDate& date)
{
    return QString::number(date.day()) + "/" + QString::number(date.month()) + "/" + QString::number(date.year());
}

// No extension is added; the sample name is used as typed.
QString TfrmAccuReport::PdfFileName(const QString& sampleName) { return "QVX_Elemental_Results_for_" + sampleName; }

// frmReport must be set; the only caller checks that first.
void TfrmAccuReport::SetReportMemo(const QString& name, const QString& text)
{
    frmReport->QVXReport.SetMemoText(name, text);
}

void TfrmAccuReport::btnReportClick()
{
    // Without a report form, or when the template fails to load, nothing is printed.
    if (!frmReport)
        return;
    const QString dateText = DateText(QDate::currentDate());
    if (!frmReport->LoadTemplate(AppDir + kTemplateName))
        return;

    // isHidden reflects gbReference's own state whether or not the dialog itself is on screen.
    const bool reference = !gbReference->isHidden();
    SetReportMemo("Name", lbEditSampleName->text());
    SetReportMemo("Supplier", lbEditSampleSupplier->text());
    SetReportMemo("Filename", lbEditSampleFileName->text());
    SetReportMemo("Group", cbWorkgroup->currentText());
    SetReportMemo("Instrument", cbInstrument->currentText());
    SetReportMemo("IonMethod", cbIonMethod->currentText());
    SetReportMemo("MatchMethod", cbMatchMethod->currentText());
    SetReportMemo("Resolution", lbEditResolution->text());
    SetReportMemo("SubstInlet", cbSubstInlet->currentText());
    SetReportMemo("RefInlet", reference ? cbRefInlet->currentText() : QString());
    SetReportMemo("RefCompound", reference ? cbRefComp->currentText() : QString());
    // A measurement without a reference prints no reference lines at all.
    for (const char* name : {"RefInletLabel", "RefInlet", "RefCompoundLabel", "RefCompound"})
        frmReport->QVXReport.SetObjectVisible(name, reference);
    SetReportMemo("Comment", MemComment->toPlainText());
    SetReportMemo("OrtDatum", dateText);
    // Every slot is written, so that an empty one shows nothing of the
    // template's own text.
    for (int k = 0; k < MaxEntries; ++k) {
        const TRepEntry& e = Entries[static_cast<size_t>(k)];
        const QString n = QString::number(k + 1);
        SetReportMemo("MeasMass" + n, e.MeasMass);
        SetReportMemo("CalcMass" + n, e.CalcMass);
        SetReportMemo("MolFormula" + n, e.MolFormula);
        SetReportMemo("DevMMU" + n, e.DevMMU);
        SetReportMemo("DevPPM" + n, e.DevPPM);
        SetReportMemo("IsoDistFit" + n, e.IsoDistFit);
    }
    // The charts must be filled before ShowReport, since the BeforePrint hook only reads them.
    FillCharts();

    TPdfExport& pdf = frmReport->QVX_PDFExport;
    const QString sample = lbEditSampleName->text();
    pdf.Title = sample;
    pdf.Author = "QVX Elemental Results";
    pdf.Subject = "Results for " + sample;
    pdf.FileName = PdfFileName(sample);

    // The hook is replaced on every print and captures this, so it draws from this dialog's charts
    // while the report is shown.
    frmReport->QVXReport.OnBeforePrint = [this](TReportObject& object) { AccuReportBeforePrint(object); };
    frmReport->ShowReport(this);
}

// Each chart is cleared first, so a removed entry leaves no bars; chart k holds the pattern of
// slot k-1.
void TfrmAccuReport::FillCharts()
{
    for (int k = 1; k <= MaxEntries; ++k) {
        Chart(k).ClearBars();
        const TPatternBlock& block = Entries[static_cast<size_t>(k - 1)].PatternBlock;
        if (block.HasPattern)
            FillComparisonSeries(Chart(k), block.Points(), &BarLabel);
    }
}

// Acts only on the objects named FitPic1 to FitPic4 and leaves every other report object as it is.
void TfrmAccuReport::AccuReportBeforePrint(TReportObject& object)
{
    for (int k = 1; k <= MaxEntries; ++k)
        if (object.Name == "FitPic" + QString::number(k)) {
            const TBarChart& chart = Chart(k);
            // An ion without pattern leaves its picture empty, not an axis
            // without bars.
            bool bars = false;
            for (int i = 0; i < chart.SeriesCount(); ++i)
                bars = bars || chart.Series(i).Count() > 0;
            if (!bars)
                return;
            // The chart is a member of the dialog, so the reference it captures stays valid as
            // long as the dialog lives.
            object.DrawPicture([&chart](QPainter& painter, const QRectF& rect) { chart.render(painter, rect); });
            return;
        }
}
