#pragma once
// "Filter": the user's result filters of the composition search, such as
// N equals 2, O more than 3, or H multiple of 2 related to C. The results
// window shows only hits that pass every filter of FilterList. Filters are
// edited in place (OK only redraws the results) and live until the next
// Calculate empties the list.

#include "engine/formula_filter.h"

#include <QDialog>
#include <QStringList>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

class TfrmFilter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFilter(QWidget* parent = nullptr);
    ~TfrmFilter() override;

    // Drops every filter; nothing to do while no filter was ever added.
    void ClearFilters();
    // Offers `symbols` in both element lists, in this order, none chosen.
    void SetElementChoices(const QStringList& symbols);

    void btnAddClick();
    void cbConditionalClick();
    void btnRemoveFilterClick();

    // The filters, one per row of JvListViewFilter and in its order; absent
    // until the first filter is added. Read by the results window.
    std::unique_ptr<std::vector<TFormulaFilter>> FilterList;

    QComboBox* cbElement1 = nullptr;
    QComboBox* cbCompareCrit = nullptr;
    QComboBox* cbFactor = nullptr;
    QCheckBox* cbConditional = nullptr;
    QComboBox* cbElement2 = nullptr;
    QLabel* lblElement2 = nullptr;
    QPushButton* btnAdd = nullptr;
    QTreeWidget* JvListViewFilter = nullptr;
    QPushButton* btnRemoveFilter = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    // Add is offered only while a filter can be made of the choices, and
    // Remove only while a filter is selected.
    void UpdateButtons();
};
