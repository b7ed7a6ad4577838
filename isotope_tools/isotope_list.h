#pragma once
// The "Measured Isotope Pattern" dialog: it owns the program's one measured
// isotope list (FDMemTable1), which the user types into the grid, pastes
// from a vendor program's clipboard peak list, or saves and loads as an XML
// file. It computes nothing: the composition search, the isotope fitter and
// the label checker show it modally and read the table after OK.

#include "components/data_navigator.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <string_view>

class QPushButton;
class QTableView;
class TMeasuredTable;
struct TPeakListImport;

class TfrmIsotopeList : public QDialog {
    Q_OBJECT
public:
    explicit TfrmIsotopeList(QWidget* parent = nullptr);
    ~TfrmIsotopeList() override;

    // Modal, centred on `owner` (the active window when null) and a dialog
    // of that window; QDialog::Accepted when the user left with "Close".
    int ShowModal(QWidget* owner = nullptr);

    // Replace the table with the list read from a file, or from clipboard
    // text; a list that cannot be read whole changes nothing and is reported.
    // True when the table was replaced.
    bool LoadFromFile(const QString& fileName);
    bool SaveToFile(const QString& fileName);
    bool ImportPeakList(std::string_view text);

    // Handlers.
    void FormShow();
    void btnSaveClick();
    void btnLoadClick();
    void btnFromDAClick();
    void btnExcaliburClick();
    void JvDBNavigator1BeforeAction(TDataNavigator::TNavigateBtn button, bool& cancel);
    void btnCloseClick() {}

    // The shared list.
    TMeasuredTable* FDMemTable1 = nullptr;

    QTableView* JvDBGrid1 = nullptr;
    TDataNavigator* JvDBNavigator1 = nullptr;
    QPushButton* btnLoad = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnFromDA = nullptr;
    QPushButton* btnExcalibur = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    // Replaces the table with the list `parse` reads; a refusal is reported.
    bool TakePeakList(const std::function<TPeakListImport()>& parse);
    void NavigatorAction(TDataNavigator::TNavigateBtn button);
    void UpdateNavigator();
    // Drops a row that Insert added when the user leaves it untouched.
    void DropUntouchedInsert();
    // The open cell editor of the grid, or null.
    QWidget* OpenEditor() const;

    int insertedRow_ = -1;
    bool insertedTouched_ = false;
};

// The measured-list commands of the tools that read the shared list: New
// empties it first, Edit keeps it. True when the user left the dialog with
// "Close", so that the caller reads the list again; false also when there is
// no dialog. The dialog opens over `owner`, the tool window that asks.
enum class TMeasuredListEdit { New, Edit };
bool EditMeasuredList(TMeasuredListEdit mode, QWidget* owner);
