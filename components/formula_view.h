#pragma once
// Draws a parsed formula as chemical text: bold symbols, counts as
// subscripts, isotope mass numbers raised in front of their symbol, charges
// as a raised count and sign. The view only reads the formula it is given;
// the caller owns it and keeps it alive while it is shown.

#include <QColor>
#include <QFont>
#include <QWidget>

class QPainter;

namespace MS {
class TFormula;
}

class TFormulaView : public QWidget {
    Q_OBJECT
public:
    explicit TFormulaView(QWidget* parent = nullptr);

    QColor GetColor() const { return FColor; }
    void SetColor(const QColor& color);
    QFont GetFont() const { return font(); }
    void SetFont(const QFont& f);

    // Shows the formula (null: nothing) and leaves the error state.
    void AnzFormel(MS::TFormula* formula);
    void SetError(bool error);
    bool GetError() const { return FError; }
    MS::TFormula* GetFormula() const { return FFormula; }

    // Draws the whole view into a painter of the given size; the screen and
    // any picture of the view go through here.
    void Render(QPainter& painter, const QSize& size) const;

    QSize sizeHint() const override { return QSize(250, 25); }

signals:
    void OnClick();
    void OnDblClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QColor FColor;
    MS::TFormula* FFormula = nullptr;
    bool FError = false;
    bool FPressed = false;
};
