#pragma once
// A row of ten record commands for a data grid (first, prior, next, last,
// insert, delete, edit, post, cancel, refresh), each a small button with its
// hint. The navigator does no record work itself: BeforeAction may cancel a
// command, then Action carries it out.

#include <QWidget>

#include <array>
#include <functional>

class QToolButton;

class TDataNavigator : public QWidget {
    Q_OBJECT
public:
    enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
    static constexpr int ButtonCount = 10;

    explicit TDataNavigator(QWidget* parent = nullptr);

    QToolButton* Button(TNavigateBtn b) const { return FButtons[b]; }
    void SetEnabled(TNavigateBtn b, bool on);
    // Runs BeforeAction, then Action unless it was cancelled.
    void BtnClick(TNavigateBtn b);

    std::function<void(TNavigateBtn, bool& cancel)> BeforeAction;
    std::function<void(TNavigateBtn)> Action;

private:
    std::array<QToolButton*, ButtonCount> FButtons{};
};
