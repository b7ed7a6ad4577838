#pragma once
// The main window as the other windows see it: the window they open over
// and the display settings it keeps. The program's main window (TfrmPSE,
// app/main_window.h, reached through frmPSE) is a TMainForm, so the windows
// below app/ read its settings and place themselves on it through
// MainForm() without standing on app/.

#include <QMainWindow>

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~TMainForm() override;

    // Significant digits of the fixed-point values; they never change.
    int AvePrecision = 15;
    int MonoPrecision = 15;
    // The program settings (stored under ProgDefaults).
    int AveDigits = 3;
    int MonoDigits = 6;
    bool IonMass = true;
    bool IgnoreElectronMasses = false;

    // The decimals the options dialog offers; stored values are kept inside.
    static constexpr int MaxMonoDigits = 8;
    static constexpr int MaxAveDigits = 6;
};

// The program's main window: the first main form made that still exists
// (frmPSE); null before it is made.
TMainForm* MainForm();
