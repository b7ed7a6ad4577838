/*
 * Builds the degree, minute and direction group at fixed pixel positions and keeps FAngle as the
 * single holder of the value. The property setters write FAngle and refresh the edits, while the
 * edits write back only on focus loss, which reaches the exit handlers through the event filter.
 * Both edits show zero-padded magnitudes, and the sign rides on the direction. Each commit ends by
 * realigning the box, the stored letter and the sign. Each keystroke or direction choice emits
 * OnChange through Change.
 */
#include "components/grad_edit.h"

#include "rtl/convert.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>

#include <cmath>
#include <cstdlib>

namespace {

QFont LabelFont(int points)
{
    QFont f("Tahoma");
    f.setPointSize(points);
    return f;
}

// The original masks were written with "9" (an optional digit), which is
// "0" in Qt's masks.
QString DegreeMask(bool threeDigits) { return threeDigits ? QStringLiteral("000") : QStringLiteral("00"); }
// Two digits, the user's separator and one digit: the four characters ShowMinutes writes, e.g.
// "07.5".
QString MinuteMask() { return QStringLiteral("00") + QChar(rtl::DecimalSeparator()) + QStringLiteral("0"); }

} // namespace

TGradEdit::TGradEdit(QWidget* parent)
    : QGroupBox(parent)
{
    edGrad = new QLineEdit(this);
    edGrad->setObjectName("edGrad");
    lblGrad = new QLabel(this);
    edMin = new QLineEdit(this);
    edMin->setObjectName("edMin");
    lblMin = new QLabel(this);
    edDir = new QComboBox(this);
    edDir->setObjectName("edDir");
    resize(140, 45);
    // The children must already exist, because each setter writes to them; SetNS also fills the
    // direction box with its two letters.
    SetCompDefs();
    SetNS(FIsNorthSouth);
    SetDec3(FIsDec3);
    SetCardDir(FHasCardinalDir);

    // Focus loss on either edit reaches eventFilter, which commits the typed text into the angle.
    edGrad->installEventFilter(this);
    edMin->installEventFilter(this);
    connect(edGrad, &QLineEdit::textEdited, this, &TGradEdit::edGradChange);
    connect(edMin, &QLineEdit::textEdited, this, &TGradEdit::edMinChange);
    connect(edDir, &QComboBox::textActivated, this, &TGradEdit::edDirChange);
}

void TGradEdit::SetCompDefs()
{
    // The edits carry no inner margins, so two or three digits fit their
    // 30 pixels with the fonts of any system.
    for (QLineEdit* e : {edGrad, edMin}) {
        e->setTextMargins(0, 0, 0, 0);
        e->setAlignment(Qt::AlignRight);
    }
    edGrad->setGeometry(10, 18, 30, edGrad->sizeHint().height());
    lblGrad->setText(QString::fromUtf8("\xC2\xB0"));
    lblGrad->setFont(LabelFont(10));
    lblGrad->setGeometry(43, 12, 8, lblGrad->sizeHint().height());
    edMin->setInputMask(MinuteMask());
    edMin->setMaxLength(4);
    edMin->setGeometry(58, 18, 30, edMin->sizeHint().height());
    lblMin->setText(QStringLiteral("'"));
    lblMin->setFont(LabelFont(12));
    lblMin->setGeometry(90, 14, 13, lblMin->sizeHint().height());
    edDir->setGeometry(100, 18, 35, edDir->sizeHint().height());
}

void TGradEdit::SetNS(bool flag)
{
    FIsNorthSouth = flag;
    const QString positive = flag ? QStringLiteral("N") : QStringLiteral("E");
    const QString negative = flag ? QStringLiteral("S") : QStringLiteral("W");
    edDir->clear();
    edDir->addItems({positive, negative});
    // Recomputes the stored decimal from the current degrees and minutes, which IsNegative then
    // reads.
    FAngle.Decimal();
    // The direction follows the sign of the angle; an angle of 0 keeps a
    // southern or western direction chosen before any number was typed.
    const bool south = FAngle.IsNegative();
    FAngle.SetDirection((south ? negative : positive).at(0).toLatin1());
    // Index 0 is the positive letter and index 1 the negative one, in the order addItems put them.
    edDir->setCurrentIndex(south ? 1 : 0);
}

void TGradEdit::SetCardDir(bool flag)
{
    FHasCardinalDir = flag;
    edDir->setVisible(flag);
}

void TGradEdit::SetDec3(bool flag)
{
    FIsDec3 = flag;
    edGrad->setInputMask(DegreeMask(flag));
    edGrad->resize(30, edGrad->height());
    resize(140, height());
    // Redraws the degrees at the new width, e.g. 5 shows as "05" or "005".
    ShowDegrees();
}

void TGradEdit::ShowDegrees() { edGrad->setText(FormatNumber(FAngle.Degrees(), 0, FIsDec3 ? 3 : 2)); }

void TGradEdit::ShowMinutes() { edMin->setText(FormatNumber(FAngle.Minutes(), 1, 4)); }

void TGradEdit::SetGrad(int degrees)
{
    FAngle.SetDegrees(degrees);
    ShowDegrees();
}

void TGradEdit::SetMin(double minutes)
{
    FAngle.SetMinutes(minutes);
    ShowMinutes();
}

void TGradEdit::SetDec(double value)
{
    FAngle.SetDecimal(value);
    ShowDegrees();
    ShowMinutes();
    // The box and the stored direction agree, and 0 counts as north or east
    // as it does everywhere else in the control.
    const bool south = FAngle.Decimal() < 0;
    const QString letter = south ? (FIsNorthSouth ? "S" : "W") : (FIsNorthSouth ? "N" : "E");
    FAngle.SetDirection(letter.at(0).toLatin1());
    edDir->setCurrentIndex(south ? 1 : 0);
}

QString TGradEdit::GetFormattedValue() const { return QString::fromStdString(FAngle.FormatAngle(FDecimals, false)); }

QString TGradEdit::FormatNumber(double value, int decimals, int width)
{
    // Writes the magnitude only, since the sign lives in the direction: FormatNumber(7.5, 1, 4)
    // gives "7.5" and is then padded to "07.5" (with "." as separator).
    QString text = QString::fromStdString(rtl::FloatToStrFixed(std::fabs(value), 15, decimals));
    while (text.size() < width)
        text.prepend('0');
    return text;
}

void TGradEdit::edGradExit()
{
    QString digits;
    // Keeps digits only, so mask blanks and spaces drop out; an edit with no digits reads as 0
    // degrees.
    for (QChar c : edGrad->text().trimmed())
        if (c.isDigit())
            digits += c;
    // The edit shows the magnitude; the angle keeps its sign.
    FAngle.SetMagnitudes(digits.isEmpty() ? 0 : digits.toInt(), FAngle.Minutes());
    ShowDegrees();
    // Realigns direction letter, box and sign with the new degrees.
    SetNS(FIsNorthSouth);
}

void TGradEdit::edMinExit()
{
    std::string kept;
    for (QChar c : edMin->text().trimmed())
        if (QStringLiteral("1234567890,.").contains(c))
            kept.push_back(c.toLatin1());
    // Either separator is read as the user's.
    const size_t sep = kept.find_first_of(",.");
    // Only the first separator found is replaced.
    if (sep != std::string::npos)
        kept[sep] = rtl::DecimalSeparator();
    // A text with no digit, e.g. a lone separator, reads as 0 minutes without going through
    // StrToFloat.
    const bool anyDigit = kept.find_first_of("0123456789") != std::string::npos;
    FAngle.SetMagnitudes(FAngle.Degrees(), anyDigit ? static_cast<double>(rtl::StrToFloat(kept)) : 0.0);
    ShowMinutes();
    SetNS(FIsNorthSouth);
}

void TGradEdit::edGradChange()
{
    FChanged = true;
    Change();
}

void TGradEdit::edMinChange()
{
    FChanged = true;
    Change();
}

void TGradEdit::edDirChange(const QString& text)
{
    // An empty choice stores '-', which leaves the value as it is.
    FAngle.SetDirection(text.isEmpty() ? '-' : text.at(0).toLatin1());
    FChanged = true;
    Change();
}

void TGradEdit::Change()
{
    // Runs for every keystroke and direction choice; FChanged is cleared once the handlers have
    // returned.
    emit OnChange(this);
    FChanged = false;
}

bool TGradEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == edGrad)
            edGradExit();
        else if (watched == edMin)
            edMinExit();
    }
    // The event is passed on, not consumed, so the edits still handle their own focus loss.
    return QGroupBox::eventFilter(watched, event);
}
