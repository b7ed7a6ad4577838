/*
 * Builds a titled column of radio buttons inside a button group, keeps them in order by index, and
 * turns the group's toggles into one OnClick per change of the checked item.
 */
#include "components/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), FGroup(new QButtonGroup(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(2);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // The id is the item's index, so checkedId gives ItemIndex directly, and -1 while no
        // button is checked.
        FGroup->addButton(button, i);
        layout->addWidget(button);
        FButtons.push_back(button);
    }
    // idToggled reports the unchecked item too; one change is one click.
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            emit OnClick();
    });
}

int TRadioGroup::ItemIndex() const { return FGroup->checkedId(); }

void TRadioGroup::SetItemIndex(int index)
{
    // Indices outside 0..Count()-1 are ignored; a valid one raises OnClick through idToggled, as a
    // click would.
    if (index >= 0 && index < Count())
        FButtons[static_cast<size_t>(index)]->setChecked(true);
}
