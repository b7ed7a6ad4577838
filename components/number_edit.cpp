/*
 * Reads and writes numbers with the user's decimal separator through two helpers shared by a
 * range-bound line edit and a real-valued spin box. TValidateEdit re-checks its text on each
 * change to colour it when Highlight is on. On focus loss Commit either puts a refused text back
 * into range or leaves it for the caller. TFloatSpinEdit overrides Qt's text conversion and
 * validation so that typed text never holds more decimals than the box keeps.
 */
#include "components/number_edit.h"

#include "rtl/convert.h"

#include <algorithm>
#include <cmath>

namespace {

QString FormatNumber(double value, int decimals)
{
    return QString::fromStdString(rtl::FloatToStrFixed(value, 15, decimals));
}

// The text as a number with the user's separator ("." accepted too).
bool ReadNumber(const QString& text, double& value)
{
    std::string s = text.trimmed().toStdString();
    const char sep = rtl::DecimalSeparator();
    for (char& c : s)
        if (c == '.' || c == ',')
            c = sep;
    rtl::Extended v = 0;
    // Texts such as "inf" or "nan" count as no number.
    if (!rtl::TryStrToFloat(s, v) || !std::isfinite(static_cast<double>(v)))
        return false;
    value = static_cast<double>(v);
    return true;
}

} // namespace

TValidateEdit::TValidateEdit(double minimum, double maximum, int decimals, QWidget* parent)
    : QLineEdit(parent), Minimum(minimum), Maximum(maximum), Decimals(decimals)
{
    normalText_ = palette().color(QPalette::Text);
    // textChanged fires on setText as well as on typing, so the colour follows every text.
    connect(this, &QLineEdit::textChanged, this, [this] { UpdateColour(); });
}

double TValidateEdit::Value() const
{
    double v = 0;
    // No number returns 0 before clamping, so the result is 0 even when 0 lies outside the range.
    if (!ReadNumber(text(), v))
        return 0;
    return std::clamp(v, Minimum, Maximum);
}

void TValidateEdit::SetValue(double value)
{
    value = std::clamp(value, Minimum, Maximum);
    if (ZeroEmpty && value == 0)
        setText(QString());
    else
        setText(FormatNumber(value, Decimals));
}

bool TValidateEdit::AboveMaximum() const
{
    double v = 0;
    return ReadNumber(text(), v) && v > Maximum;
}

bool TValidateEdit::IsNumberText() const
{
    double v = 0;
    return text().trimmed().isEmpty() || ReadNumber(text(), v);
}

bool TValidateEdit::Refused() const
{
    double v = 0;
    if (text().trimmed().isEmpty())
        return false;
    return !ReadNumber(text(), v) || v < Minimum || v > Maximum;
}

void TValidateEdit::Commit()
{
    // A typed value outside the range, or no number, is put back in range;
    // a highlighted edit keeps it, shown red.
    if (Refused() && !Highlight)
        SetValue(Value());
}

void TValidateEdit::focusOutEvent(QFocusEvent* event)
{
    Commit();
    QLineEdit::focusOutEvent(event);
}

void TValidateEdit::UpdateColour()
{
    if (!Highlight)
        return;
    QPalette p = palette();
    p.setColor(QPalette::Text, Refused() ? QColor(Qt::red) : normalText_);
    setPalette(p);
}

TFloatSpinEdit::TFloatSpinEdit(QWidget* parent) : QDoubleSpinBox(parent) {}

QString TFloatSpinEdit::textFromValue(double value) const
{
    if (ShortestText)
        return QString::fromStdString(rtl::FloatToStrGeneral(value));
    return FormatNumber(value, decimals());
}

double TFloatSpinEdit::valueFromText(const QString& text) const
{
    double v = 0;
    // A failed read leaves v at 0, which is then clamped into the range.
    ReadNumber(text, v);
    return std::clamp(v, minimum(), maximum());
}

QValidator::State TFloatSpinEdit::validate(QString& input, int& pos) const
{
    const QString t = input.trimmed();
    if (t.isEmpty())
        return QValidator::Intermediate;
    double v = 0;
    if (!ReadNumber(t, v))
        return t == "-" || t == "+" ? QValidator::Intermediate : QValidator::Invalid;
    // The box keeps `decimals()` decimals; a value that needs more would be
    // rounded to another one than the user sees typed.
    if (QString::number(v, 'f', decimals()).toDouble() != v)
        return QValidator::Invalid;
    // Out of range is Intermediate, not Invalid, so "1" can be typed on the way to 15 in a range
    // of 10 to 20.
    return v >= minimum() && v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}
