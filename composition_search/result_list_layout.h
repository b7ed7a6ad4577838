#pragma once
// The column layout shared by the results window's two lists. The constraint
// list (two rows of limits) stands above the result list and shows the same
// columns, so the two act as one table:
// - the constraint list has no scroll bars of its own, so nothing covers its
//   second row; it moves with the result list's horizontal scroll bar;
// - a column resized in either list is resized in the other;
// - the first column (Formula / Constraints) takes the room the other
//   columns leave, but never less than its design width or its longest text.

#include <QObject>
#include <QTableView>

class QHeaderView;

// The constraint list: its viewport can leave room at the right where the
// result list below has its vertical scroll bar, so the columns line up.
class TConstraintListView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
    void SetRightMargin(int pixels) { setViewportMargins(0, 0, pixels, 0); }
    int RightMargin() const { return viewportMargins().right(); }
};

class TResultListLayout : public QObject {
    Q_OBJECT
public:
    TResultListLayout(TConstraintListView* constraints, QTableView* results, int firstColumnWidth,
                      QObject* parent = nullptr);

    // Widths, heights and margins anew (the lists call it themselves when
    // their rows, columns or sizes change).
    void Refit();
    // Width the first column needs for its longest text and its caption.
    int FirstColumnContentWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TakeWidths(QHeaderView* from, QHeaderView* to, int section, int size);
    void MeasureRows(QTableView* view, int first, int last);
    void ResetMeasure();

    TConstraintListView* constraints_;
    QTableView* results_;
    int designWidth_;
    int contentWidth_ = 0;
    bool fitting_ = false;
};
