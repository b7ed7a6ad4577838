#pragma once
// Number edits shared by the windows: a line edit that holds one number in a
// range and a spin box for real values. Numbers are shown and read with the
// user's decimal separator (rtl), and a value outside the edit's range is
// clamped into it.

#include <QDoubleSpinBox>
#include <QLineEdit>

// A line edit that holds one number between Minimum and Maximum, written
// with Decimals decimals (0: a whole number). With ZeroEmpty the value 0 is
// shown as an empty text, and an empty text reads as 0. Leaving the edit
// puts a number outside the range back into it. With Highlight a text that
// is no such value (above Maximum, below Minimum, "nan", "inf", no number)
// is kept as typed and shown red instead, and the caller refuses it.
class TValidateEdit : public QLineEdit {
    Q_OBJECT
public:
    TValidateEdit(double minimum, double maximum, int decimals, QWidget* parent = nullptr);

    // The number in the text, clamped into the range; 0 for an empty text or
    // one that is no number.
    double Value() const;
    int IntValue() const { return static_cast<int>(Value()); }
    // The text is a number above Maximum.
    bool AboveMaximum() const;
    // The text is empty or a finite number.
    bool IsNumberText() const;
    // The text is not empty and no value of the range: no finite number, or
    // one outside [Minimum, Maximum].
    bool Refused() const;
    // What leaving the edit does to its text.
    void Commit();
    void SetValue(double value);

    double Minimum;
    double Maximum;
    int Decimals;
    bool ZeroEmpty = false;
    bool Highlight = false;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void UpdateColour();
    QColor normalText_;
};

// A spin box for real values written with the user's decimal separator.
// It holds what it shows: a text with more decimals than the box keeps is
// refused as it is typed, never rounded behind the user's back. With
// ShortestText the value is written with as few decimals as it needs
// ("5", "3.25"), else always with `decimals()` of them.
class TFloatSpinEdit : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit TFloatSpinEdit(QWidget* parent = nullptr);
    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;

    bool ShortestText = false;
};
