/*
 * A status bar made of fixed-width sunken label panels, one per (text, width) pair, kept in
 * panels_ in the given order. Index i therefore addresses the i-th pair, and a temporary message
 * can overlay the panels.
 */
#include "composition_search/search_controls.h"

#include <QLabel>

TPanelStatusBar::TPanelStatusBar(const std::vector<std::pair<QString, int>>& panels, QWidget* parent)
    : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    for (const auto& [text, width] : panels) {
        auto* label = new QLabel(text, this);
        label->setMinimumWidth(width);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        addWidget(label);
        panels_.push_back(label);
    }
}

// at() throws std::out_of_range for an index outside 0 to PanelCount()-1.
QString TPanelStatusBar::PanelText(int i) const { return panels_.at(static_cast<size_t>(i))->text(); }

void TPanelStatusBar::SetPanelText(int i, const QString& text) { panels_.at(static_cast<size_t>(i))->setText(text); }

void TPanelStatusBar::SetSimpleText(const QString& text)
{
    // An empty text clears the message so the panels show again.
    if (text.isEmpty())
        clearMessage();
    else
        showMessage(text);
}
