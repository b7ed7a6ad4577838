/*
 * Builds the results window's output once as a sheet of texts and list models, then renders it
 * three ways: a paged printout, a one-page picture (SVG or bitmap) and a ";"-separated file.
 * ResultSheetOf gathers the strings and models. SheetMetrics measures fonts, line height L,
 * character width Cw and the column offset E on the target device. TResultSheetPainter places
 * title, head, captions, rows and footer at line × L. ClearFormulas sets the metrics' Shift before
 * any text is drawn, because the painter reads the metrics by reference and ColumnX adds Shift to
 * every column from m/z on.
 */
#include "composition_search/result_sheet.h"

#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"
#include "composition_search/result_list_model.h"
#include "composition_search/search_texts.h"
#include "platform/file_version.h"
#include "platform/number_text.h"
#include "platform/picture_export.h"
#include "platform/window_set.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The picture is drawn as on a 150-dpi canvas: L = cw = 17 pixels.
constexpr int kPictureDpi = 150;
constexpr int kPictureWidth = 1165;
constexpr int kPictureMargin = 20; // between the right edge and the picture's end
// Lines of the printout (see the table in the header).
constexpr int kFirstRowLine = 17;
constexpr int kTitleTop = 10;

// Converts a point size to device pixels, rounded and never below 1. At 150 dpi, 8 points give 8 ×
// 150 / 72 = 16.67, so 17 pixels, and 14 points give 29; at 600 dpi, 8 points give 67.
int FontPixels(int points, int dpi) { return std::max(1, static_cast<int>(std::lround(points * dpi / 72.0))); }

QFont SheetFont(int pixels)
{
    QFont f;
    // Qt tries the families in this order, so the second one is used where the first is not
    // installed.
    f.setFamilies({QStringLiteral("Lucida Sans Unicode"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(pixels);
    return f;
}

// Any value other than epEven or epOdd reads as "even and odd".
QString ParityWords(int parity)
{
    return parity == epEven  ? QStringLiteral("even")
           : parity == epOdd ? QStringLiteral("odd")
                             : QStringLiteral("even and odd");
}

// Every output line of the sheet is built here once; CSV and painter take
// their texts from the same sheet.
QString SampleMassText(double refMass, int massDigits)
{
    // Only the width of this text matters, since it sets E. For 180.0634 with 5 digits it is
    // "180.00000". Wholes of 1e15 or more go through FixedText instead of the integer conversion,
    // and more than nine digits still give nine zeros.
    const long double whole = std::trunc(std::fabs(static_cast<long double>(refMass)));
    const QString wholeText =
        whole < 1e15L ? QString::number(static_cast<long long>(whole)) : FixedText(whole, 15, 0);
    return wholeText + "." + QString("000000000").left(std::clamp(massDigits, 0, 9));
}

} // namespace

// Without a result list the sheet has no rows or columns, so every loop over them is skipped.
int TResultSheet::RowCount() const { return Results ? Results->RowCount() : 0; }

int TResultSheet::ColumnCount() const { return Results ? static_cast<int>(Results->Columns().size()) : 0; }

TResultSheet ResultSheetOf(const TfrmElementalResults& w)
{
    // Without the parameters window the mass reads as monoisotopic, the ratios as off and the
    // range as common.
    const bool mostAbundant = frmCalcSF && frmCalcSF->cbMostAbundAlgo->isChecked();
    const bool ratios = frmCalcSF && frmCalcSF->cbElementalRatio->isChecked();
    const bool common = !frmCalcSF || frmCalcSF->rbCommonRange->isChecked();
    const int digits = std::clamp(w.MassDigits, 0, 18);
    TResultSheet s;
    s.MassLabel = mostAbundant ? QStringLiteral("Elemental Results for (most abundant) Mass:")
                               : QStringLiteral("Elemental Results for (monoisotopic) Mass:");
    s.MassText = FixedText(w.GetRefMass(), w.Precision, digits);
    s.MassLine = s.MassLabel + ' ' + s.MassText;
    s.ChargeText = SignedChargeText(w.GetCharge());
    s.ParityText = ParityWords(w.GetElectronParity());
    s.RatioText = RatioRangeText(ratios, common);
    s.VersionLine = w.FooterCaption + ProgramVersionText();
    s.SampleMass = SampleMassText(w.GetRefMass(), digits);
    s.Constraints = w.ConstraintModel;
    s.Results = w.ResultModel;
    return s;
}

// A worked example with cw = 17 and e = 70: column 0 at 51, m/z at 363, the two deviations at 460
// and 545, then 613, 664 and on, 51 apart.
int SheetColumnX(int k, int cw, int e)
{
    switch (k) {
    case 0:
        return 3 * cw;
    case 1:
        return 20 * cw + e / 3;
    case 2:
        return 25 * cw + e / 2;
    case 3:
        return 30 * cw + e / 2;
    default:
        return (34 + 3 * (k - 4)) * cw + e / 2;
    }
}

// L is 1.4 line heights, truncated: at 150 dpi the font is 17 pixels high, so L = 23 and Cw = 17.
// E is 0.7 of the sample mass's width, measured with the body font on this device.
TSheetMetrics SheetMetrics(const TResultSheet& sheet, const QPaintDevice* device, int dpiX, int dpiY, int rightEdge)
{
    TSheetMetrics m;
    const int height = FontPixels(8, dpiY);
    m.Font = SheetFont(height);
    m.Heading = m.Font;
    m.Heading.setBold(true);
    m.Heading.setUnderline(true);
    m.Title = SheetFont(FontPixels(14, dpiY));
    m.L = static_cast<int>(1.4 * height);
    m.Cw = FontPixels(8, dpiX);
    const QFontMetrics fm(m.Font, device);
    m.E = static_cast<int>(0.7 * fm.horizontalAdvance(sheet.SampleMass));
    m.RightEdge = rightEdge;
    return m;
}

TResultSheetPainter::TResultSheetPainter(QPainter& painter, const TResultSheet& sheet, const TSheetMetrics& metrics)
    : p_(painter)
    , s_(sheet)
    , m_(metrics)
{
    // A pen of width 0 is Qt's cosmetic pen, one device pixel wide whatever the device's
    // resolution.
    p_.setPen(QPen(Qt::black, 0));
    p_.setFont(m_.Font);
}

Qt::Alignment TResultSheetPainter::ColumnAlignment(int k) const
{
    // The formula column reads from the left, as its rows and as the first
    // column of a list always do; it would otherwise run into "No.".
    if (k == 0 || !s_.Results)
        return Qt::AlignLeft;
    // The header's alignment role decides; without one the column is centred. Vertical bits are
    // masked off, since only the x position uses them.
    const QVariant a = s_.Results->headerData(k, Qt::Horizontal, Qt::TextAlignmentRole);
    return Qt::Alignment(a.isValid() ? a.toInt() : int(Qt::AlignCenter)) & Qt::AlignHorizontal_Mask;
}

namespace {
// Left end of a text of `width` aligned at x.
int TextLeft(int x, int width, Qt::Alignment align)
{
    // Right-aligned texts end at x and centred ones straddle it. A 60-pixel text centred at 363
    // starts at 333.
    if (align & Qt::AlignRight)
        return x - width;
    if (align & Qt::AlignHCenter)
        return x - width / 2;
    return x;
}
} // namespace

void TResultSheetPainter::Text(int x, int line, const QString& text, Qt::Alignment align)
{
    if (text.isEmpty())
        return;
    const QFontMetrics fm(p_.font(), p_.device());
    // The original placed a text by its top-left corner; Qt by its baseline.
    p_.drawText(TextLeft(x, fm.horizontalAdvance(text), align), line * m_.L + fm.ascent(), text);
}

void TResultSheetPainter::Title(const QString& text)
{
    p_.setFont(m_.Title);
    const QFontMetrics fm(m_.Title, p_.device());
    // Centred in the width left of a 20-pixel margin, at a fixed pixel offset rather than on a
    // line; the body font is restored afterwards for the Text calls that follow.
    p_.drawText((m_.RightEdge - 20 - fm.horizontalAdvance(text)) / 2, kTitleTop + fm.ascent(), text);
    p_.setFont(m_.Font);
}

void TResultSheetPainter::Head()
{
    p_.setFont(m_.Heading);
    Text(0, 4, QStringLiteral("Constraints"), Qt::AlignLeft);
    p_.setFont(m_.Font);
    Text(0, 5, s_.MassLine, Qt::AlignLeft);
    Text(0, 6, "Charge State of Measured Mass: " + s_.ChargeText, Qt::AlignLeft);
    Text(0, 7, "Parity of Electrons: " + s_.ParityText, Qt::AlignLeft);
    Text(0, 8, "Element Ratio Constraints: " + s_.RatioText, Qt::AlignLeft);
    if (const TResultListModel* c = s_.Constraints) {
        const int columns = static_cast<int>(c->Columns().size());
        // Constraint captions start at column 1, because column 0 holds the row labels drawn
        // below. Only the first two constraint rows are drawn.
        for (int k = 1; k < columns; ++k)
            Text(m_.ColumnX(k), 10, c->Columns()[static_cast<size_t>(k)], ColumnAlignment(k));
        for (int r = 0; r < std::min(2, c->RowCount()); ++r) {
            Text(m_.ColumnX(0), 11 + r, c->Text(r, 0), Qt::AlignLeft);
            for (int k = 1; k < columns; ++k)
                Text(m_.ColumnX(k), 11 + r, c->Text(r, k), ColumnAlignment(k));
        }
    }
    p_.setFont(m_.Heading);
    Text(0, 14, QStringLiteral("Results"), Qt::AlignLeft);
    p_.setFont(m_.Font);
    Captions(15);
    Rule(16 * m_.L + 2);
}

void TResultSheetPainter::Captions(int line)
{
    // Right-aligned at 2 cw, the same x where Row puts the row numbers, so the numbers line up
    // under it.
    Text(2 * m_.Cw, line, QStringLiteral("No."), Qt::AlignRight);
    for (int k = 0; k < s_.ColumnCount(); ++k)
        Text(m_.ColumnX(k), line, s_.Results->Columns()[static_cast<size_t>(k)], ColumnAlignment(k));
}

void TResultSheetPainter::Rule(int y) { p_.drawLine(0, y, m_.RightEdge, y); }

void TResultSheetPainter::Row(int row, int line)
{
    Text(2 * m_.Cw, line, QString::number(row + 1), Qt::AlignRight);
    Text(m_.ColumnX(0), line, s_.Results->Text(row, 0), Qt::AlignLeft);
    for (int k = 1; k < s_.ColumnCount(); ++k)
        Text(m_.ColumnX(k), line, s_.Results->Text(row, k), ColumnAlignment(k));
}

void TResultSheetPainter::Footer(int pageWidth, int pageHeight, int page)
{
    // The footer takes the two lines above the page's bottom edge. Its rule lies 2 pixels above
    // the text, and "Page n" is centred between the left margin of 20 and the page's right edge.
    const int top = pageHeight - 2 * m_.L;
    const int left = 20;
    const QFontMetrics fm(m_.Font, p_.device());
    p_.setFont(m_.Font);
    p_.drawText(left, top + fm.ascent(), s_.VersionLine);
    const QString pageText = QStringLiteral("Page %1").arg(page);
    p_.drawText(left + (pageWidth - left - fm.horizontalAdvance(pageText)) / 2, top + fm.ascent(), pageText);
    p_.drawLine(0, top - 2, pageWidth, top - 2);
}

int TResultSheetPainter::RightmostExtent(int rows) const
{
    // Measures, without drawing, the same texts that Head and Row draw and keeps the largest right
    // end. The title and the footer are not included.
    const QFontMetrics fm(m_.Font, p_.device());
    int right = 0;
    auto extend = [&](int x, const QString& text, Qt::Alignment align) {
        if (!text.isEmpty()) {
            const int w = fm.horizontalAdvance(text);
            right = std::max(right, TextLeft(x, w, align) + w);
        }
    };
    for (const QString& line : {s_.MassLine, "Charge State of Measured Mass: " + s_.ChargeText,
                                "Parity of Electrons: " + s_.ParityText, "Element Ratio Constraints: " + s_.RatioText})
        extend(0, line, Qt::AlignLeft);
    if (const TResultListModel* c = s_.Constraints) {
        const int columns = static_cast<int>(c->Columns().size());
        for (int k = 1; k < columns; ++k) {
            extend(m_.ColumnX(k), c->Columns()[static_cast<size_t>(k)], ColumnAlignment(k));
            for (int r = 0; r < std::min(2, c->RowCount()); ++r)
                extend(m_.ColumnX(k), c->Text(r, k), ColumnAlignment(k));
        }
        for (int r = 0; r < std::min(2, c->RowCount()); ++r)
            extend(m_.ColumnX(0), c->Text(r, 0), Qt::AlignLeft);
    }
    for (int k = 0; k < s_.ColumnCount(); ++k) {
        extend(m_.ColumnX(k), s_.Results->Columns()[static_cast<size_t>(k)], ColumnAlignment(k));
        for (int r = 0; r < std::min(rows, s_.RowCount()); ++r)
            extend(m_.ColumnX(k), s_.Results->Text(r, k), k == 0 ? Qt::AlignLeft : ColumnAlignment(k));
    }
    return right;
}

int TResultSheetPainter::FormulaOverlap(int rows) const
{
    const QFontMetrics fm(m_.Font, p_.device());
    const int n = std::min(rows, s_.RowCount());
    // The right end of the longest column-0 text meets the left end of the leftmost m/z text. With
    // ColumnX(0) = 51, a 340-pixel formula, m/z texts starting at 333 and Cw = 17, the result is
    // 51 + 340 + 8 − 333 = 66.
    int formulaRight = 0;
    auto formula = [&](const QString& text) {
        formulaRight = std::max(formulaRight, m_.ColumnX(0) + fm.horizontalAdvance(text));
    };
    int massLeft = std::numeric_limits<int>::max();
    auto mass = [&](const QString& text) {
        if (!text.isEmpty())
            massLeft = std::min(massLeft, TextLeft(m_.ColumnX(1), fm.horizontalAdvance(text), ColumnAlignment(1)));
    };
    if (s_.ColumnCount() > 1) {
        formula(s_.Results->Columns()[0]);
        mass(s_.Results->Columns()[1]);
    }
    for (int r = 0; r < n; ++r) {
        formula(s_.Results->Text(r, 0));
        mass(s_.Results->Text(r, 1));
    }
    if (const TResultListModel* c = s_.Constraints; c && c->Columns().size() > 1) {
        mass(c->Columns()[1]);
        for (int r = 0; r < std::min(2, c->RowCount()); ++r) {
            formula(c->Text(r, 0));
            mass(c->Text(r, 1));
        }
    }
    // With no m/z text at all there is nothing to collide with.
    if (massLeft == std::numeric_limits<int>::max())
        return 0;
    return formulaRight + m_.Cw / 2 - massLeft;
}

namespace {

// Moves the number columns right of formulas that would run into them: on
// paper only as far as the right edge allows, on the picture (which widens
// to fit) as far as needed.
void ClearFormulas(TSheetMetrics& m, const TResultSheetPainter& draw, int rows, bool keepWithinRightEdge)
{
    // Reset first: FormulaOverlap and RightmostExtent read ColumnX through the painter's reference
    // to these metrics, so a leftover shift would skew both.
    m.Shift = 0;
    int shift = draw.FormulaOverlap(rows);
    if (shift <= 0)
        return;
    if (keepWithinRightEdge)
        shift = std::min(shift, std::max(0, m.RightEdge - draw.RightmostExtent(rows)));
    m.Shift = shift;
}

} // namespace

bool PrintResultSheet(QPrinter& printer, const TResultSheet& sheet, QString* error)
{
    printer.setDocName(QStringLiteral("Elemental Results by QVX"));
    const int pageWidth = printer.width();
    const int pageHeight = printer.height();
    TSheetMetrics m = SheetMetrics(sheet, &printer, printer.logicalDpiX(), printer.logicalDpiY(), pageWidth);
    // Four lines are kept back for the footer. A 6600-pixel page with L = 93 holds 70 − 4 = 66
    // lines. At least 17 are needed, so that the header and a first row fit; an L of 0 always
    // fails this test.
    const int linesPerPage = m.L > 0 ? pageHeight / m.L - 4 : 0;
    if (linesPerPage < kFirstRowLine) {
        if (error)
            *error = QStringLiteral("The page is too small for the result list.");
        return false;
    }
    QPainter p;
    if (!p.begin(&printer)) {
        if (error)
            *error = printer.outputFormat() == QPrinter::PdfFormat
                         ? QStringLiteral("Cannot create file \"%1\".").arg(printer.outputFileName())
                         : QStringLiteral("The printer could not be started.");
        return false;
    }
    TResultSheetPainter draw(p, sheet, m);
    // The painter already holds m by reference, so the shift set here reaches every later ColumnX
    // call; it has to come before Title and Head.
    ClearFormulas(m, draw, sheet.RowCount(), true);
    const QString title = QStringLiteral("QVX Elemental Results");
    int page = 1;
    draw.Title(title);
    draw.Head();
    TPageCounter counter(linesPerPage);
    const int rows = sheet.RowCount();
    for (int row = 0; row < rows; ++row) {
        if (counter.NextRow()) {
            draw.Footer(pageWidth, pageHeight, page);
            // On failure the painter is ended and the message names the page that could not be
            // started.
            if (!printer.newPage()) {
                if (error)
                    *error = QStringLiteral("The printer could not start page %1.").arg(page + 1);
                p.end();
                return false;
            }
            ++page;
            draw.Title(title);
            draw.Captions(4);
            draw.Rule(5 * m.L + 2);
        }
        draw.Row(row, counter.Line());
    }
    draw.Footer(pageWidth, pageHeight, page);
    // The printout's success rests on end() as well, which is where the output is finished.
    return p.end();
}

namespace {

// The picture's layout: measured on a 96-dpi bitmap, as the SVG and the
// clipboard bitmap are drawn.
TSheetMetrics PictureMetrics(const TResultSheet& sheet, const QPaintDevice* device, int rightEdge)
{
    return SheetMetrics(sheet, device, kPictureDpi, kPictureDpi, rightEdge);
}

} // namespace

QSize ResultPictureSize(const TResultSheet& sheet)
{
    // Only a device to measure on: the fonts are sized for 150 dpi whatever the image's own
    // resolution.
    QImage probe(1, 1, QImage::Format_RGB32);
    probe.setDotsPerMeterX(3780);
    probe.setDotsPerMeterY(3780);
    TSheetMetrics m = PictureMetrics(sheet, &probe, kPictureWidth - kPictureMargin);
    // Down to the last row drawn, in the lines the rows are drawn in.
    const int rows = std::min(kPictureRows, sheet.RowCount());
    // With L = 23, a full picture of 50 rows is (17 + 50) × 23 = 1541 pixels high, and 3 rows give
    // 460.
    const int height = (kFirstRowLine + rows) * m.L;
    // Wide enough for every column: a search of ten elements puts its last
    // column beyond the original 1165 pixels.
    QPainter p(&probe);
    const TResultSheetPainter draw(p, sheet, m);
    // Without the edge limit the whole overlap is taken, and the width then grows to fit. Passing
    // kPictureRows is enough, since both measurements also stop at the sheet's row count.
    ClearFormulas(m, draw, kPictureRows, false);
    const int right = draw.RightmostExtent(kPictureRows);
    return QSize(std::max(kPictureWidth, right + kPictureMargin), height);
}

void DrawResultPicture(QPainter& painter, const TResultSheet& sheet, const QSize& size)
{
    // The same shift is computed here as in ResultPictureSize, since the edge limit is off in
    // both. The version line stands as the title, and there is no footer.
    TSheetMetrics m = PictureMetrics(sheet, painter.device(), size.width() - kPictureMargin);
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    TResultSheetPainter draw(painter, sheet, m);
    ClearFormulas(m, draw, kPictureRows, false);
    draw.Title(sheet.VersionLine);
    draw.Head();
    const int rows = std::min(kPictureRows, sheet.RowCount());
    for (int row = 0; row < rows; ++row)
        draw.Row(row, kFirstRowLine + row);
}

QByteArray ResultPictureSvg(const TResultSheet& sheet)
{
    const QSize size = ResultPictureSize(sheet);
    // The size is computed once and handed to the drawing, so that canvas and picture agree.
    return RenderSvg(size, QStringLiteral("Elemental Results"), [&](QPainter& p) { DrawResultPicture(p, sheet, size); });
}

QImage ResultPictureImage(const TResultSheet& sheet)
{
    const QSize size = ResultPictureSize(sheet);
    return RenderBitmap(size, QImage::Format_RGB32, Qt::white, [&](QPainter& p) { DrawResultPicture(p, sheet, size); });
}

QByteArray ResultCsv(const TResultSheet& sheet)
{
    QString out;
    const int columns = sheet.ColumnCount();
    // About 10 characters a cell: one allocation for the whole file.
    out.reserve((sheet.RowCount() + 12) * (columns + 1) * 10);
    const QChar sep(';');
    const QLatin1String eol("\r\n");
    out.append(QLatin1String("Constraints")).append(eol);
    out.append(sheet.MassLabel).append(sep).append(sheet.MassText).append(eol);
    out.append(QLatin1String("Charge State of Measured Mass:;")).append(sheet.ChargeText).append(eol);
    out.append(QLatin1String("Parity of Electrons:;")).append(sheet.ParityText).append(eol);
    out.append(QLatin1String("Element Ratio Constraints:;")).append(sheet.RatioText).append(eol);
    // The captions stand above their cells: two leading fields (the rows'
    // empty first field and their label), and a ";" after each caption as
    // after each cell, so that header and rows have the same fields.
    out.append(sep);
    // With three constraint columns the caption line reads ";;m/z;Dev mmu;" and each row ";Minimum
    // Values:;v1;v2;". Unlike the printout, every constraint row is written.
    if (const TResultListModel* c = sheet.Constraints) {
        const int constraintColumns = static_cast<int>(c->Columns().size());
        for (int k = 1; k < constraintColumns; ++k)
            out.append(sep).append(c->Columns()[static_cast<size_t>(k)]);
        out.append(sep).append(eol);
        for (int r = 0; r < c->RowCount(); ++r) {
            out.append(sep).append(c->Text(r, 0)).append(sep);
            for (int k = 1; k < constraintColumns; ++k)
                out.append(c->Text(r, k)).append(sep);
            out.append(eol);
        }
    } else {
        // Without a constraint list the caption line holds only its leading separator.
        out.append(eol);
    }
    out.append(QLatin1String("Results")).append(eol);
    out.append(QLatin1String("No.;"));
    for (int k = 0; k < columns; ++k)
        out.append(sheet.Results->Columns()[static_cast<size_t>(k)]).append(sep);
    out.append(eol);
    for (int r = 0; r < sheet.RowCount(); ++r) {
        const TResultRow& row = sheet.Results->Row(r);
        // The row's caption fills the formula column, and its cells follow in columns 1 on; a
        // missing cell still leaves its empty field, so every row has as many fields as the
        // captions.
        out.append(QString::number(r + 1)).append(sep).append(row.Caption).append(sep);
        for (int k = 1; k < columns; ++k) {
            const size_t cell = static_cast<size_t>(k - 1);
            if (cell < row.Cells.size())
                out.append(row.Cells[cell]);
            out.append(sep);
        }
        out.append(eol);
    }
    // toLocal8Bit uses the system's 8-bit encoding, so characters it cannot represent do not keep
    // their form.
    return out.toLocal8Bit();
}
