#include "isotope_tools/iso_dist.h"

#include "components/formula_view.h"
#include "components/xy_plot.h"
#include "engine/formula.h"
#include "platform/application.h"
#include "platform/main_form.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"
#include "platform/window_set.h"
#include "rtl/convert.h"
#include "rtl/file_io.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <new>
#include <span>

namespace {

const char* const kPrecisionHint =
    "Determines the precision of the isotopic distribution calculation. \r\n"
    "The lower the value the more less intensive isotope peaks will \r\n"
    "be neglected in advantage of calculation speed.";
const char* const kResolutionHint = "Enter resolution for the peak simulation here.";
const char* const kTotalProbHint = "Will be 100% if all isotope contributions are taken into account.\r\n"
                                   "Depends on Precision setting!";
const char* const kMoleculesHint = "Number of calculated descrete result molecules.";

const char* const kNoMemoryText = "There is not enough memory to compute the isotope pattern of this formula. "
                                  "Please choose a lower Precision or Resolution.";
const char* const kNoMemoryCaption = "Not Enough Memory";

// Sticks below this relative abundance are listed but not drawn.
constexpr double kMinStickRelAbundance = 1e-5;
// The sticks are at most the peaks of the fine structure, mostly a few
// percent of them. Room for as many, up to this count, is taken at once: it
// is address space until written, and spares the list a chain of ever larger
// copies, each written in full, while it grows.
constexpr std::uint64_t kSticksReservedAtOnce = 1'000'000;
// Gap that separates the clusters of the low-resolution list.
constexpr Extended kClusterTolerance = 0.8L;

QString Fixed(Extended value, int digits) { return QString::fromStdString(rtl::FloatToStrFixed(value, 15, digits)); }

QFont ArialPixels(int pixels)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixels);
    return f;
}

} // namespace

// ---------------------------------------------------------------------------
// The list model

void TIsoListModel::SetRows(std::vector<TRow> rows, int massDigits)
{
    beginResetModel();
    FRows = std::move(rows);
    FMassDigits = massDigits;
    endResetModel();
}

void TIsoListModel::Clear()
{
    if (FRows.empty())
        return;
    beginResetModel();
    FRows.clear();
    FRows.shrink_to_fit();
    endResetModel();
}

QString TIsoListModel::MassText(int row) const { return Fixed(FRows.at(static_cast<size_t>(row)).Mass, FMassDigits); }

QString TIsoListModel::AbundanceText(int row) const
{
    return Fixed(static_cast<Extended>(FRows.at(static_cast<size_t>(row)).RelAbundance) * 100, 6);
}

int TIsoListModel::rowCount(const QModelIndex& parent) const
{
    // A QModelIndex counts rows in int; the engine caps patterns far below.
    return parent.isValid() ? 0 : static_cast<int>(std::min<size_t>(FRows.size(), INT_MAX));
}

int TIsoListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TIsoListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? MassText(index.row()) : AbundanceText(index.row());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

QVariant TIsoListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section == 0 ? QStringLiteral("Mass") : QStringLiteral("Abundance");
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TIsoListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TResolvingPowerEdit::stepBy(int steps)
{
    QSpinBox::stepBy(steps);
    if (OnStep)
        OnStep();
}

// ---------------------------------------------------------------------------
// The window

const QStringList TfrmIsoDist::SaveDialogFilters = {QStringLiteral("SVG (*.svg)"), QStringLiteral("BMP (*.bmp)")};
const QString TfrmIsoDist::SaveDialogDefaultSuffix = QStringLiteral("svg");

namespace {
// The picture types of the save dialog, in the order of its filters.
const char* const kPictureSuffixes[] = {"svg", "bmp"};
} // namespace

QString TfrmIsoDist::SaveDialogTitle(int filterIndex)
{
    return QStringLiteral("Save Isotope Pattern to ") +
           QString::fromLatin1(kPictureSuffixes[filterIndex == PictureBmp ? 1 : 0]).toUpper();
}

int TfrmIsoDist::PictureTypeOf(const QString& fileName, int filterIndex)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (int i = 0; i < static_cast<int>(std::size(kPictureSuffixes)); ++i)
        if (suffix == QLatin1String(kPictureSuffixes[i]))
            return i + 1;
    return filterIndex;
}

TfrmIsoDist::TfrmIsoDist(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmIsoDist"));
    setWindowTitle(QStringLiteral("Isotopic Distribution"));
    BuildControls();
    BuildMenu();
    resize(DefaultWidth, DefaultHeight);
}

TfrmIsoDist::~TfrmIsoDist() = default;

void TfrmIsoDist::BuildControls()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outer = new QHBoxLayout(central);

    auto* left = new QVBoxLayout;
    outer->addLayout(left, 0);

    edFormula = new QLineEdit(central);
    edFormula->setObjectName(QStringLiteral("edFormula"));
    edFormula->setVisible(false);
    left->addWidget(edFormula);

    FormulaView = new TFormulaView(central);
    FormulaView->setObjectName(QStringLiteral("FormulaView"));
    FormulaView->SetColor(QColor(171, 171, 171));  // the application work-space grey
    QFont viewFont(QStringLiteral("MS Sans Serif"));
    viewFont.setPixelSize(16);
    FormulaView->SetFont(viewFont);
    FormulaView->setMinimumHeight(30);
    left->addWidget(FormulaView);
    left->setSpacing(4);

    MassListModel = new TIsoListModel(this);
    MassList = new QTableView(central);
    MassList->setObjectName(QStringLiteral("MassList"));
    MassList->setModel(MassListModel);
    MassList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MassList->setSelectionBehavior(QAbstractItemView::SelectRows);
    MassList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MassList->setWordWrap(false);
    MassList->verticalHeader()->setVisible(false);
    // Fixed row heights keep a list of 10^5 rows and more cheap to scroll.
    MassList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MassList->verticalHeader()->setDefaultSectionSize(MassList->fontMetrics().height() + 4);
    MassList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    MassList->setColumnWidth(0, 150);
    MassList->setColumnWidth(1, 96);
    MassList->setMinimumWidth(150 + 96 + MassList->verticalScrollBar()->sizeHint().width() + 2 * MassList->frameWidth());
    // The window takes the main window's height, which may be small.
    MassList->setMinimumHeight(3 * MassList->verticalHeader()->defaultSectionSize());
    left->addWidget(MassList, 1);

    // Precision and resolution side by side: the window is often only as
    // tall as the main window.
    auto* settings = new QGridLayout;
    left->addLayout(settings);
    auto* lblPrecision = new QLabel(QStringLiteral("Precision"), central);
    edTiefe = new QSpinBox(central);
    edTiefe->setObjectName(QStringLiteral("edTiefe"));
    edTiefe->setRange(MinDepth, MaxDepth);
    edTiefe->setValue(DefaultDepth);
    // Changed with the spin buttons only.
    if (auto* text = edTiefe->findChild<QLineEdit*>())
        text->setReadOnly(true);
    edTiefe->setToolTip(QString::fromUtf8(kPrecisionHint));
    lblPrecision->setToolTip(edTiefe->toolTip());
    settings->addWidget(lblPrecision, 0, 0);
    settings->addWidget(edTiefe, 0, 1);

    auto* lblResolution = new QLabel(QStringLiteral("Resolution"), central);
    JvEditResolvingPower = new TResolvingPowerEdit(central);
    JvEditResolvingPower->setObjectName(QStringLiteral("JvEditResolvingPower"));
    JvEditResolvingPower->setRange(MinResolvingPower, MaxResolvingPower);
    JvEditResolvingPower->setSingleStep(ResolvingPowerStep);
    JvEditResolvingPower->setValue(DefaultResolvingPower);
    JvEditResolvingPower->setToolTip(QString::fromUtf8(kResolutionHint));
    lblResolution->setToolTip(JvEditResolvingPower->toolTip());
    settings->addWidget(lblResolution, 0, 2);
    settings->addWidget(JvEditResolvingPower, 0, 3);
    settings->setColumnStretch(1, 1);
    settings->setColumnStretch(3, 2);

    cbHR = new QCheckBox(QStringLiteral("Display High Resolution Mass List"), central);
    cbHR->setObjectName(QStringLiteral("cbHR"));
    left->addWidget(cbHR);

    auto* bottom = new QHBoxLayout;
    left->addLayout(bottom);
    gbResults = new QGroupBox(QStringLiteral("Results"), central);
    gbResults->setObjectName(QStringLiteral("gbResults"));
    auto* results = new QGridLayout(gbResults);
    results->setContentsMargins(6, 2, 6, 2);
    results->setVerticalSpacing(2);
    auto* lblTotalProb = new QLabel(QStringLiteral("Total Probablilty (%)"), gbResults);
    lblResultTotalProb = new QLabel(QStringLiteral("-"), gbResults);
    lblResultTotalProb->setObjectName(QStringLiteral("lblResultTotalProb"));
    auto* lblMolecules = new QLabel(QStringLiteral("No of Molecules"), gbResults);
    lblNoMolecules = new QLabel(QStringLiteral("-"), gbResults);
    lblNoMolecules->setObjectName(QStringLiteral("lblNoMolecules"));
    for (QLabel* l : {lblTotalProb, lblResultTotalProb})
        l->setToolTip(QString::fromUtf8(kTotalProbHint));
    for (QLabel* l : {lblMolecules, lblNoMolecules})
        l->setToolTip(QString::fromUtf8(kMoleculesHint));
    for (QLabel* l : {lblResultTotalProb, lblNoMolecules})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    results->addWidget(lblTotalProb, 0, 0);
    results->addWidget(lblResultTotalProb, 0, 1);
    results->addWidget(lblMolecules, 1, 0);
    results->addWidget(lblNoMolecules, 1, 1);
    results->setColumnStretch(1, 1);
    bottom->addWidget(gbResults, 1);

    auto* buttons = new QVBoxLayout;
    bottom->addLayout(buttons);
    btnGo = new QPushButton(QStringLiteral("&Go"), central);
    btnGo->setObjectName(QStringLiteral("btnGo"));
    btnGo->setVisible(false);
    btnClose = new QPushButton(QStringLiteral("C&lose"), central);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addStretch(1);
    buttons->addWidget(btnGo);
    buttons->addWidget(btnClose);

    XYPlot1 = new TXYPlot(central);
    XYPlot1->setObjectName(QStringLiteral("XYPlot1"));
    XYPlot1->SetShowYLabel(false);
    XYPlot1->SetYMax(1);
    XYPlot1->SetXMax(1);
    XYPlot1->SetShowCoordinates(false);
    XYPlot1->SetXLabelPrecision(5);
    XYPlot1->SetXLabelDigits(1);
    XYPlot1->SetXLabelFormat(sffFixed);
    XYPlot1->SetShowPeakLabels(false);
    XYPlot1->SetShowHorzGrid(false);
    XYPlot1->SetShowHorzTicks(false);
    XYPlot1->SetXTitle(QStringLiteral("m/z"));
    XYPlot1->SetYTitle(QStringLiteral("Intensity"));
    XYPlot1->SetPlotTitle(QStringLiteral("Isotopic Distribution"));
    XYPlot1->SetPlotTitleFont(TPlotFont(ArialPixels(13)));
    XYPlot1->SetAxisTitleFont(TPlotFont(ArialPixels(12)));
    XYPlot1->SetAxisLabelFont(TPlotFont(ArialPixels(12)));
    XYPlot1->SetPeakLabelFont(TPlotFont(ArialPixels(11)));
    XYPlot1->SetMouseCoordFont(TPlotFont(ArialPixels(11)));
    XYPlot1->setMinimumSize(200, 150);
    outer->addWidget(XYPlot1, 1);

    for (QSpinBox* spin : {edTiefe, static_cast<QSpinBox*>(JvEditResolvingPower)})
        spin->installEventFilter(this);

    connect(edTiefe, &QSpinBox::valueChanged, this, [this] { edTiefeChange(); });
    // toggled: the list follows the box also when code sets it.
    connect(cbHR, &QCheckBox::toggled, this, [this] { cbHRClick(); });
    connect(JvEditResolvingPower, &QSpinBox::editingFinished, this, [this] { JvEditResolvingPowerExit(); });
    JvEditResolvingPower->OnStep = [this] { JvEditResolvingPowerExit(); };
    connect(btnGo, &QPushButton::clicked, this, [this] { btnGoClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
}

void TfrmIsoDist::BuildMenu()
{
    CopyData1 = menuBar()->addMenu(QStringLiteral("Export"));
    CopyData1->setObjectName(QStringLiteral("CopyData1"));
    auto item = [this](QAction*& action, const char* name, const QString& text, const QKeySequence& shortcut,
                       void (TfrmIsoDist::*handler)()) {
        action = CopyData1->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    item(SaveToFileisolisttxt1, "SaveToFileisolisttxt1", QStringLiteral("SaveToFile \"isolist.txt\""),
         QKeySequence(Qt::CTRL | Qt::Key_S), &TfrmIsoDist::SaveToFileisolisttxt1Click);
    item(SaveIsotopPatterntoFile, "SaveIsotopPatterntoFile", QStringLiteral("Save Isotop Pattern to File"),
         QKeySequence(), &TfrmIsoDist::SaveIsotopPatterntoFileClick);
    item(CopyIsotopPatterntoClipboardEMF, "CopyIsotopPatterntoClipboardEMF",
         QStringLiteral("Copy Isotop Pattern to Clipboard (EMF)"), QKeySequence(Qt::CTRL | Qt::Key_C),
         &TfrmIsoDist::CopyIsotopPatterntoClipboardEMFClick);
    item(CopyIsotopPatterntoClipboardBMP, "CopyIsotopPatterntoClipboardBMP",
         QStringLiteral("Copy Isotop Pattern to Clipboard (BMP)"), QKeySequence(),
         &TfrmIsoDist::CopyIsotopPatterntoClipboardBMPClick);
    // Opening the menu retitles the first item; its shortcut alone does not.
    connect(CopyData1, &QMenu::aboutToShow, this, [this] { CopyData1Click(); });
}

bool TfrmIsoDist::ShowFormulaError()
{
    if (!formula || !formula->TakeLastError(FErrorText, FErrorCaption))
        return false;
    MessageDlg(QString::fromStdString(FErrorText), QString::fromStdString(FErrorCaption), QMessageBox::NoIcon,
               QMessageBox::Ok, this);
    return true;
}

void TfrmIsoDist::Calculate()
{
    // A message box takes the focus from the resolving-power edit, whose exit
    // would start another Calculate and show the box again: every box that a
    // Calculate can show, the exception display's included, is shown while
    // this guard holds.
    if (FCalculating)
        return;
    FCalculating = true;
    struct TDone {
        bool& flag;
        ~TDone() { flag = false; }
    } done{FCalculating};
    try {
        CalculateGuarded();
    } catch (const std::bad_alloc&) {
        // Every list is bounded before it is made; should the system still
        // refuse the memory, nothing half made stays on screen, and the
        // message is the program's own.
        ForgetPattern();
        MessageDlg(QString::fromLatin1(kNoMemoryText), QString::fromLatin1(kNoMemoryCaption), QMessageBox::Critical,
                   QMessageBox::Ok, this);
    } catch (const std::exception& e) {
        TApplication::ShowException(e);
    } catch (...) {
        TApplication::ShowException(QString());
    }
}

void TfrmIsoDist::ReleaseFormulaLists()
{
    if (!formula)
        return;
    formula->ClearClusterList();
    formula->ClearFineList();
    formula->FClusterList.reset();
    formula->FFineList.reset();
    formula->FSpareFineList.reset();
    formula->FFineScratch = MS::TFineStructureScratch{};
}

void TfrmIsoDist::ForgetPattern()
{
    XYPlot1->ClearPlots();
    XYPlot1->update();
    MassListModel->Clear();
    if (Sticks)
        std::vector<TStick>().swap(*Sticks);
    if (Profile)
        std::vector<TPlotPoint>().swap(*Profile);
    ReleaseFormulaLists();
    FPatternShown = false;
    lblResultTotalProb->setText(QStringLiteral("-"));
    lblNoMolecules->setText(QStringLiteral("-"));
}

void TfrmIsoDist::CalculateGuarded()
{
    XYPlot1->ClearPlots();
    // The picture of the last formula must not stay beside an error or an
    // empty list.
    XYPlot1->update();
    if (!formula)
        formula = std::make_unique<MS::TFormula>();
    formula->Clear();
    MassListModel->Clear();
    FPatternShown = false;

    const QString text = edFormula->text();
    if (text.isEmpty())
        return;
    bool parsed = false;
    try {
        parsed = formula->Parse(text.toStdString());
    } catch (...) {
        // A count too large for the program: the exception display shows it,
        // and no half-parsed formula is left for the pattern files.
        formula->Clear();
        throw;
    }
    if (!parsed) {
        ShowFormulaError();
        MassListModel->Clear();
        return;
    }
    formula->HillSort();
    FormulaView->AnzFormel(formula.get());

    // The patterns and the profile may take seconds for large molecules; the
    // boxes below come after the wait cursor is gone. The fine structure is
    // walked once, never held: the list shows either it or its clusters, and
    // the plot only the peaks above the cut-off.
    const int depth = edTiefe->value();
    const bool highResolution = cbHR->isChecked();
    std::optional<TWaitCursor> wait(std::in_place);
    if (!Sticks)
        Sticks = std::make_unique<std::vector<TStick>>();
    Sticks->clear();
    std::vector<TIsoListModel::TRow> rows;
    TIsoPeakList clusters;
    Extended total = 0;
    std::uint64_t fineCount = 0;
    const auto visit = [&](std::span<const TIsoPeak> peaks, std::uint64_t size) {
        fineCount = size;
        if (Sticks->empty())
            Sticks->reserve(static_cast<size_t>(std::min(size, kSticksReservedAtOnce)));
        if (highResolution) {
            if (rows.empty())
                rows.reserve(static_cast<size_t>(size));
            for (const TIsoPeak& p : peaks) {
                total = total + p.Abundance;
                rows.push_back({p.Mass, p.RelAbundance});
            }
        }
        for (const TIsoPeak& p : peaks) {
            if (p.RelAbundance > kMinStickRelAbundance) {
                TStick st;
                st.x = static_cast<double>(p.Mass);
                st.y = static_cast<double>(p.Abundance);
                st.RelAbundance = p.RelAbundance;
                Sticks->push_back(st);
            }
        }
    };
    const bool made = formula->StreamPatterns(depth, false, kClusterTolerance, 0, visit,
                                              highResolution ? nullptr : &clusters);
    if (!made) {
        Sticks->clear();
        wait.reset();
        if (ShowFormulaError()) {
            // The fine structure was refused as too large: no result to show.
            lblResultTotalProb->setText(QStringLiteral("-"));
            lblNoMolecules->setText(QStringLiteral("-"));
            return;
        }
        // No pattern at all: nothing listed, a total of 0.
        lblResultTotalProb->setText(Fixed(total * 100, 4));
        return;
    }
    if (!highResolution) {
        rows.reserve(clusters.size());
        for (const TIsoPeak& c : clusters) {
            total = total + c.Abundance;
            rows.push_back({c.Mass, c.RelAbundance});
        }
    }
    MassListModel->SetRows(std::move(rows), MainForm() ? MainForm()->MonoDigits : 6);
    lblResultTotalProb->setText(Fixed(total * 100, 4));
    lblNoMolecules->setText(QString::number(fineCount));
    FPatternShown = true;
    FShownDepth = depth;

    if (Sticks->empty())
        return;
    XYPlot1->AddPlot(*Sticks, {}, 0, clRed, 5);
    const std::vector<TPlotPoint>* profile = GaussianProfile(Sticks.get());
    wait.reset();
    if (profile)
        XYPlot1->AddPlot(std::span<const TPlotPoint>(*profile), {}, 1, clBlack, 0);
    else if (FProfileStatus == TProfileStatus::TooManyPoints) {
        // The number of points a peak spans grows with the mass, not with the
        // resolving power: heavy enough, no resolution helps.
        TProfileGrid lowest;
        const bool atAny = ProfileGrid(*Sticks, MinResolvingPower, FwhmFactor, lowest) &&
                           !(lowest.count <= static_cast<double>(kMaxProfilePoints));
        MessageDlg(QString::fromStdString(ProfileTooLargeText(FProfileGrid.count, kMaxProfilePoints, atAny)),
                   QStringLiteral("Profile Too Large"), QMessageBox::NoIcon, QMessageBox::Ok, this);
    }
}

std::vector<TPlotPoint>* TfrmIsoDist::GaussianProfile(std::vector<TStick>* sticks)
{
    const double resolvingPower = JvEditResolvingPower->value();
    FProfileGrid = TProfileGrid{};
    // Without points per mass unit the profile is left as it is.
    if (!(std::trunc(resolvingPower / 10) >= 1)) {
        FProfileStatus = TProfileStatus::NoResolution;
        return nullptr;
    }
    if (!Profile)
        Profile = std::make_unique<std::vector<TPlotPoint>>();
    if (!sticks) {
        Profile->clear();
        FProfileStatus = TProfileStatus::NoSticks;
        return nullptr;
    }
    ProfileGrid(*sticks, resolvingPower, FwhmFactor, FProfileGrid);
    FProfileStatus = ComputeGaussianProfile(*sticks, resolvingPower, FwhmFactor, *Profile);
    return FProfileStatus == TProfileStatus::Made ? Profile.get() : nullptr;
}

void TfrmIsoDist::edTiefeChange() { Calculate(); }
void TfrmIsoDist::cbHRClick() { Calculate(); }
void TfrmIsoDist::JvEditResolvingPowerExit() { Calculate(); }
void TfrmIsoDist::btnGoClick() { Calculate(); }
void TfrmIsoDist::btnCloseClick() { close(); }

void TfrmIsoDist::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    FormShow();
}

void TfrmIsoDist::FormShow() { XYPlot1->SetShowXLabel(true); }

void TfrmIsoDist::CopyData1Click()
{
    const std::string name = formula ? formula->FormulaText() : std::string();
    SaveToFileisolisttxt1->setText(QStringLiteral("SaveToFile '") + QString::fromStdString(name) +
                                   QStringLiteral("' (CSV)"));
}

QString TfrmIsoDist::PatternFilePath(const QString& folder, const QString& name, const QString& suffix)
{
    const QString file = name + suffix;
    if (folder.isEmpty() || file.isEmpty() || file.contains(QLatin1Char('/')) || file.contains(QChar(0)) ||
        file == QLatin1String(".") || file == QLatin1String(".."))
        return QString();
    const QDir dir(folder);
    const QString path = QDir::cleanPath(dir.absoluteFilePath(file));
    // Whatever the name holds, the file lies directly in the chosen folder.
    if (QFileInfo(path).absolutePath() != QDir::cleanPath(dir.absolutePath()))
        return QString();
    return path;
}

QString TfrmIsoDist::RunDirectoryDialog()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("JvSelectDirectory1"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void TfrmIsoDist::SaveToFileisolisttxt1Click()
{
    // Only the pattern the window shows is written: after an error or with an
    // empty formula there is none, and the files would describe something else.
    if (!FPatternShown || !formula) {
        MessageDlg(QStringLiteral("There is no isotope pattern to save."), QStringLiteral("Error"),
                   QMessageBox::Warning, QMessageBox::Ok, this);
        return;
    }
    const QString folder = SelectDirectory ? SelectDirectory() : RunDirectoryDialog();
    if (folder.isEmpty())
        return;
    const QString name = QString::fromStdString(formula->FormulaText());
    const QString lowRes = PatternFilePath(folder, name, QStringLiteral("-LR.csv"));
    const QString highRes = PatternFilePath(folder, name, QStringLiteral("-HR.csv"));
    if (lowRes.isEmpty() || highRes.isEmpty()) {
        MessageDlg(QStringLiteral("The file name \"%1\" does not lie in the folder \"%2\".")
                       .arg(name + QStringLiteral("-LR.csv"), folder),
                   QStringLiteral("Error"), QMessageBox::Warning, QMessageBox::Ok, this);
        return;
    }
    try {
        // The window walks the fine structure without keeping it; the files
        // are written from the formula's lists, made here at the precision
        // shown.
        std::optional<TWaitCursor> wait(std::in_place);
        formula->ClusteredPattern(FShownDepth, false, kClusterTolerance, 0, false);
        formula->SavePatternFilesCsv(QFile::encodeName(lowRes).toStdString(),
                                     QFile::encodeName(highRes).toStdString());
        ReleaseFormulaLists();
    } catch (const rtl::EInOutError& e) {
        ReleaseFormulaLists();
        MessageDlg(QString::fromUtf8(e.what()), QStringLiteral("Error"), QMessageBox::Critical, QMessageBox::Ok,
                   this);
    } catch (const std::bad_alloc&) {
        ReleaseFormulaLists();
        MessageDlg(QString::fromLatin1(kNoMemoryText), QString::fromLatin1(kNoMemoryCaption), QMessageBox::Critical,
                   QMessageBox::Ok, this);
    }
}

std::unique_ptr<QFileDialog> TfrmIsoDist::MakeSaveDialog()
{
    auto dialog = std::make_unique<QFileDialog>(this, SaveDialogTitle(PictureSvg));
    dialog->setObjectName(QStringLiteral("SaveDialog1"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters(SaveDialogFilters);
    dialog->setDefaultSuffix(SaveDialogDefaultSuffix);
    // The title names the picture type chosen, and a name without a suffix
    // gets that type's suffix.
    QFileDialog* d = dialog.get();
    connect(d, &QFileDialog::filterSelected, d, [d](const QString& filter) {
        const int index = filter == SaveDialogFilters.value(1) ? PictureBmp : PictureSvg;
        d->setWindowTitle(SaveDialogTitle(index));
        d->setDefaultSuffix(QString::fromLatin1(kPictureSuffixes[index - 1]));
    });
    return dialog;
}

std::optional<TfrmIsoDist::TSaveChoice> TfrmIsoDist::RunSaveDialog()
{
    const std::unique_ptr<QFileDialog> dialog = MakeSaveDialog();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    TSaveChoice choice;
    choice.FileName = dialog->selectedFiles().constFirst();
    choice.FilterIndex = static_cast<int>(SaveDialogFilters.indexOf(dialog->selectedNameFilter())) + 1;
    if (choice.FilterIndex < 1)
        choice.FilterIndex = PictureSvg;
    return choice;
}

void TfrmIsoDist::SaveIsotopPatterntoFileClick()
{
    const std::optional<TSaveChoice> choice = ExecuteSaveDialog ? ExecuteSaveDialog() : RunSaveDialog();
    if (!choice || choice->FileName.isEmpty())
        return;
    // "plot.bmp" typed while the SVG filter is chosen is a bitmap: the name
    // the user typed must describe what the file holds.
    const int type = PictureTypeOf(choice->FileName, choice->FilterIndex);
    if (type == PictureSvg)
        XYPlot1->SaveMetafileFile(choice->FileName);
    else if (type == PictureBmp)
        XYPlot1->SaveBitmapFile(choice->FileName);
}

bool TfrmIsoDist::eventFilter(QObject* watched, QEvent* event)
{
    // A spin box claims Ctrl+C for its text; in this window the key copies
    // the plot, wherever the focus is, and so do the other Export keys.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const QAction* action : CopyData1->actions())
            if (action->isEnabled() && !action->shortcut().isEmpty() &&
                action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                event->ignore();
                return true;
            }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmIsoDist::CopyToClipboard(bool metafile)
{
    // Larger text for the large picture; the plot keeps its own fonts.
    struct TFontGuard {
        TXYPlot* plot;
        TPlotFont title, label, axisTitle;
        ~TFontGuard()
        {
            plot->PlotTitleFont() = title;
            plot->AxisLabelFont() = label;
            plot->AxisTitleFont() = axisTitle;
        }
    } guard{XYPlot1, XYPlot1->PlotTitleFont(), XYPlot1->AxisLabelFont(), XYPlot1->AxisTitleFont()};
    XYPlot1->PlotTitleFont().setPointSize(ClipboardFontPoints);
    XYPlot1->AxisLabelFont().setPointSize(ClipboardFontPoints);
    XYPlot1->AxisTitleFont().setPointSize(ClipboardFontPoints);
    if (metafile)
        XYPlot1->CopyMetafileToClipboard(ClipboardWidth, ClipboardHeight);
    else
        XYPlot1->CopyBitmapToClipboard(ClipboardWidth, ClipboardHeight);
}

void TfrmIsoDist::CopyIsotopPatterntoClipboardEMFClick() { CopyToClipboard(true); }
void TfrmIsoDist::CopyIsotopPatterntoClipboardBMPClick() { CopyToClipboard(false); }
