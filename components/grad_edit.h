#pragma once
// An input group for an angle in degrees and minutes with a cardinal
// direction: a degree edit, a minute edit and a direction box, 140 x 45
// pixels. The edits show the magnitudes; the sign of the angle lives in the
// direction (south and west are negative) and is kept when either edit is
// changed.

#include "components/astro_unit.h"

#include <QGroupBox>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;

class TGradEdit : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(bool isNorthSouth READ GetNS WRITE SetNS)
    Q_PROPERTY(bool hasCardinalDir READ GetCardDir WRITE SetCardDir)
    Q_PROPERTY(bool isDec3 READ GetDec3 WRITE SetDec3)
    Q_PROPERTY(int Value_Grad READ GetGrad WRITE SetGrad)
    Q_PROPERTY(double Value_Min READ GetMin WRITE SetMin)
    Q_PROPERTY(double Value_Dec READ GetDec WRITE SetDec)
    Q_PROPERTY(QString Value_Formatted READ GetFormattedValue WRITE SetFormattedValue)
public:
    explicit TGradEdit(QWidget* parent = nullptr);

    bool GetNS() const { return FIsNorthSouth; }
    void SetNS(bool flag);
    bool GetCardDir() const { return FHasCardinalDir; }
    void SetCardDir(bool flag);
    bool GetDec3() const { return FIsDec3; }
    void SetDec3(bool flag);
    int GetGrad() const { return FAngle.WholeDegrees(); }
    void SetGrad(int degrees);
    double GetMin() const { return FAngle.Minutes(); }
    void SetMin(double minutes);
    double GetDec() { return FAngle.Decimal(); }
    void SetDec(double value);
    QString GetFormattedValue() const;
    // The formatted value is read-only: writing it changes nothing.
    void SetFormattedValue(const QString&) {}

    TAngleValue GetGradZahl() const { return FAngle; }
    // |value| in fixed notation with `decimals` decimals and the user's
    // separator, with "0" put in front up to `width` characters.
    static QString FormatNumber(double value, int decimals, int width);
    void SetCompDefs();

    // Handlers of the children.
    void edGradExit();
    void edMinExit();
    void edGradChange();
    void edMinChange();
    void edDirChange(const QString& text);

    QLineEdit* edGrad = nullptr;
    QLabel* lblGrad = nullptr;
    QLineEdit* edMin = nullptr;
    QLabel* lblMin = nullptr;
    QComboBox* edDir = nullptr;

signals:
    void OnChange(QObject* sender);

protected:
    virtual void Change();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowDegrees();
    void ShowMinutes();

    TAngleValue FAngle;
    bool FChanged = false;
    int FDecimals = 2;
    bool FIsNorthSouth = false;
    bool FHasCardinalDir = false;
    bool FIsDec3 = false;
};
