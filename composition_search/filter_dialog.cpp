/*
 * Builds the modal "Filter" dialog, in which the user picks an element, a relation, a factor from
 * 1 to 99 and, with "related to" checked, a second element. Add turns these choices into a
 * TFormulaFilter and appends it to FilterList together with a matching row in JvListViewFilter.
 * Remove deletes the selected row and the entry at the same index, so the list and the tree stay
 * parallel. UpdateButtons runs after every change of the choices or the selection and keeps both
 * buttons in step. SetElementChoices must fill the element lists before any filter can be made.
 */
#include "composition_search/filter_dialog.h"

#include "platform/tool_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The box is not editable, so only listed items can be chosen; index -1 means nothing is chosen,
// which UpdateButtons and btnAddClick treat as an incomplete filter.
QComboBox* DropDownList(const char* name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(false);
    return box;
}

QLabel* LabelFor(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TfrmFilter::TfrmFilter(QWidget* parent)
    : QDialog(parent, FixedDialogFlags())
{
    setObjectName("frmFilter");
    setWindowTitle("Filter");
    setModal(true);
    // Only the family changes; the point size is kept from the font the dialog had.
    QFont f("Tahoma");
    f.setPointSize(font().pointSize());
    setFont(f);

    cbElement1 = DropDownList("cbElement1", this);
    cbCompareCrit = DropDownList("cbCompareCrit", this);
    cbCompareCrit->addItems({"equals", "multiple of", "more than", "less than"});
    cbCompareCrit->setCurrentIndex(0);
    cbFactor = DropDownList("cbFactor", this);
    cbFactor->clear();
    // Item k holds the factor k + 1, so index 0 is "1" and index 98 is "99".
    for (int i = 1; i <= 99; ++i)
        cbFactor->addItem(QString::number(i));
    // No factor is chosen at first, so Add stays disabled until one is picked.
    cbFactor->setCurrentIndex(-1);
    cbConditional = new QCheckBox("related to", this);
    cbConditional->setObjectName("cbConditional");
    cbElement2 = DropDownList("cbElement2", this);
    // The second element and its label are enabled only while "related to" is checked
    // (cbConditionalClick).
    cbElement2->setEnabled(false);
    lblElement2 = LabelFor("Element", cbElement2, this);
    lblElement2->setObjectName("lblElement2");
    lblElement2->setEnabled(false);
    btnAdd = new QPushButton("Add Filter to List", this);
    btnAdd->setObjectName("btnAdd");
    btnAdd->setDefault(true);

    auto* choices = new QGridLayout;
    choices->addWidget(LabelFor("Element", cbElement1, this), 0, 0);
    choices->addWidget(LabelFor("Function", cbCompareCrit, this), 0, 1);
    choices->addWidget(LabelFor("Factor/Value", cbFactor, this), 0, 2);
    choices->addWidget(lblElement2, 0, 4);
    choices->addWidget(cbElement1, 1, 0);
    choices->addWidget(cbCompareCrit, 1, 1);
    choices->addWidget(cbFactor, 1, 2);
    choices->addWidget(cbConditional, 1, 3);
    choices->addWidget(cbElement2, 1, 4);
    choices->setColumnStretch(1, 1);

    auto* group = new QGroupBox("Filter List", this);
    JvListViewFilter = new QTreeWidget(group);
    JvListViewFilter->setObjectName("JvListViewFilter");
    JvListViewFilter->setColumnCount(4);
    JvListViewFilter->setHeaderLabels({"Element", "Function", "Factor", "Element"});
    JvListViewFilter->setRootIsDecorated(false);
    JvListViewFilter->setSelectionMode(QAbstractItemView::SingleSelection);
    JvListViewFilter->setSelectionBehavior(QAbstractItemView::SelectRows);
    JvListViewFilter->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JvListViewFilter->setAllColumnsShowFocus(true);
    JvListViewFilter->header()->setStretchLastSection(false);
    JvListViewFilter->header()->setSectionsMovable(false);
    // At least the design widths, and wide enough for the longest text.
    const int widths[] = {50, 60, 50, 50};
    const QFontMetrics fm(JvListViewFilter->font());
    // Width of the widest Function item, "multiple of", plus two spaces and 8 pixels of margin.
    const int function = fm.horizontalAdvance("multiple of") + 2 * fm.horizontalAdvance(' ') + 8;
    // Each column takes the largest of its design width and its header's size hint; column 1 also
    // weighs the function width. For example, with a header hint of 40, column 0 gets 50.
    for (int k = 0; k < 4; ++k)
        JvListViewFilter->setColumnWidth(
            k, std::max({widths[k], JvListViewFilter->header()->sectionSizeHint(k), k == 1 ? function : 0}));
    btnRemoveFilter = new QPushButton("Remove Filter", group);
    btnRemoveFilter->setObjectName("btnRemoveFilter");
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(JvListViewFilter, 1);
    auto* removeColumn = new QVBoxLayout;
    removeColumn->addWidget(btnRemoveFilter);
    removeColumn->addStretch(1);
    groupLayout->addLayout(removeColumn);

    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    addRow->addWidget(btnAdd);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addLayout(addRow);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);

    connect(btnAdd, &QPushButton::clicked, this, &TfrmFilter::btnAddClick);
    connect(cbConditional, &QCheckBox::toggled, this, &TfrmFilter::cbConditionalClick);
    connect(btnRemoveFilter, &QPushButton::clicked, this, &TfrmFilter::btnRemoveFilterClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Any change in the four boxes re-checks whether Add can make a filter.
    for (QComboBox* box : {cbElement1, cbCompareCrit, cbFactor, cbElement2})
        connect(box, &QComboBox::currentIndexChanged, this, &TfrmFilter::UpdateButtons);
    connect(JvListViewFilter, &QTreeWidget::itemSelectionChanged, this, &TfrmFilter::UpdateButtons);

    // A dialog border: the size is fixed.
    setFixedSize(std::max(380, sizeHint().width()), std::max(282, sizeHint().height()));
    // Nothing is chosen and nothing is selected yet, so both Add and Remove start disabled.
    UpdateButtons();
}

// While FilterList was never created, ClearFilters returns at once.
TfrmFilter::~TfrmFilter() { ClearFilters(); }

void TfrmFilter::ClearFilters()
{
    if (!FilterList)
        return;
    // The list and the tree are emptied together, so their indexes stay parallel.
    FilterList->clear();
    JvListViewFilter->clear();
    UpdateButtons();
}

void TfrmFilter::SetElementChoices(const QStringList& symbols)
{
    // Both lists get the same symbols, and nothing is chosen in either, which disables Add until
    // the user picks again.
    for (QComboBox* box : {cbElement1, cbElement2}) {
        box->clear();
        box->addItems(symbols);
        box->setCurrentIndex(-1);
    }
    UpdateButtons();
}

void TfrmFilter::btnAddClick()
{
    // FilterList is created on the first click, even when the choices are then refused; from then
    // on ClearFilters works on it.
    if (!FilterList)
        FilterList = std::make_unique<std::vector<TFormulaFilter>>();
    const bool related = cbConditional->isChecked();
    // A filter "related to" no element would compare with nothing: it is
    // refused like a filter without an element, relation or factor.
    if (cbElement1->currentIndex() < 0 || cbCompareCrit->currentIndex() < 0 || cbFactor->currentIndex() < 0 ||
        (related && cbElement2->currentIndex() < 0))
        return;
    TFormulaFilter filter;
    filter.Element = cbElement1->currentText().toStdString();
    filter.Function = cbCompareCrit->currentText().toStdString();
    bool number = false;
    // Every listed item is a number, so the fallback of 1 is used only when the text fails to
    // parse.
    filter.Factor = cbFactor->currentText().toInt(&number);
    if (!number)
        filter.Factor = 1;
    filter.Related = related;
    // Without a relation, RelatedElement is empty and column 3 of the row stays blank.
    filter.RelatedElement = related ? cbElement2->currentText().toStdString() : std::string();

    auto* row = new QTreeWidgetItem(JvListViewFilter);
    row->setText(0, QString::fromStdString(filter.Element));
    row->setText(1, QString::fromStdString(filter.Function));
    row->setText(2, QString::number(filter.Factor));
    row->setText(3, QString::fromStdString(filter.RelatedElement));
    // The entry is appended after its row, so row i of the tree is filter i of the list.
    FilterList->push_back(std::move(filter));
    UpdateButtons();
}

void TfrmFilter::cbConditionalClick()
{
    const bool on = cbConditional->isChecked();
    cbElement2->setEnabled(on);
    lblElement2->setEnabled(on);
    UpdateButtons();
}

void TfrmFilter::btnRemoveFilterClick()
{
    QTreeWidgetItem* row = JvListViewFilter->currentItem();
    // A current item can stay set without being selected; only a selected one is removed.
    if (!row || !row->isSelected() || !FilterList)
        return;
    const int i = JvListViewFilter->indexOfTopLevelItem(row);
    // The row's index in the tree is used as the index in FilterList; a row without a matching
    // entry is left alone.
    if (i < 0 || i >= static_cast<int>(FilterList->size()))
        return;
    FilterList->erase(FilterList->begin() + i);
    // takeTopLevelItem detaches the row from the tree, and delete frees it.
    delete JvListViewFilter->takeTopLevelItem(i);
    UpdateButtons();
}

void TfrmFilter::UpdateButtons()
{
    // This is the same test by which btnAddClick refuses a click.
    const bool complete = cbElement1->currentIndex() >= 0 && cbCompareCrit->currentIndex() >= 0 &&
                          cbFactor->currentIndex() >= 0 &&
                          (!cbConditional->isChecked() || cbElement2->currentIndex() >= 0);
    btnAdd->setEnabled(complete);
    btnRemoveFilter->setEnabled(!JvListViewFilter->selectedItems().isEmpty());
}
