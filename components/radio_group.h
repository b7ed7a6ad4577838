#pragma once
// A titled group of radio buttons, one of which is checked; ItemIndex is the
// checked item (-1 for none). OnClick follows every change of the checked
// item, also when code sets ItemIndex, as the windows rely on.

#include <QGroupBox>
#include <QStringList>

#include <vector>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);

    int ItemIndex() const;
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(FButtons.size()); }
    QRadioButton* Button(int index) const { return FButtons.at(static_cast<size_t>(index)); }

signals:
    void OnClick();

private:
    QButtonGroup* FGroup = nullptr;
    std::vector<QRadioButton*> FButtons;
};
