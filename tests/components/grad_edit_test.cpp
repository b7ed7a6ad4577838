// The angle record and the degrees/minutes edit in a small window, driven
// as a user would: typing into the edits, leaving them, choosing a direction.

#include "components/astro_unit.h"
#include "components/grad_edit.h"
#include "rtl/convert.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Byte sequence placed between the degrees and the minutes in every expected FormatAngle text;
// kept as std::string so it joins with the std::string pieces of the cases.
const std::string kDeg = "\xC2\xB0";

// Sets the process-wide decimal separator for its lifetime and puts the earlier one back when
// destroyed, so nested scopes unwind in reverse order.
class SeparatorScope {
public:
    // The current separator is read before it is overwritten, which is what the destructor
    // restores.
    explicit SeparatorScope(char sep)
        : saved_(rtl::DecimalSeparator())
    {
        rtl::SetDecimalSeparator(sep);
    }
    ~SeparatorScope() { rtl::SetDecimalSeparator(saved_); }

private:
    char saved_;
};

// A small window holding one control.
class GradEditWindow : public ::testing::Test {
protected:
    // The separator is set before Make because the control reads it when it is built; the minute
    // mask test depends on that.
    void SetUp() override
    {
        sep = std::make_unique<SeparatorScope>('.');
        Make();
    }
    // The window owns the edit as its Qt parent, so edit is only a borrowed pointer that dies with
    // window.
    void Make()
    {
        window = std::make_unique<QWidget>();
        window->setWindowTitle("Angle");
        window->resize(160, 60);
        edit = new TGradEdit(window.get());
        edit->move(10, 5);
        window->show();
        // Waits until the window is shown so key clicks and focus events reach a mapped widget.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // A synthetic FocusOut runs the edit's leave handling without moving real keyboard focus.
    static void Leave(QLineEdit* e)
    {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(e, &out);
    }
    // Clearing and putting the cursor at 0 makes typed digits fill a masked edit from its first
    // position; Leave then commits the text.
    static void Type(QLineEdit* e, const QString& keys)
    {
        e->selectAll();
        e->del();
        e->setCursorPosition(0);
        QTest::keyClicks(e, keys);
        Leave(e);
    }
    // setCurrentIndex alone does not emit textActivated, so the signal is emitted by hand as a
    // user's choice would emit it.
    void Choose(const QString& letter)
    {
        const int i = edit->edDir->findText(letter);
        ASSERT_GE(i, 0);
        edit->edDir->setCurrentIndex(i);
        emit edit->edDir->textActivated(letter);
    }

    // Members are destroyed in reverse order, so the window goes before the separator scope
    // restores the old separator.
    std::unique_ptr<SeparatorScope> sep;
    std::unique_ptr<QWidget> window;
    TGradEdit* edit = nullptr;
};

} // namespace

TEST(AngleValue, FormatTable)
{
    SeparatorScope dot('.');
    struct Case {
        double value;
        char direction; // 0: none set
        int decimals;
        std::string unsignedText;
        std::string signedText;
    };
    // The unsigned text shows the magnitude with a direction letter and the signed text a minus
    // instead. With no direction set, the sign picks W or E. Zero with S still reads N. An unknown
    // letter such as x leaves E. Minutes come from the fraction: 10.1 gives 0.1 * 60 = 6.00 and
    // 45.2625 gives 15.7500.
    const Case cases[] = {
        {-12.5, 'S', 2, "12" + kDeg + " 30.00' S", "-12" + kDeg + " 30.00'"},
        {-12.5, 0, 2, "12" + kDeg + " 30.00' W", "-12" + kDeg + " 30.00'"},
        {12.5, 0, 2, "12" + kDeg + " 30.00' E", "12" + kDeg + " 30.00'"},
        // A direction sets the sign.
        {12.5, 'S', 2, "12" + kDeg + " 30.00' S", "-12" + kDeg + " 30.00'"},
        {-12.5, 'N', 2, "12" + kDeg + " 30.00' N", "12" + kDeg + " 30.00'"},
        {12.5, 'W', 1, "12" + kDeg + " 30.0' W", "-12" + kDeg + " 30.0'"},
        {-0.5, 0, 2, "0" + kDeg + " 30.00' W", "-0" + kDeg + " 30.00'"},
        {0, 'S', 2, "0" + kDeg + " 0.00' N", "0" + kDeg + " 0.00'"},
        {10.1, 'E', 2, "10" + kDeg + " 6.00' E", "10" + kDeg + " 6.00'"},
        {45.2625, 'N', 4, "45" + kDeg + " 15.7500' N", "45" + kDeg + " 15.7500'"},
        {33.25, 'x', 2, "33" + kDeg + " 15.00' E", "33" + kDeg + " 15.00'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " " + std::string(1, c.direction ? c.direction : '0'));
        TAngleValue a;
        a.SetDecimal(c.value);
        if (c.direction)
            a.SetDirection(c.direction);
        EXPECT_EQ(a.FormatAngle(c.decimals, false), c.unsignedText);
        EXPECT_EQ(a.FormatAngle(c.decimals, true), c.signedText);
    }
    // Inside the earlier dot scope, this one changes only the separator character and is undone
    // first at the end of the test.
    SeparatorScope comma(',');
    TAngleValue a;
    a.SetDecimal(-12.5);
    a.SetDirection('S');
    EXPECT_EQ(a.FormatAngle(2, false), "12" + kDeg + " 30,00' S");
}

TEST(AngleValue, PartsCarryTheSignOfTheWholeAngle)
{
    TAngleValue a;
    a.SetDecimal(-12.5);
    EXPECT_EQ(a.WholeDegrees(), -12);
    EXPECT_EQ(a.Degrees(), -12);
    EXPECT_EQ(a.Minutes(), -30);
    struct Case {
        int degrees;
        double minutes;
        double decimal;
    };
    // A minus on either part makes the whole angle negative: 12 degrees with -30 minutes is -12.5,
    // and -12 with -30 is still -12.5, not -13.
    const Case cases[] = {
        {-12, 30, -12.5}, {12, -30, -12.5}, {-12, -30, -12.5}, {12, 30, 12.5}, {0, -30, -0.5}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.degrees) + " " + std::to_string(c.minutes));
        TAngleValue b;
        b.SetDegrees(c.degrees);
        b.SetMinutes(c.minutes);
        EXPECT_EQ(b.Decimal(), c.decimal);
        EXPECT_EQ(b.Degrees() < 0 || b.Minutes() < 0, c.decimal < 0);
        EXPECT_EQ(b.Degrees() > 0 || b.Minutes() > 0, c.decimal > 0);
        // Zero must come out as plain 0, never as negative zero.
        EXPECT_FALSE(std::signbit(b.Decimal()) && b.Decimal() == 0);
    }
}

TEST(AngleValue, ValuesOutsideTheIntegerRangeAreRefused)
{
    TAngleValue a;
    a.SetDecimal(7.25);
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 3e9, -2147483648.0}) {
        SCOPED_TRACE(v);
        EXPECT_THROW(a.SetDecimal(v), rtl::EConvertError);
        // A refused value leaves the earlier one in place: 7.25 still gives 0.25 * 60 = 15
        // minutes.
        EXPECT_EQ(a.StoredDecimal(), 7.25);
        EXPECT_EQ(a.Minutes(), 15);
    }
}

TEST_F(GradEditWindow, DegreeAndMinuteEditsShowPaddedMagnitudes)
{
    EXPECT_EQ(edit->size(), QSize(140, 45));
    edit->SetDec3(true);
    edit->SetGrad(7);
    EXPECT_EQ(edit->edGrad->text(), "007");
    edit->SetDec3(false);
    edit->SetGrad(7);
    EXPECT_EQ(edit->edGrad->text(), "07");
    edit->SetMin(5.5);
    EXPECT_EQ(edit->edMin->text(), "05.5");
    // The edits show magnitudes only, while the getters return the signed parts.
    edit->SetDec(-12.5);
    EXPECT_EQ(edit->edGrad->text(), "12");
    EXPECT_EQ(edit->edMin->text(), "30.0");
    EXPECT_EQ(edit->GetGrad(), -12);
    EXPECT_EQ(edit->GetMin(), -30);
    // The width counts the whole text, decimal point included, and the sign is dropped; a longer
    // number such as 1234.5 is not cut.
    EXPECT_EQ(TGradEdit::FormatNumber(-3.14159, 2, 6), "003.14");
    EXPECT_EQ(TGradEdit::FormatNumber(1234.5, 1, 3), "1234.5");
}

TEST_F(GradEditWindow, ChoosingSouthMakesTheAngleNegativeAndEditsKeepTheSign)
{
    edit->SetCardDir(true);
    edit->SetNS(true);
    EXPECT_FALSE(edit->edDir->isHidden());
    ASSERT_EQ(edit->edDir->count(), 2);
    EXPECT_EQ(edit->edDir->itemText(0), "N");
    EXPECT_EQ(edit->edDir->itemText(1), "S");
    QSignalSpy changes(edit, &TGradEdit::OnChange);
    Type(edit->edGrad, "10");
    // Under the mask 00.0, the keys 300 become 30.0 minutes, so the angle is 10 + 30/60 = 10.5.
    Type(edit->edMin, "300");
    EXPECT_DOUBLE_EQ(edit->GetDec(), 10.5);
    EXPECT_EQ(edit->edDir->currentText(), "N");
    Choose("S");
    EXPECT_DOUBLE_EQ(edit->GetDec(), -10.5);
    // Each committed edit and the direction choice each raise OnChange, so at least three calls
    // are expected.
    EXPECT_GE(changes.count(), 3);
    EXPECT_EQ(changes.last().at(0).value<QObject*>(), edit);
    // Changing either edit of a southern angle keeps it southern.
    Type(edit->edGrad, "11");
    EXPECT_DOUBLE_EQ(edit->GetDec(), -11.5);
    EXPECT_EQ(edit->edDir->currentText(), "S");
    // The keys 150 become 15.0 minutes, and the southern sign is kept: -(11 + 15/60) = -11.25.
    Type(edit->edMin, "150");
    EXPECT_DOUBLE_EQ(edit->GetDec(), -11.25);
    EXPECT_EQ(edit->GetGrad(), -11);
    EXPECT_EQ(edit->GetMin(), -15);
    EXPECT_EQ(edit->GetFormattedValue(), QString::fromStdString("11" + kDeg + " 15.00' S"));
    Choose("N");
    EXPECT_DOUBLE_EQ(edit->GetDec(), 11.25);
}

TEST_F(GradEditWindow, DirectionChosenBeforeTheNumbersStays)
{
    edit->SetCardDir(true);
    edit->SetNS(false);
    Choose("W");
    Type(edit->edGrad, "8");
    Type(edit->edMin, "450");
    // The western choice made before any number sets the sign: -(8 + 45/60) = -8.75.
    EXPECT_DOUBLE_EQ(edit->GetDec(), -8.75);
    EXPECT_EQ(edit->edDir->currentText(), "W");
}

TEST_F(GradEditWindow, MinuteEditFollowsTheUsersDecimalSeparator)
{
    // The pointer is cleared first because resetting the window deletes the edit.
    edit = nullptr;
    window.reset();
    sep.reset(); // the old scope restores its separator before the new one sets its own
    sep = std::make_unique<SeparatorScope>(',');
    Make();
    EXPECT_EQ(edit->edMin->inputMask().left(4), "00,0");
    edit->SetMin(5.5);
    EXPECT_EQ(edit->edMin->text(), "05,5");
    Type(edit->edGrad, "1");
    // The keys 125 fill 12,5 under the comma mask, which reads back as 12.5 minutes.
    Type(edit->edMin, "125");
    EXPECT_DOUBLE_EQ(edit->GetMin(), 12.5);
    EXPECT_DOUBLE_EQ(edit->GetDec(), 1 + 12.5 / 60);
    // Text put in by other means is read with either separator.
    edit->edMin->setInputMask(QString());
    edit->edMin->setText("7.5");
    Leave(edit->edMin);
    EXPECT_DOUBLE_EQ(edit->GetMin(), 7.5);
    edit->edMin->setText("");
    Leave(edit->edMin);
    EXPECT_DOUBLE_EQ(edit->GetMin(), 0);
}

TEST_F(GradEditWindow, WritingTheFormattedValueChangesNothing)
{
    edit->SetDec(33.25);
    const QString before = edit->GetFormattedValue();
    // Writing the Value_Formatted property is ignored: the value and its text stay unchanged.
    edit->setProperty("Value_Formatted", "1" + QString::fromStdString(kDeg) + " 2.00' W");
    EXPECT_EQ(edit->GetFormattedValue(), before);
    EXPECT_DOUBLE_EQ(edit->GetDec(), 33.25);
    EXPECT_EQ(edit->property("Value_Dec").toDouble(), 33.25);
}

TEST_F(GradEditWindow, DegreeMaskFollowsTheDigitSetting)
{
    edit->SetDec3(false);
    edit->edGrad->clear();
    // With two degree digits the mask drops the third key, and with three digits the fourth.
    QTest::keyClicks(edit->edGrad, "123");
    EXPECT_EQ(edit->edGrad->text(), "12");
    edit->SetDec3(true);
    edit->edGrad->clear();
    QTest::keyClicks(edit->edGrad, "1234");
    EXPECT_EQ(edit->edGrad->text(), "123");
    EXPECT_EQ(edit->edGrad->width(), 30);
}
