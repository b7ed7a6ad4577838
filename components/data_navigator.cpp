/*
 * Builds a borderless row of ten equal-width tool buttons from a fixed table and sends each click
 * through BtnClick, where BeforeAction may veto the command before Action runs it. The constructor
 * keeps the buttons in FButtons by command index, which is how SetEnabled and Button reach them by
 * TNavigateBtn.
 */
#include "components/data_navigator.h"

#include <QHBoxLayout>
#include <QToolButton>

TDataNavigator::TDataNavigator(QWidget* parent)
    : QWidget(parent)
{
    struct TSpec {
        const char* glyph;
        const char* hint;
        const char* name;
    };
    // Rows must stay in TNavigateBtn order, because the loop index becomes the command; reordering
    // them changes what a button sends.
    static const TSpec specs[ButtonCount] = {
        {"|\u25C0", "First Dataset", "First"},   {"\u25C0", "Prior Dataset", "Prior"},
        {"\u25B6", "Next Dataset", "Next"},      {"\u25B6|", "Last Dataset", "Last"},
        {"+", "Insert Dataset", "Insert"},       {"\u2212", "Delete Dataset", "Delete"},
        {"\u25B2", "Edit Dataset", "Edit"},      {"\u2713", "Post Dataset", "Post"},
        {"\u2717", "Cancel Edit", "Cancel"},     {"\u21BB", "Refresh Dataset", "Refresh"},
    };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < ButtonCount; ++i) {
        auto* b = new QToolButton(this);
        b->setText(QString::fromUtf8(specs[i].glyph));
        b->setToolTip(specs[i].hint);
        b->setObjectName(QString("btn") + specs[i].name);
        b->setAutoRaise(false);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // i is captured by value, so each button keeps its own command.
        connect(b, &QToolButton::clicked, this, [this, i] { BtnClick(static_cast<TNavigateBtn>(i)); });
        row->addWidget(b);
        FButtons[static_cast<std::size_t>(i)] = b;
    }
}

void TDataNavigator::SetEnabled(TNavigateBtn b, bool on) { FButtons[b]->setEnabled(on); }

void TDataNavigator::BtnClick(TNavigateBtn b)
{
    // Starts uncancelled, so Action runs when no BeforeAction is set or when it leaves the flag
    // alone.
    bool cancel = false;
    if (BeforeAction)
        BeforeAction(b, cancel);
    if (!cancel && Action)
        Action(b);
}
