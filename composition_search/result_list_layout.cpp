/*
 * Keeps the constraint list and the result list lined up as one table. The constructor links the
 * two horizontal scroll bars both ways, copies header section resizes from each list to the other,
 * measures first-column text as model rows arrive, and watches resize and show events on both
 * views and their viewports. Each of these paths ends in Refit, the one place that sets the
 * constraint list's height, its right viewport margin and the first column width of both lists.
 * contentWidth_ only grows between model resets, and a reset measures every row again.
 */
#include "composition_search/result_list_layout.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

TResultListLayout::TResultListLayout(TConstraintListView* constraints, QTableView* results, int firstColumnWidth,
                                     QObject* parent)
    : QObject(parent), constraints_(constraints), results_(results), designWidth_(firstColumnWidth)
{
    // Without scroll bars the constraint list's height is set by Refit to fit its header and both
    // rows; its hidden horizontal scroll bar still takes its value from the result list.
    constraints_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    constraints_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Per-pixel mode makes a scroll bar value a pixel offset in both lists, so copying the value
    // moves both by the same distance.
    for (QTableView* view : {static_cast<QTableView*>(constraints_), results_})
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    QScrollBar* below = results_->horizontalScrollBar();
    QScrollBar* above = constraints_->horizontalScrollBar();
    // QScrollBar::setValue emits valueChanged only when the value changes, so the two-way link
    // stops after one echo.
    connect(below, &QScrollBar::valueChanged, above, &QScrollBar::setValue);
    connect(above, &QScrollBar::valueChanged, below, &QScrollBar::setValue);

    QHeaderView* top = constraints_->horizontalHeader();
    QHeaderView* bottom = results_->horizontalHeader();
    // Each handler passes its own header as the source; the echo back from the other header is
    // stopped in TakeWidths because the sizes are then equal.
    connect(top, &QHeaderView::sectionResized, this,
            [this, top, bottom](int section, int, int size) { TakeWidths(top, bottom, section, size); });
    connect(bottom, &QHeaderView::sectionResized, this,
            [this, top, bottom](int section, int, int size) { TakeWidths(bottom, top, section, size); });

    // The models are looked up once here, so both views need their models before this object is
    // built.
    for (QTableView* view : {static_cast<QTableView*>(constraints_), results_}) {
        QAbstractItemModel* model = view->model();
        if (model) {
            connect(model, &QAbstractItemModel::rowsInserted, this,
                    [this, view](const QModelIndex&, int first, int last) { MeasureRows(view, first, last); });
            connect(model, &QAbstractItemModel::modelReset, this, [this] { ResetMeasure(); });
        }
        // The viewport is watched as well, because it narrows when the result list's vertical
        // scroll bar appears, which changes the margin and the fill width.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
}

bool TResultListLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        Refit();
    // Events are passed on, never consumed.
    return QObject::eventFilter(watched, event);
}

void TResultListLayout::TakeWidths(QHeaderView* from, QHeaderView* to, int section, int size)
{
    // The other header may have fewer columns; a section it lacks is skipped.
    if (section < to->count() && to->sectionSize(section) != size)
        to->resizeSection(section, size);
    // Another column changed: the first one takes what is left.
    if (section != 0 && from == results_->horizontalHeader())
        Refit();
}

void TResultListLayout::MeasureRows(QTableView* view, int first, int last)
{
    const QAbstractItemModel* model = view->model();
    if (!model || model->columnCount() == 0)
        return;
    int widest = contentWidth_;
    // Only column 0 is measured, starting from the width already known. For example, with
    // contentWidth_ 120 and new rows of hint widths 90 and 140, it becomes 140 and Refit runs; 90
    // alone changes nothing.
    for (int row = first; row <= last; ++row)
        widest = std::max(widest, view->sizeHintForIndex(model->index(row, 0)).width());
    if (widest > contentWidth_) {
        contentWidth_ = widest;
        Refit();
    }
}

void TResultListLayout::ResetMeasure()
{
    // After a reset the longest text may be gone, so the width starts again from 0 over all rows
    // of both models.
    contentWidth_ = 0;
    for (QTableView* view : {static_cast<QTableView*>(constraints_), results_})
        if (const QAbstractItemModel* model = view->model(); model && model->rowCount() > 0)
            MeasureRows(view, 0, model->rowCount() - 1);
    Refit();
}

int TResultListLayout::FirstColumnContentWidth() const
{
    int width = contentWidth_;
    for (const QTableView* view : {static_cast<const QTableView*>(constraints_), static_cast<const QTableView*>(results_)})
        if (view->horizontalHeader()->count() > 0)
            width = std::max(width, view->horizontalHeader()->sectionSizeHint(0));
    return width;
}

void TResultListLayout::Refit()
{
    // Setting column widths fires sectionResized, which would call Refit again.
    if (fitting_)
        return;
    fitting_ = true;
    QHeaderView* header = constraints_->horizontalHeader();
    const int columns = results_->horizontalHeader()->count();
    if (header->count() > 0) {
        // The header and both rows, and no scroll bar that could cover them.
        const int rowHeight = constraints_->verticalHeader()->defaultSectionSize();
        constraints_->setFixedHeight(header->sizeHint().height() + 2 * rowHeight + 2 * constraints_->frameWidth());
    }
    // The columns line up: the constraint list leaves free what the result
    // list's vertical scroll bar takes.
    const int innerWidth = constraints_->width() - 2 * constraints_->frameWidth();
    // For example, a constraint list with an inner width of 818 above a result viewport of 800
    // gets an 18-pixel margin.
    const int margin = std::max(0, innerWidth - results_->viewport()->width());
    if (margin != constraints_->RightMargin())
        constraints_->SetRightMargin(margin);
    if (columns > 0) {
        int others = 0;
        for (int k = 1; k < columns; ++k)
            others += results_->columnWidth(k);
        const int fill = results_->viewport()->width() - others;
        // For example, a 800-pixel viewport with other columns of 150 and 200 gives a fill of 450,
        // which beats a design width of 180 and a content width of 220. With a 500-pixel viewport
        // the fill is 150, so 220 wins and the list scrolls sideways.
        const int width = std::max({designWidth_, FirstColumnContentWidth(), fill});
        for (QTableView* view : {static_cast<QTableView*>(constraints_), results_})
            if (view->columnWidth(0) != width)
                view->setColumnWidth(0, width);
    }
    fitting_ = false;
}
