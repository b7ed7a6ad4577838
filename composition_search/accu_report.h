#pragma once
// The accurate-mass report: up to four ions of one sample, added one at a
// time from the result list, with the sample, instrument and method data the
// user enters. "Print Report" fills the report template "QVX_AccuReport.fr3"
// on the report host by object name, draws each ion's pattern chart into the
// pictures "FitPic1".."FitPic4" and shows the preview, from which the user
// prints or exports the PDF.

#include "engine/pattern_block.h"
#include "platform/bar_chart.h"
#include "rtl/text_file.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>

class QComboBox;
class QDate;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
struct TReportObject;

// One ion of the report. The texts are stored as the result list formatted
// them; the report never formats a number of an entry.
struct TRepEntry {
    QString MeasMass;
    QString CalcMass;
    QString DevMMU;
    QString DevPPM;
    QString IsoDistFit;
    QString MolFormula;
    TPatternBlock PatternBlock;
};

class TfrmAccuReport : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxEntries = 4;

    explicit TfrmAccuReport(QWidget* parent = nullptr);
    ~TfrmAccuReport() override;

    // False when the report already holds MaxEntries ions.
    bool AddEntry(TRepEntry entry);
    // The report holds this ion already: the same formula and calculated
    // mass for the same measured mass.
    bool HasEntry(const TRepEntry& entry) const;
    // Removes entry i (0-based); the later ones move up. Leaves the ion
    // list alone (its double-click handler deletes the line).
    void RemoveEntry(int i);
    // Removes every entry and empties the ion list.
    void ClearEntries();

    int EntryCount = 0;
    // Shown in the sample file name field when the window is shown.
    QString SampleFileName;
    // Folder of the program file, with its trailing separator: where the
    // template lies.
    QString AppDir;
    std::array<TRepEntry, MaxEntries> Entries;

    QLineEdit* lbEditSampleName = nullptr;
    QLineEdit* lbEditSampleSupplier = nullptr;
    QLineEdit* lbEditSampleFileName = nullptr;
    QComboBox* cbWorkgroup = nullptr;
    QComboBox* cbInstrument = nullptr;
    QLineEdit* lbEditResolution = nullptr;
    QComboBox* cbIonMethod = nullptr;
    QComboBox* cbMatchMethod = nullptr;
    QComboBox* cbSubstInlet = nullptr;
    QGroupBox* gbReference = nullptr;
    QComboBox* cbRefComp = nullptr;
    QComboBox* cbRefInlet = nullptr;
    QPlainTextEdit* MemComment = nullptr;
    QPushButton* btnIonMass = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QListWidget* LBIonList = nullptr;
    QPushButton* btnReport = nullptr;
    QPushButton* BitBtn1 = nullptr;

    // Handlers.
    void FormShow();
    void FormClose();
    void btnReportClick();
    void cbInstrumentSelect();
    void cbMatchMethodSelect();
    void Button4Click();
    void btnIonMassClick();
    void Button3Click();
    void LBIonListDblClick();
    void SetReportMemo(const QString& name, const QString& text);
    void AccuReportBeforePrint(TReportObject& object);

    // The pattern charts of entries 1 to 4, never shown: drawn into the
    // pictures FitPic1..FitPic4. Each holds "Diff", "Meas" and "Calcd".
    TBarChart Chart1;
    TBarChart Chart2;
    TBarChart Chart3;
    TBarChart Chart4;
    TBarChart& Chart(int k);
    // Series n = 1..12: chart (n + 2) / 3, in the order Diff, Meas, Calcd.
    TBarSeries& BarSeries(int n);
    // The label of a bar at x: x rounded half up, as a whole number.
    static QString BarLabel(double x);

    // "Groups.ini" in the user's config folder: one work group per line, in
    // UTF-8, UTF-16 or (from Windows) code page 1252, lines ended by CR LF,
    // LF or CR. The file is the user's: it is written back only when the
    // list changed since it was read, in the encoding and with the line ends
    // it came with, and never after it could not be read whole (lines with
    // bytes that are no text are said and become no group).
    static QString GroupsFileName();
    // The place-and-date text: day/month/year without leading zeros.
    static QString DateText(const QDate& date);
    // The PDF data of a report on `sampleName`.
    static QString PdfFileName(const QString& sampleName);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void BuildControls();
    void FillCharts();

    // The list as read from the file at the last show, and how the file was
    // written; FGroupsUnreadable while the last read failed or left lines
    // out, so that the file is not written over.
    QStringList FGroupsRead;
    bool FGroupsUnreadable = false;
    rtl::TTextEncoding FGroupsEncoding = rtl::TTextEncoding::Utf8;
    std::string FGroupsLineEnd = "\n";
};
