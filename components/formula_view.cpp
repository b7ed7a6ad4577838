/*
 * Paints a chemical formula held by pointer, element by element from left to right, and turns
 * left-button presses into click and double-click signals. Each setter stores its value and calls
 * update, and paintEvent hands its painter to Render, so all drawing goes through one path. Sizes
 * derive from the font's point size: symbols use that size, while counts, charges and mass numbers
 * use half of it, and a running x advances by each piece's width.
 */
#include "components/formula_view.h"

#include "engine/formula.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace {

// The view's sizes derive from its font size in points; a font given in
// pixels counts at the screen's 96 dpi.
int BasePoints(const QFont& f)
{
    if (f.pointSize() > 0)
        return f.pointSize();
    if (f.pixelSize() > 0)
        return f.pixelSize() * 72 / 96;
    return 8;
}

// At least one point, since half of a small base size can truncate to 0.
void SetPoints(QFont& f, int points) { f.setPointSize(std::max(1, points)); }

// Writes text with its top-left corner at (x, y), as the original canvas
// did, and returns its width.
int TextOut(QPainter& p, const QFont& f, int x, int y, const QString& text)
{
    const QFontMetrics fm(f, p.device());
    p.setFont(f);
    // drawText takes a baseline, so adding the ascent puts the text's top at y.
    p.drawText(x, y + fm.ascent(), text);
    return fm.horizontalAdvance(text);
}

} // namespace

TFormulaView::TFormulaView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("FormulaView");
    // The original's application-workspace grey.
    FColor = QApplication::palette().color(QPalette::Dark);
    resize(250, 25);
}

void TFormulaView::SetColor(const QColor& color)
{
    FColor = color;
    update();
}

void TFormulaView::SetFont(const QFont& f)
{
    setFont(f);
    update();
}

void TFormulaView::AnzFormel(MS::TFormula* formula)
{
    FFormula = formula;
    FError = false;
    update();
}

void TFormulaView::SetError(bool error)
{
    FError = error;
    update();
}

void TFormulaView::Render(QPainter& p, const QSize& size) const
{
    p.save();
    p.fillRect(QRect(QPoint(0, 0), size), FColor);
    p.setPen(palette().color(QPalette::WindowText));
    QFont f = font();
    const int b = BasePoints(f);
    SetPoints(f, b);
    if (FError) {
        TextOut(p, f, 0, 0, "Error");
        p.restore();
        return;
    }
    if (!FFormula) {
        p.restore();
        return;
    }
    // With b = 10, small is 5 points, a subscript drops lowered = 7 pixels (0.7 * 10), and each
    // element ends with a gap of 2.
    const int small = static_cast<int>(b * 0.5);
    f.setBold(false);
    int x = 0;
    for (int i = 0; i < FFormula->Count(); ++i) {
        const MS::TElement* e = FFormula->Items(i);
        const int count = e->GetCount();
        if (count <= 0)
            continue;
        if (e->GetIsotopeNumber() > 0) {
            SetPoints(f, small);
            f.setBold(false);
            x += TextOut(p, f, x, 0, QString::number(e->GetIsotopeNumber()));
        }
        f.setBold(true);
        const QString symbol = QString::fromStdString(e->GetSymbol());
        const bool charge = symbol == "+" || symbol == "-";
        QString main;
        int lowered = 0;
        // A charge draws its small count first, then the sign at the top: count 2 with "+" gives a
        // raised "2+", and count 1 shows the sign alone.
        if (charge) {
            SetPoints(f, small);
            if (count >= 2)
                main = QString::number(count);
        } else {
            SetPoints(f, b);
            main = symbol;
            lowered = static_cast<int>(b * 0.7);
        }
        x += TextOut(p, f, x, 0, main);
        QString suffix;
        if (charge)
            suffix = symbol;
        else if (count > 1)
            suffix = QString::number(count);
        // A non-charge count above 1 is drawn small and lowered as a subscript; a count of 1 adds
        // nothing.
        if (!suffix.isEmpty()) {
            SetPoints(f, small);
            x += TextOut(p, f, x, lowered, suffix);
        }
        SetPoints(f, b);
        x = static_cast<int>(x + b * 0.2);
    }
    p.restore();
}

void TFormulaView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Render(p, size());
}

void TFormulaView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        FPressed = true;
    QWidget::mousePressEvent(event);
}

void TFormulaView::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press on the view and a release inside it; a release elsewhere only
    // clears the pressed state.
    const bool click = FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    if (click)
        emit OnClick();
    QWidget::mouseReleaseEvent(event);
}

void TFormulaView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit OnDblClick();
    // QWidget's default handler calls mousePressEvent, so FPressed is set again and the release
    // that follows also emits OnClick.
    QWidget::mouseDoubleClickEvent(event);
}
