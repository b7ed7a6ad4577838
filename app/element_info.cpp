/*
 * Fills the element sheet for a symbol and charts isotope patterns. ShowElement looks the symbol
 * up in Element, writes the element's name, symbol, isotope count and masses, and plots its
 * natural isotopes as bars at their mass numbers. An unknown symbol empties the sheet and warns
 * instead. btnGoClick sets Element's atom count from edNr and plots the merged pattern for that
 * many atoms. For more than one atom it also shows the most abundant peak, computed separately
 * through a one-element formula. The main window sets the digit fields before each ShowElement,
 * and the chart's single series is reached through SerIso.
 */
#include "app/element_info.h"

#include "app/main_window.h"
#include "engine/formula.h"
#include "engine/iso_peak.h"
#include "platform/bar_chart.h"
#include "platform/message_box.h"
#include "platform/number_text.h"
#include "platform/tool_window.h"
#include "platform/wait_cursor.h"
#include "platform/window_set.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Digits of the pattern the sheet computes.
constexpr int kPatternDigits = 5;

// A null name leaves the object name unset; the grid's captions use this.
QLabel* NewLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(name);
    return label;
}

QFont ArialBold(int pixels)
{
    QFont f("Arial");
    f.setPixelSize(pixels);
    f.setBold(true);
    return f;
}

// Keeps its place in the layout while hidden, so the window does not
// change size when the most abundant peak comes and goes.
void KeepPlaceWhenHidden(QWidget* w)
{
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

} // namespace

TfrmElementInfo::TfrmElementInfo(QWidget* parent)
    : QDialog(parent, ToolWindowFlags())
{
    setObjectName("frmElementInfo");
    setWindowTitle("Element Info");

    lblElementName = NewLabel("lblElementName", "Element", this);
    lblElementName->setFont(ArialBold(27));
    // Wide enough for the longest name, so the sheet keeps its size.
    lblElementName->setMinimumWidth(QFontMetrics(lblElementName->font()).horizontalAdvance("Rutherfordium") + 8);
    lblElemSymb = NewLabel("lblElemSymb", "Sym", this);
    lblElemSymb->setFont(ArialBold(64));
    // The width of "Mm" in the 64-pixel face keeps the symbol label from resizing between one- and
    // two-letter symbols.
    lblElemSymb->setMinimumWidth(QFontMetrics(lblElemSymb->font()).horizontalAdvance("Mm") + 8);

    lblNoIsotopesValue = NewLabel("lblNoIsotopesValue", "0", this);
    lblMonoMassValue = NewLabel("lblMonoMassValue", "0.000000", this);
    lblLMonoMassValue = NewLabel("lblLMonoMassValue", "0.000000", this);
    lblAveMassValue = NewLabel("lblAveMassValue", "0.0000", this);
    lblNomMassValue = NewLabel("lblNomMassValue", "0", this);
    lblMostAbPeak = NewLabel("lblMostAbPeak", "Most Abundant Peak", this);
    lblMostAbPeakValue = NewLabel("lblMostAbPeakValue", "0", this);
    // Room for a 7-digit mass with 8 decimals, the most the options offer.
    const int valueWidth = QFontMetrics(font()).horizontalAdvance("0000000.00000000") + 8;
    // All six value labels share one minimum width and can be selected with the mouse for copying.
    for (QLabel* l : {lblMonoMassValue, lblLMonoMassValue, lblAveMassValue, lblNomMassValue, lblNoIsotopesValue,
                      lblMostAbPeakValue}) {
        l->setMinimumWidth(valueWidth);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // Both start hidden; only btnGoClick with more than one atom shows them.
    for (QLabel* l : {lblMostAbPeak, lblMostAbPeakValue}) {
        KeepPlaceWhenHidden(l);
        l->hide();
    }

    IsoChart = new TBarChartView(this);
    IsoChart->setObjectName("IsoChart");
    // The chart keeps no legend, no left axis and no grid lines; its one series draws half-width
    // bars with percent marks.
    IsoChart->setMinimumSize(400, 220);
    TBarChart& chart = IsoChart->Chart();
    chart.Title = "Isotope Pattern";
    chart.ShowLegend = false;
    chart.LeftAxis.Visible = false;
    chart.LeftAxis.Grid = false;
    chart.BottomAxis.Grid = false;
    TBarSeries& series = chart.AddSeries("SerIso", Qt::red);
    series.BarWidthPercent = 50;
    series.MarkStyle = TBarMarkStyle::Percent;

    edNr = new QSpinBox(this);
    edNr->setObjectName("edNr");
    // setValue(1) runs before the valueChanged connection below, so it does not call edNrChange.
    edNr->setRange(0, MaxAtoms);
    edNr->setValue(1);
    edNr->setToolTip(QString("0 to %1 atoms").arg(MaxAtoms));
    btnGo = new QPushButton("&Go", this);
    btnGo->setObjectName("btnGo");
    QFont goFont = btnGo->font();
    goFont.setBold(true);
    btnGo->setFont(goFont);
    QPalette goPalette = btnGo->palette();
    goPalette.setColor(QPalette::ButtonText, QColor(0, 128, 0));
    btnGo->setPalette(goPalette);
    // As the default button, Go is pressed by Enter anywhere in the dialog.
    btnGo->setDefault(true);
    btnClose = PlainButton("&Close", "btnClose", this);

    auto* head = new QHBoxLayout;
    head->addWidget(lblElemSymb);
    head->addSpacing(12);
    head->addWidget(lblElementName, 1);

    auto* values = new QGridLayout;
    int row = 0;
    // Each call fills column 0 with an unnamed caption, column 1 with the value and, when a note
    // is given, column 2 with it, then moves row on by one.
    auto addRow = [&](const char* caption, QLabel* value, const char* note) {
        values->addWidget(NewLabel(nullptr, caption, this), row, 0);
        values->addWidget(value, row, 1);
        if (note)
            values->addWidget(NewLabel(nullptr, note, this), row, 2);
        ++row;
    };
    addRow("Number of Isotopes:", lblNoIsotopesValue, nullptr);
    addRow("Monoisotopic Mass:", lblMonoMassValue, "(Most Abundant Isotope Mass)");
    addRow("Monoisotopic Mass:", lblLMonoMassValue, "(Lowest Isotope Mass)");
    addRow("Average Mass:", lblAveMassValue, nullptr);
    addRow("Nominal Mass:", lblNomMassValue, nullptr);
    // The note column takes any extra width, so the values keep their minimum width.
    values->setColumnStretch(2, 1);

    auto* count = new QHBoxLayout;
    auto* countLabel = NewLabel("lblNr", "No of Elements for Calculation:", this);
    countLabel->setBuddy(edNr);
    count->addWidget(countLabel);
    count->addWidget(edNr);
    count->addWidget(btnGo);
    count->addStretch(1);

    auto* peak = new QHBoxLayout;
    peak->addWidget(lblMostAbPeak);
    peak->addWidget(lblMostAbPeakValue);
    peak->addStretch(1);
    peak->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addLayout(values);
    layout->addWidget(IsoChart, 1);
    layout->addLayout(count);
    layout->addLayout(peak);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnGo, &QPushButton::clicked, this, [this] { btnGoClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    // The atom count follows the spin box at once; btnGoClick sets it again before computing.
    connect(edNr, &QSpinBox::valueChanged, this, [this] { edNrChange(); });
}

TfrmElementInfo::~TfrmElementInfo() = default;

void TfrmElementInfo::showEvent(QShowEvent* event)
{
    // After the dialog's own placement, which knows no owner.
    QDialog::showEvent(event);
    if (!event->spontaneous())
        CentreToolWindow(this, frmPSE);
}

// The constructor adds exactly one series, so index 0 is SerIso.
TBarSeries& TfrmElementInfo::SerIso() { return IsoChart->Chart().Series(0); }

void TfrmElementInfo::ClearSheet(const QString& symbol)
{
    // Shows the symbol as typed, a zero isotope count, dashes for every mass, an empty chart and a
    // hidden peak line.
    lblElementName->setText("Unknown element");
    lblElemSymb->setText(symbol);
    lblNoIsotopesValue->setText("0");
    for (QLabel* l : {lblMonoMassValue, lblLMonoMassValue, lblAveMassValue, lblNomMassValue})
        l->setText("-");
    SerIso().Clear();
    lblMostAbPeak->hide();
    lblMostAbPeakValue->hide();
}

void TfrmElementInfo::ShowElement(const QString& symbol)
{
    // On failure the element's error is taken and its text is not used: the sheet shows its own
    // message, naming the symbol as typed.
    if (!Element.Set(-1, symbol.toStdString(), 1)) {
        // The previous element must not stay on screen under a new button.
        std::string text, caption;
        Element.TakeLastError(text, caption);
        ClearSheet(symbol);
        MessageDlg(QString("The element table holds no element \"%1\".").arg(symbol), "Element Info",
                   QMessageBox::Warning, QMessageBox::Ok, this);
        return;
    }
    lblElementName->setText(QString::fromStdString(Element.GetName()));
    lblElemSymb->setText(QString::fromStdString(Element.GetSymbol()));
    lblNoIsotopesValue->setText(QString::number(Element.IsotopeCount()));
    // The monoisotopic masses use MonoPrecision and MonoDigits, and the average mass uses
    // AvePrecision and AveDigits.
    lblMonoMassValue->setText(FixedText(Element.MonoisotopicMass(), MonoPrecision, MonoDigits));
    lblLMonoMassValue->setText(FixedText(Element.LowestIsotopeMass(), MonoPrecision, MonoDigits));
    lblAveMassValue->setText(FixedText(Element.AverageMass(), AvePrecision, AveDigits));
    lblNomMassValue->setText(QString::number(Element.NominalMass()));

    TBarSeries& series = SerIso();
    // A new element starts with marks shown, the peak line hidden and the spin box at 1. The spin
    // box change calls edNrChange only when the value was not already 1.
    series.Clear();
    series.MarksVisible = true;
    lblMostAbPeak->hide();
    lblMostAbPeakValue->hide();
    edNr->setValue(1);
    // Isotopes are numbered from 1 to IsotopeCount. Each bar stands at its mass number, takes its
    // abundance as height and carries the mass number as its label.
    for (int i = 1; i <= Element.IsotopeCount(); ++i) {
        const TIsotop iso = Element.GetIsotope(i);
        series.AddXY(iso.MassNumber, static_cast<double>(iso.Abundance), QString::number(iso.MassNumber));
    }
}

void TfrmElementInfo::btnGoClick()
{
    TBarSeries& series = SerIso();
    series.Clear();
    const int n = edNr->value();
    Element.SetCount(n);
    // Marks appear only for 0 or 1 atom. For example, n = 2 hides the marks and shows the most
    // abundant peak instead.
    series.MarksVisible = n < 2;
    lblMostAbPeak->setVisible(n > 1);
    lblMostAbPeakValue->setVisible(n > 1);

    // The pattern belongs to Element; the sheet only reads it.
    const TIsoPeakList* pattern = nullptr;
    Extended mostAbundant = 0;
    {
        // Patterns of some thousand atoms of a many-isotope element take
        // seconds.
        TWaitCursor wait;
        pattern = Element.MergedIsotopePattern(kPatternDigits, true);
        // With 0 or 1 atom, or with no pattern, mostAbundant stays 0; its line is hidden in those
        // cases.
        if (pattern && n > 1) {
            // The chart's merged 5-digit pattern can leave out enough of the
            // probability to swap two nearly equal peaks (Sn20); the value is
            // the one the main window shows for that many atoms.
            MS::TFormula atoms;
            atoms.AddElement(Element);
            mostAbundant = atoms.MostAbundantMass();
        }
    }
    // Without a pattern the chart stays empty. The warning appears only when Element reports the
    // pattern as too large; any other failure returns silently.
    if (!pattern) {
        lblMostAbPeak->hide();
        lblMostAbPeakValue->hide();
        if (Element.PatternTooLarge()) {
            std::string text, caption;
            // The engine's text is dropped and only its caption is kept for the box.
            Element.TakeLastError(text, caption);
            // Refused for its size or for the work of finding it; the
            // engine's text speaks of digits, which the sheet does not offer.
            MessageDlg(QString("The isotope pattern of %1 atoms of %2 is too large to compute. Please choose fewer atoms.")
                           .arg(n)
                           .arg(QString::fromStdString(Element.GetSymbol())),
                       QString::fromStdString(caption), QMessageBox::Warning, QMessageBox::Ok, this);
        }
        return;
    }
    // The value is written even for one atom, where its line stays hidden.
    lblMostAbPeakValue->setText(FixedText(mostAbundant, MonoPrecision, MonoDigits));
    for (const TIsoPeak& p : *pattern) {
        const double mass = static_cast<double>(p.Mass);
        // Each bar is labelled with its mass rounded to the nearest integer: 119.9022 gives
        // floor(120.4022) = 120.
        series.AddXY(mass, static_cast<double>(p.Abundance), QString::number(static_cast<long long>(std::floor(mass + 0.5))));
    }
}

// Keeps Element's atom count in step with every change of the spin box.
void TfrmElementInfo::edNrChange() { Element.SetCount(edNr->value()); }
