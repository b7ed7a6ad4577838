/*
 * Builds the label checker window: on the left the formula, the label kind, the formula's isotope
 * chart and the fit settings, on the right the comparison chart, the statistics and two logs. Its
 * list commands edit the shared measured list through EditMeasuredList and then reload the
 * measured pattern, and the clean-up deletes measured rows that lie near no peak of any label
 * family. The CalcRunning and CalcFinished actions switch the window between a running state, with
 * a wait cursor and its commands disabled, and the idle state; FRunning marks the first. Printing
 * fills a report template's memos and draws both charts into bitmaps for the report's two picture
 * objects.
 */
#include "isotope_tools/label_checker.h"

#include "components/radio_group.h"
#include "engine/formula.h"
#include "isotope_tools/label_checker_private.h"
#include "platform/file_version.h"
#include "platform/main_form.h"
#include "platform/message_box.h"
#include "platform/report_host.h"
#include "platform/tool_window.h"
#include "platform/window_set.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace label_checker;

namespace {

const char* const kCaption = "Calculate the Degree of chemical Labels (D, 13C, 15N, 18O)";
const char* const kStartCaption = "Start Calculation";
// The template file name, turned into a full path by TfrmReport::TemplatePath.
const char* const kReportTemplate = "QVX_LableChecker.fr3";
// The program cited by its name and version: no address that could lead a
// reader of a paper anywhere else.
const char* const kAttribution = ", Zorvane, free software for mass spectrometry.";

// Report pictures: pixels per screen pixel (about 380 dpi on paper).
constexpr int kReportPictureScale = 4;
// Half-width of the clean-up's match of a measured row with a family peak.
constexpr double kCleanupWidth = 0.01;

QFont TahomaPixels(int pixels)
{
    // The size is set in pixels, so the text keeps its pixel size in the fixed-size window.
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    return f;
}

void SetUpSeries(TBarChart& chart, const char* title, const QColor& color, double width, double offset, bool active)
{
    // Series are kept in the order they are added, here Diff, Meas and Calcd in both charts; width
    // and offset are in percent, and an inactive series is added with Active false.
    TBarSeries& s = chart.AddSeries(QString::fromLatin1(title), color);
    s.BarWidthPercent = width;
    s.OffsetPercent = offset;
    s.Active = active;
    s.Outline = false;
    s.MarksVisible = false;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

TfrmLabelChecker::TfrmLabelChecker(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmLabelChecker"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(TahomaPixels(11));
    BuildControls();
    BuildMenu();
    ConnectEvents();
    // Raises the maximum of 12 that BuildControls set, so this must follow BuildControls.
    edMaxLabel->setMaximum(static_cast<int>(MaxLabelLimit));
    // Nothing is loaded yet; Clear and New disable Start again.
    btnCalcStart->setEnabled(false);
    // A single border with the system menu only: the window keeps its design
    // size and has nothing to minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // BuildMenu has already filled the menu bar, so adding its height keeps the central area at
    // 984 by 572 pixels.
    setFixedSize(984, 572 + menuBar()->sizeHint().height());
}

TfrmLabelChecker::~TfrmLabelChecker() = default;

void TfrmLabelChecker::showEvent(QShowEvent* event)
{
    // Over the main window, like the other tool windows; a window restored
    // from the task bar stays where it was.
    if (!event->spontaneous())
        CentreToolWindow(this, MainForm());
    QMainWindow::showEvent(event);
}

void TfrmLabelChecker::BuildControls()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outer = new QHBoxLayout(central);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(10);

    // Left: the formula, the label kind, the formula's pattern and the fit's settings.
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    outer->addLayout(left, 0);

    auto* formulaRow = new QHBoxLayout;
    auto* lblFormula = new QLabel(QStringLiteral("Formula"), central);
    // Formula shown at first start.
    edFormula = new QLineEdit(QStringLiteral("C12H30O4N3"), central);
    edFormula->setObjectName(QStringLiteral("edFormula"));
    edFormula->setToolTip(
        QStringLiteral("Enter the formula for which shall be fitted to the measured deuterated distribution."));
    lblFormula->setBuddy(edFormula);
    btnCleanupIsoList = new QPushButton(central);
    btnCleanupIsoList->setObjectName(QStringLiteral("btnCleanupIsoList"));
    btnCleanupIsoList->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    btnCleanupIsoList->setToolTip(
        QStringLiteral("Clean IsotopeList from trash signals - Formula has to be entered correctly first!"));
    btnCleanupIsoList->setFixedSize(26, 24);
    formulaRow->addWidget(lblFormula);
    formulaRow->addWidget(edFormula, 1);
    formulaRow->addWidget(btnCleanupIsoList);
    left->addLayout(formulaRow);

    lblIsotopeSelection = new QLabel(QStringLiteral("..."), central);
    lblIsotopeSelection->setObjectName(QStringLiteral("lblIsotopeSelection"));
    left->addWidget(lblIsotopeSelection);

    QStringList kinds;
    // Radio item i is kind LabelKindOfIndex(i), the same mapping LabelKind() uses, so item index
    // and kind stay in step.
    for (int i = 0; i < MS::LabelKindCount; ++i)
        kinds << QString::fromLatin1(MS::LabelKindInfo(MS::LabelKindOfIndex(i)).Caption);
    rgLabel = new TRadioGroup(QStringLiteral("Kind of Label"), kinds, central);
    rgLabel->setObjectName(QStringLiteral("rgLabel"));
    rgLabel->SetItemIndex(0);
    left->addWidget(rgLabel);

    FormulaIsoPattern = new TBarChartView(central);
    FormulaIsoPattern->setObjectName(QStringLiteral("FormulaIsoPattern"));
    FormulaIsoPattern->setToolTip(QStringLiteral("Isotope Pattern of Formula."));
    FormulaIsoPattern->setFixedSize(310, 150);
    {
        TBarChart& c = FormulaIsoPattern->Chart();
        c.ShowLegend = false;
        c.BottomAxis.Grid = false;
        c.LeftAxis.Grid = false;
        c.BottomAxis.LabelFont = TahomaPixels(7);
        c.LeftAxis.LabelFont = TahomaPixels(7);
        SetUpSeries(c, "Diff", Qt::red, 30, -10, false);
        SetUpSeries(c, "Meas", Qt::green, 30, -10, false);
        SetUpSeries(c, "Calcd", Qt::blue, 30, -10, true);
    }
    left->addWidget(FormulaIsoPattern);

    lblMonoMass = new QLabel(central);
    lblMonoMass->setObjectName(QStringLiteral("lblMonoMass"));
    left->addWidget(lblMonoMass);

    auto* settings = new QGridLayout;
    settings->setHorizontalSpacing(8);
    auto* lblMaxLabel = new QLabel(QStringLiteral("Max. Labels"), central);
    edMaxLabel = new QSpinBox(central);
    edMaxLabel->setObjectName(QStringLiteral("edMaxLabel"));
    // The upper bound of 12 is replaced in the constructor by MaxLabelLimit.
    edMaxLabel->setRange(1, 12);
    edMaxLabel->setValue(5);
    edMaxLabel->setToolTip(QStringLiteral("Enter maximum value of labeled sites."));
    lblMaxLabel->setBuddy(edMaxLabel);
    cbAutoEstimate = new QCheckBox(QStringLiteral("Auto Estimate Max Label"), central);
    cbAutoEstimate->setObjectName(QStringLiteral("cbAutoEstimate"));
    cbAutoEstimate->setChecked(true);
    cbAutoEstimate->setToolTip(QStringLiteral("If checked, Max Deuteration is calculated from the width of the "
                                              "measured distribution and the width of the formula isotope pattern."));
    auto* lblResoDelta = new QLabel(QStringLiteral("Resolution Delta"), central);
    edResoDelta = new QDoubleSpinBox(central);
    edResoDelta->setObjectName(QStringLiteral("edResoDelta"));
    edResoDelta->setDecimals(2);
    edResoDelta->setRange(0, 0.5);
    edResoDelta->setSingleStep(0.01);
    edResoDelta->setValue(0.03);
    edResoDelta->setToolTip(QStringLiteral("Window for combining signals to obtain artificial low resolution signal. "
                                           "Better messure at lower resoltion to avoid splitting isotope signals!"));
    lblResoDelta->setBuddy(edResoDelta);
    auto* lblIntCutoff = new QLabel(QStringLiteral("Intensity Cutoff"), central);
    edIntCutoff = new QSpinBox(central);
    edIntCutoff->setObjectName(QStringLiteral("edIntCutoff"));
    edIntCutoff->setRange(0, 1000000);
    edIntCutoff->setSingleStep(1000);
    edIntCutoff->setValue(0);
    edIntCutoff->setToolTip(QStringLiteral("Enter maximum value of labeled sites."));
    lblIntCutoff->setBuddy(edIntCutoff);
    settings->addWidget(lblMaxLabel, 0, 0);
    settings->addWidget(edMaxLabel, 0, 1);
    settings->addWidget(cbAutoEstimate, 0, 2);
    settings->addWidget(lblResoDelta, 1, 0);
    settings->addWidget(edResoDelta, 1, 1);
    settings->addWidget(lblIntCutoff, 2, 0);
    settings->addWidget(edIntCutoff, 2, 1);
    settings->setColumnStretch(2, 1);
    left->addLayout(settings);

    auto* buttons = new QHBoxLayout;
    btnCalcStart = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QString::fromLatin1(kStartCaption),
                                   central);
    btnCalcStart->setObjectName(QStringLiteral("btnCalcStart"));
    btnCalcStart->setToolTip(QStringLiteral(
        "Start calculation to fit formula with up to max deuteration sites to measured distribution."));
    // Wide enough for "Calc Cycle: 20" as well.
    btnCalcStart->setMinimumWidth(150);
    btnBreak = new QPushButton(QStringLiteral("Break"), central);
    btnBreak->setObjectName(QStringLiteral("btnBreak"));
    btnBreak->setEnabled(false);
    buttons->addWidget(btnCalcStart);
    buttons->addWidget(btnBreak);
    buttons->addStretch(1);
    left->addLayout(buttons);
    left->addStretch(1);

    // Right: the comparison chart, the statistics and the two logs.
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    outer->addLayout(right, 1);

    IsoCompChart = new TBarChartView(central);
    IsoCompChart->setObjectName(QStringLiteral("IsoCompChart"));
    IsoCompChart->setToolTip(QStringLiteral("Measured Isotope Pattern from IsotopeList compared to calculated fit."));
    {
        TBarChart& c = IsoCompChart->Chart();
        c.ShowLegend = true;
        c.BottomAxis.Title = QStringLiteral("m/z");
        c.BottomAxis.TitleFont.setItalic(true);
        c.LeftAxis.Title = QStringLiteral("Rel. Int.");
        SetUpSeries(c, "Diff", Qt::red, 50, -20, false);
        SetUpSeries(c, "Meas", Qt::green, 50, 0, true);
        SetUpSeries(c, "Calcd", Qt::blue, 50, -10, true);
    }
    IsoCompChart->setMinimumHeight(260);
    right->addWidget(IsoCompChart, 3);

    gbStatistics = new QGroupBox(QStringLiteral("Statistical Results"), central);
    gbStatistics->setObjectName(QStringLiteral("gbStatistics"));
    auto* stats = new QHBoxLayout(gbStatistics);
    stats->setContentsMargins(8, 2, 8, 4);
    lblDiffValue = new QLabel(gbStatistics);
    lblDiffValue->setObjectName(QStringLiteral("lblDiffValue"));
    lblErrorSum = new QLabel(gbStatistics);
    lblErrorSum->setObjectName(QStringLiteral("lblErrorSum"));
    lblError = new QLabel(gbStatistics);
    lblError->setObjectName(QStringLiteral("lblError"));
    // The three statistics can be selected and copied with the mouse; each is at least one text
    // line high.
    for (QLabel* l : {lblDiffValue, lblErrorSum, lblError}) {
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setMinimumHeight(fontMetrics().height() + 2);
        stats->addWidget(l, 1);
    }
    right->addWidget(gbStatistics);

    auto* logs = new QHBoxLayout;
    Memo1 = new QPlainTextEdit(central);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    MemoIsoList = new QPlainTextEdit(central);
    MemoIsoList->setObjectName(QStringLiteral("MemoIsoList"));
    for (QPlainTextEdit* memo : {Memo1, MemoIsoList}) {
        memo->setReadOnly(true);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Tab stops every eight 'x' widths, so the TAB-separated lines of the logs form columns.
        memo->setTabStopDistance(memo->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 8);
    }
    logs->addWidget(Memo1, 3);
    logs->addWidget(MemoIsoList, 2);
    right->addLayout(logs, 2);

    // In no menu; they serve only to switch the window between running and finished.
    CalcRunning = new QAction(QStringLiteral("CalcRunning"), this);
    CalcRunning->setObjectName(QStringLiteral("CalcRunning"));
    CalcFinished = new QAction(QStringLiteral("CalcFinished"), this);
    CalcFinished->setObjectName(QStringLiteral("CalcFinished"));

    // Needed by eventFilter for Ctrl+C; only the widgets that exist at this point get the filter.
    for (QWidget* w : central->findChildren<QWidget*>())
        w->installEventFilter(this);
}

void TfrmLabelChecker::BuildMenu()
{
    auto item = [this](QMenu* menu, QAction*& action, const char* name, const QString& text,
                       void (TfrmLabelChecker::*handler)()) {
        // Without a menu the action goes straight onto the menu bar, as Close does.
        action = menu ? menu->addAction(text) : menuBar()->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        // The handler is a member pointer called on this window when the action triggers.
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    item(nullptr, Close1, "Close1", QStringLiteral("C&lose"), &TfrmLabelChecker::Close1Click);
    IsotopeList = menuBar()->addMenu(QStringLiteral("&IsotopeList"));
    IsotopeList->setObjectName(QStringLiteral("IsotopeList"));
    item(IsotopeList, New1, "New1", QStringLiteral("New"), &TfrmLabelChecker::New1Click);
    item(IsotopeList, Edit1, "Edit1", QStringLiteral("Edit"), &TfrmLabelChecker::Edit1Click);
    item(IsotopeList, Clear1, "Clear1", QStringLiteral("Clear"), &TfrmLabelChecker::Clear1Click);
    Results1 = menuBar()->addMenu(QStringLiteral("Results"));
    Results1->setObjectName(QStringLiteral("Results1"));
    item(Results1, Copy1, "Copy1", QStringLiteral("Copy"), &TfrmLabelChecker::Copy1Click);
    Copy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // Ctrl+C works anywhere in the window, not only in a focused widget.
    Copy1->setShortcutContext(Qt::WindowShortcut);
    item(Results1, PrintReport, "PrintReport", QStringLiteral("Print..."), &TfrmLabelChecker::PrintReportClick);
    // Disabled until the first fit; the actions go with the menu, so that
    // Ctrl+C does nothing before either.
    Results1->menuAction()->setEnabled(false);
    Copy1->setEnabled(false);
    PrintReport->setEnabled(false);
}

void TfrmLabelChecker::ConnectEvents()
{
    connect(btnCalcStart, &QPushButton::clicked, this, [this] { btnCalcStartClick(); });
    connect(btnBreak, &QPushButton::clicked, this, [this] { btnBreakClick(); });
    connect(btnCleanupIsoList, &QPushButton::clicked, this, [this] { btnCleanupIsoListClick(); });
    connect(rgLabel, &TRadioGroup::OnClick, this, [this] { rgLabelClick(); });
    connect(edMaxLabel, &QSpinBox::valueChanged, this, [this] { edMaxLabelChange(); });
    connect(edFormula, &QLineEdit::textChanged, this, [this] { edFormulaChange(); });
    connect(edFormula, &QLineEdit::editingFinished, this, [this] { edFormulaExit(); });
    connect(cbAutoEstimate, &QCheckBox::clicked, this, [this] { cbAutoEstimateClick(); });
    connect(edResoDelta, &QDoubleSpinBox::valueChanged, this, [this] { edResoDeltaChange(); });
    // The intensity cutoff goes to the same handler as the resolution delta.
    connect(edIntCutoff, &QSpinBox::valueChanged, this, [this] { edResoDeltaChange(); });
    connect(CalcRunning, &QAction::triggered, this, [this] { CalcRunningExecute(); });
    connect(CalcFinished, &QAction::triggered, this, [this] { CalcFinishedExecute(); });
}

bool TfrmLabelChecker::eventFilter(QObject* watched, QEvent* event)
{
    // A widget that accepts ShortcutOverride for Ctrl+C takes the key itself; this runs only while
    // Copy is enabled.
    if (event->type() == QEvent::ShortcutOverride && Copy1->isEnabled() &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        const auto* line = qobject_cast<QLineEdit*>(watched);
        const auto* memo = qobject_cast<QPlainTextEdit*>(watched);
        // With text selected the widget keeps Ctrl+C and copies its selection.
        const bool selection = (line && line->hasSelectedText()) || (memo && memo->textCursor().hasSelection());
        if (!selection) {
            // Not overridden: the window's shortcut takes the key.
            event->ignore();
            // Filtered out here, so the widget never sees the override.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmLabelChecker::closeEvent(QCloseEvent* event)
{
    // The close box only hides the window; its state stays.
    event->accept();
}

// The kind of the selected radio item.
MS::TLabelKind TfrmLabelChecker::LabelKind() const { return MS::LabelKindOfIndex(rgLabel->ItemIndex()); }

// ---------------------------------------------------------------------------
// Running and finished states

void TfrmLabelChecker::CalcRunningExecute()
{
    FRunning = true;
    // FRunning makes the clean-up refuse to start; the cursor saved here is put back by
    // CalcFinishedExecute.
    SavedCursor = cursor();
    setCursor(Qt::WaitCursor);
    SetCommandsEnabled(false);
    btnBreak->setEnabled(true);
}

void TfrmLabelChecker::CalcFinishedExecute()
{
    setCursor(SavedCursor);
    SetCommandsEnabled(true);
    btnBreak->setEnabled(false);
    // The running fit may have changed the caption; the constant puts it back.
    btnCalcStart->setText(QString::fromLatin1(kStartCaption));
    FRunning = false;
}

void TfrmLabelChecker::SetCommandsEnabled(bool enabled)
{
    // The clean-up button too: a clean-up would replace the family patterns
    // and the measured pattern a running fit reads.
    for (QWidget* w : std::initializer_list<QWidget*>{btnCalcStart, edFormula, edMaxLabel, Memo1, IsoCompChart,
                                                      cbAutoEstimate, rgLabel, edResoDelta, edIntCutoff,
                                                      btnCleanupIsoList})
        w->setEnabled(enabled);
    for (QAction* a : {Close1, IsotopeList->menuAction(), Results1->menuAction(), Copy1, PrintReport, New1, Edit1,
                       Clear1})
        a->setEnabled(enabled);
}

// ---------------------------------------------------------------------------
// Commands

void TfrmLabelChecker::New1Click()
{
    // Without the dialog nothing changes, not even Start.
    if (!frmIsotopeList)
        return;
    // Disabled before the dialog: New empties the list, so Start stays disabled when the user
    // leaves without Close.
    btnCalcStart->setEnabled(false);
    if (EditMeasuredList(TMeasuredListEdit::New, this))
        LoadListedPattern();
}

void TfrmLabelChecker::Edit1Click()
{
    // Edit keeps the list and the state of Start when the dialog is not left with Close.
    if (EditMeasuredList(TMeasuredListEdit::Edit, this))
        LoadListedPattern();
}

void TfrmLabelChecker::LoadListedPattern()
{
    // A warning when no measured pattern could be taken from the list.
    if (!LoadMeasuredPattern())
        MessageDlg(QString::fromLatin1(kNoSignalMessage), QStringLiteral("Error"), QMessageBox::Warning,
                   QMessageBox::Ok, this);
}

void TfrmLabelChecker::Clear1Click()
{
    // Closes the shared table itself, not only this window's copy of its peaks.
    if (TMeasuredTable* table = SharedTable())
        table->Close();
    if (MeasuredPeaks)
        MeasuredPeaks->clear();
    lblIsotopeSelection->clear();
    MemoIsoList->clear();
    btnCalcStart->setEnabled(false);
    ClearRun();
}

void TfrmLabelChecker::Close1Click()
{
    // Unlike the close box, the Close command also empties the list and the solution before
    // hiding.
    Clear1Click();
    Solution.clear();
    hide();
}

void TfrmLabelChecker::Copy1Click()
{
    // As plain text, TABs and all, whatever is selected in the log.
    QApplication::clipboard()->setText(Memo1->toPlainText());
}

void TfrmLabelChecker::rgLabelClick()
{
    // A new label kind marks the family patterns for rebuilding; the maximum is then estimated
    // again or only clamped.
    MaxLabelChanged = true;
    if (cbAutoEstimate->isChecked())
        AutoEstimateMaxLabel();
    else
        edMaxLabelChange();
}

void TfrmLabelChecker::edMaxLabelChange()
{
    MaxLabelChanged = true;
    const int sites = LabelSiteCount();
    // setValue fires valueChanged and this handler once more, which stops because the value now
    // fits: with 3 sites and 5 entered it sets 3, and the second call leaves it.
    if (edMaxLabel->value() > sites)
        edMaxLabel->setValue(sites);
}

void TfrmLabelChecker::edFormulaExit()
{
    ShowFormulaPattern();
    AutoEstimateMaxLabel();
}

void TfrmLabelChecker::btnCleanupIsoListClick()
{
    TMeasuredTable* table = SharedTable();
    // Nothing happens while a fit runs or while the shared table is closed.
    if (FRunning || !table || !table->Active())
        return;
    {
        // The clean-up runs inside the guard's scope, which ends before the measured pattern is
        // reloaded from the cleaned table.
        TFinishGuard finish(this);
        CleanupSharedList(*table);
    }
    LoadMeasuredPattern();
}

void TfrmLabelChecker::CleanupSharedList(TMeasuredTable& table)
{
    // The formula object is made on first use and parsed again from the edit each time.
    if (!Formula)
        Formula = std::make_unique<MS::TFormula>();
    Formula->Parse(edFormula->text().toStdString());
    // The number of atoms of the label's element in the formula, passed on to LabelPatterns.
    const int sites = MS::NaturalAtomCount(*Formula, MS::LabelKindInfo(LabelKind()).Symbol);
    ShowFormulaPattern();
    LowestMass = static_cast<double>(Formula->MonoisotopicMass());
    const bool inRange = MS::MeasuredPatternInRange(MeasuredPeaks ? *MeasuredPeaks : MS::TPeakPattern(), LowestMass,
                                                    edMaxLabel->value(), LabelKind());
    Memo1->clear();
    // Out of range, only the message is logged; the window is not switched to running and no row
    // is deleted.
    if (!inRange) {
        Memo1->appendPlainText(QString::fromLatin1(kOutOfRange));
        return;
    }
    CalcRunningExecute();
    // The families are rebuilt only when the maximum, the formula or the label kind changed or
    // none exist; only MaxLabelChanged is reset here.
    if (MaxLabelChanged || FormulaChanged || !LabelPatternList || LabelPatternList->Empty()) {
        LabelPatterns(*Formula, sites);
        MaxLabelChanged = false;
    }
    // Without any family no row is deleted.
    if (LabelPatternList->Empty())
        return;
    // A row stays when it lies near a peak of any family; the log names the
    // first such peak of each row that stays.
    const int z = Formula->TotalCharge();
    std::vector<int> doomed;
    for (int row = 0; row < table.RecordCount(); ++row) {
        const double m = table.Row(row).Mass;
        const TMassPeak* found = nullptr;
        // The search stops at the first family with a matching peak, so each row that stays logs
        // the m/z of exactly one peak.
        for (const MS::TPeakPattern& family : LabelPatternList->Patterns()) {
            const auto hit = std::find_if(family.begin(), family.end(), [&](const TMassPeak& p) {
                return MS::MatchesPeakWithin(p.Mz, m, z, kCleanupWidth);
            });
            if (hit != family.end()) {
                found = &*hit;
                break;
            }
        }
        if (found)
            Memo1->appendPlainText(G(found->Mz));
        else
            doomed.push_back(row);
    }
    // All doomed rows are deleted in one call after the loop, so the row indices stay valid while
    // it runs; with rows at 300.10, 301.11 and 450.0 and family peaks near only the first two, row
    // 2 goes.
    table.DeleteRows(std::move(doomed));
}

// ---------------------------------------------------------------------------
// The report

QString TfrmLabelChecker::CitationText(const QString& version)
{
    // The version text goes between the sentence and the attribution.
    return QStringLiteral("Citation of QVX software in scientific publications: The computer software QVX "
                          "(Zorvane) was used to (e.g. simulate isotope patterns, evaluate the degree of "
                          "deuteration/labelling, evaluate elemental compositions). QVX Version ") +
           version + QString::fromLatin1(kAttribution);
}

void TfrmLabelChecker::PrintReportClick()
{
    // Without the report window or with a template that does not load, nothing is printed.
    if (!frmReport || !frmReport->LoadTemplate(TfrmReport::TemplatePath(QString::fromLatin1(kReportTemplate))))
        return;
    TReport& report = frmReport->QVXReport;
    report.SetMemoText(QStringLiteral("QVXVersion"), CitationText(ProgramVersionText()));
    // Formula and mass appear only once a formula object exists, from a clean-up or a fit.
    if (Formula) {
        Formula->Parse(edFormula->text().toStdString());
        report.SetMemoText(QStringLiteral("Formula"), QString::fromStdString(Formula->FormulaText()));
        report.SetMemoText(QStringLiteral("Mass"), F(Formula->MonoisotopicMass(), 2));
    }
    // The statistics appear only for positive values; ErrorSum is the square root of MinFitError,
    // so 0.0004 gives 0.02.
    if (WeightSum > 0 && MinFitError > 0) {
        report.SetMemoText(QStringLiteral("DiffValue"), F(MinFitError, 6));
        report.SetMemoText(QStringLiteral("ErrorSum"), F(std::sqrt(MinFitError), 2));
        report.SetMemoText(QStringLiteral("Error"), F(MS::FitErrorPercent(MinFitError, WeightSum), 2));
    }
    report.SetMemoText(QStringLiteral("Memo"), Memo1->toPlainText());
    report.SetMemoText(QStringLiteral("MemoMassList"), MemoIsoList->toPlainText());

    // Title, subject and file name of the PDF use the formula as typed, not as parsed.
    const QString typed = edFormula->text();
    TPdfExport& pdf = frmReport->QVX_PDFExport;
    pdf.Title = QStringLiteral("Report on ") + typed;
    pdf.Author = QStringLiteral("QVX LabelChecker");
    pdf.Subject = QStringLiteral("QVX LabelChecker Report on ") + typed;
    pdf.FileName = QStringLiteral("QVX_LabelChecker_Report_") + typed;

    // Set on every print, so the report's callback always draws this window's charts.
    report.OnBeforePrint = [this](TReportObject& object) { LabelCheckerReportBeforePrint(object); };
    frmReport->ShowReport(this);
}

void TfrmLabelChecker::LabelCheckerReportBeforePrint(TReportObject& object)
{
    // Only the two objects with these names get a chart; every other object is left as it is.
    const TBarChartView* chart = object.Name == QLatin1String("DistributionUnlabelled") ? FormulaIsoPattern
                                 : object.Name == QLatin1String("DistributionFitted")   ? IsoCompChart
                                                                                        : nullptr;
    const QSize size = object.PixelSize();
    if (!chart || !object.IsPicture() || size.isEmpty())
        return;
    // The charts travel as pictures of their own in the report and its PDF:
    // bitmaps of the object's size at print resolution, drawn as they stand;
    // a picture too large for that gets a coarser bitmap.
    const double scale = object.BitmapScale(kReportPictureScale);
    // An object of 310 by 150 pixels at scale 4 gives a bitmap of 1240 by 600; BitmapScale may
    // return a smaller scale.
    QImage picture(static_cast<int>(std::ceil(size.width() * scale)), static_cast<int>(std::ceil(size.height() * scale)),
                   QImage::Format_RGB32);
    // A bitmap that cannot be made leaves the object as it was.
    if (picture.isNull())
        return;
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // With the painter scaled, the chart draws in the object's own pixel coordinates and fills
        // the larger bitmap.
        painter.scale(scale, scale);
        chart->Chart().render(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    // The Svg is emptied and the bitmap set, so the object carries only the bitmap.
    object.Svg.clear();
    object.Image = picture;
}
