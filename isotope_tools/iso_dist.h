#pragma once
// The "Isotopic Distribution" window: the isotope pattern of the main
// window's formula as a list of masses and relative abundances, the total
// probability and number of compositions, and a plot of the fine-structure
// sticks with a Gaussian profile at the chosen resolving power. It exports
// the pattern as CSV files and the plot as a picture.

#include "engine/types.h"
#include "isotope_tools/gaussian_profile.h"

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QSpinBox>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class TFormulaView;
class TXYPlot;

namespace MS {
class TFormula;
}

// The two-column list of pattern peaks. Rows keep the numbers and are
// formatted when the view asks, so a fine structure of 10^5 peaks and more
// fills at once and scrolls smoothly.
class TIsoListModel : public QAbstractTableModel {
public:
    struct TRow {
        Extended Mass = 0;
        double RelAbundance = 0;
    };

    explicit TIsoListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Replaces every row; masses are shown with `massDigits` decimals.
    void SetRows(std::vector<TRow> rows, int massDigits);
    void Clear();
    const std::vector<TRow>& Rows() const { return FRows; }

    // The texts of one row: the mass, and the relative abundance in per cent.
    QString MassText(int row) const;
    QString AbundanceText(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<TRow> FRows;
    int FMassDigits = 6;
};

// Spin edit of the resolving power. Typing changes nothing until the field
// is left or Enter is pressed (editingFinished); a spin step acts at once.
class TResolvingPowerEdit : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    std::function<void()> OnStep;
    void stepBy(int steps) override;
};

class TfrmIsoDist : public QMainWindow {
    Q_OBJECT
public:
    // Ranges of the two spin edits.
    static constexpr int MinDepth = 1, MaxDepth = 10, DefaultDepth = 5;
    static constexpr int MinResolvingPower = 100, MaxResolvingPower = 1'000'000, DefaultResolvingPower = 10'000;
    static constexpr int ResolvingPowerStep = 1000;
    // Size of the pictures copied to the clipboard, and their font size.
    static constexpr int ClipboardWidth = 1500, ClipboardHeight = 1000, ClipboardFontPoints = 16;
    // Client size before the main window sets the height; narrow enough to
    // open beside the main window on a screen 1366 pixels wide.
    static constexpr int DefaultWidth = 720, DefaultHeight = 560;

    explicit TfrmIsoDist(QWidget* parent = nullptr);
    ~TfrmIsoDist() override;

    // Recomputes the whole window from edFormula.
    void Calculate();
    // Samples the Gaussian profile of the sticks into Profile; null when no
    // profile is made (then Profile keeps what it held if the resolving
    // power gives no points, and is emptied otherwise).
    std::vector<TPlotPoint>* GaussianProfile(std::vector<TStick>* sticks);
    // What the last GaussianProfile did, and its sampling.
    TProfileStatus ProfileStatus() const { return FProfileStatus; }
    const TProfileGrid& ProfileSampling() const { return FProfileGrid; }

    // The formula shown (null before the first Calculate).
    MS::TFormula* Formula() const { return formula.get(); }

    // Controls.
    QLineEdit* edFormula = nullptr;
    TFormulaView* FormulaView = nullptr;
    QTableView* MassList = nullptr;
    TIsoListModel* MassListModel = nullptr;
    QSpinBox* edTiefe = nullptr;
    TResolvingPowerEdit* JvEditResolvingPower = nullptr;
    QCheckBox* cbHR = nullptr;
    QGroupBox* gbResults = nullptr;
    QLabel* lblResultTotalProb = nullptr;
    QLabel* lblNoMolecules = nullptr;
    TXYPlot* XYPlot1 = nullptr;
    QPushButton* btnGo = nullptr;
    QPushButton* btnClose = nullptr;
    QMenu* CopyData1 = nullptr;
    QAction* SaveToFileisolisttxt1 = nullptr;
    QAction* SaveIsotopPatterntoFile = nullptr;
    QAction* CopyIsotopPatterntoClipboardEMF = nullptr;
    QAction* CopyIsotopPatterntoClipboardBMP = nullptr;

    // Converts a full width at half maximum into sigma.
    const double FwhmFactor = kFwhmFactor;
    // The plotted sticks and the profile; created on first use.
    std::unique_ptr<std::vector<TStick>> Sticks;
    std::unique_ptr<std::vector<TPlotPoint>> Profile;

    // The dialogs, replaceable so that tests never open a real one.
    // Folder for the pattern files; an empty text means cancelled.
    std::function<QString()> SelectDirectory;
    // Picture file: the chosen name and the filter index (1 SVG, 2 BMP).
    static constexpr int PictureSvg = 1, PictureBmp = 2;
    struct TSaveChoice {
        QString FileName;
        int FilterIndex = PictureSvg;
    };
    std::function<std::optional<TSaveChoice>()> ExecuteSaveDialog;
    // The texts of the save dialog; its title names the picture type of the
    // filter chosen.
    static QString SaveDialogTitle(int filterIndex);
    static const QStringList SaveDialogFilters;
    static const QString SaveDialogDefaultSuffix;
    // The save dialog as it opens.
    std::unique_ptr<QFileDialog> MakeSaveDialog();
    // The picture type written: a typed .svg or .bmp decides, any other
    // name takes the type of the filter chosen.
    static int PictureTypeOf(const QString& fileName, int filterIndex);

    // Where the two pattern files of `name` go in `folder`; empty when the
    // name would lead out of the folder.
    static QString PatternFilePath(const QString& folder, const QString& name, const QString& suffix);

    // Event handlers.
    void edTiefeChange();
    void cbHRClick();
    void JvEditResolvingPowerExit();
    void btnGoClick();
    void btnCloseClick();
    void FormShow();
    void CopyData1Click();
    void SaveToFileisolisttxt1Click();
    void SaveIsotopPatterntoFileClick();
    void CopyIsotopPatterntoClipboardEMFClick();
    void CopyIsotopPatterntoClipboardBMPClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Calculate without its guard: what it shows, and the errors it raises.
    void CalculateGuarded();
    // Drops every list, the plot's data sets and the result figures.
    void ForgetPattern();
    // Gives back the memory of the formula's own pattern lists.
    void ReleaseFormulaLists();
    void BuildControls();
    void BuildMenu();
    // Shows the formula's last error; false when it had none.
    bool ShowFormulaError();
    void CopyToClipboard(bool metafile);
    std::optional<TSaveChoice> RunSaveDialog();
    QString RunDirectoryDialog();

    std::unique_ptr<MS::TFormula> formula;
    std::string FErrorText;
    std::string FErrorCaption;
    // The last Calculate listed a pattern of a parsed formula: only then do
    // the pattern files describe what the window shows.
    bool FPatternShown = false;
    // The precision of the pattern shown.
    int FShownDepth = DefaultDepth;
    TProfileStatus FProfileStatus = TProfileStatus::NoSticks;
    TProfileGrid FProfileGrid;
    // A Calculate is running: a message box it shows takes the focus from
    // the resolving-power edit, whose exit would start another one.
    bool FCalculating = false;
};
