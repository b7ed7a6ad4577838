// The mass-list drop-down's rows: m/z with the window's decimals, the
// intensity beside it where asked for, made when shown.

#include "platform/mass_list_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

std::vector<TMassPeak> Peaks(const std::vector<std::pair<double, double>>& values)
{
    std::vector<TMassPeak> peaks;
    for (const auto& [mz, intensity] : values) {
        TMassPeak& p = peaks.emplace_back();
        p.Mz = mz;
        p.Intensity = intensity;
    }
    return peaks;
}

TEST(MassListModel, RowsShowTheMzAndTheIntensityAsCountsAreRead)
{
    QComboBox box;
    TMassListModel* model = UseMassListModel(&box, 6, true);
    model->SetPeaks(Peaks({{501.2534, 1234567.89}, {502.25, 300}, {503.9, 85.126}, {504.5, 1}, {505.5, 0.012345},
                           {506.5, 0}}));
    const char* const shown[] = {"501.253400   I 1234568", "502.250000   I 300", "503.900000   I 85.13",
                                 "504.500000   I 1.00",     "505.500000   I 0.0123", "506.500000   I 0"};
    ASSERT_EQ(box.count(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(box.itemText(i).toStdString(), shown[i]);
    }
    EXPECT_EQ(model->MzText(0), "501.253400");
    EXPECT_EQ(box.itemData(2, TMassListModel::MzTextRole).toString(), "503.900000");
    box.setCurrentIndex(2);
    EXPECT_EQ(box.currentText().toStdString(), shown[2]);

    // Without the intensity, the m/z alone with the window's decimals.
    QComboBox plain;
    UseMassListModel(&plain, 2, false)->SetPeaks(Peaks({{144.004, 7}}));
    EXPECT_EQ(plain.itemText(0), "144.00");

    // The box's own Clear empties the list.
    box.clear();
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->MzText(0), "");
}

TEST(MassListModel, ALongListDropsDownWithAScrollBar)
{
    // As a window has it: the box sized for its texts before it gets its
    // list (which makes the box's list container early), shown empty, the
    // list read later.
    QComboBox box;
    box.setMinimumContentsLength(18);
    box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    TMassListModel* model = UseMassListModel(&box, 6, true);
    box.show();
    QApplication::processEvents();
    std::vector<std::pair<double, double>> many;
    for (int i = 0; i < 400; ++i)
        many.emplace_back(100000 - i * 0.5, 987654321.0);
    model->SetPeaks(Peaks(many));
    box.showPopup();
    QApplication::processEvents();
    EXPECT_TRUE(box.view()->isVisible());
    EXPECT_TRUE(box.view()->verticalScrollBar()->isVisible());
    // Its rows as wide as the longest a mass list has.
    EXPECT_GE(box.view()->viewport()->width(), box.fontMetrics().horizontalAdvance(box.itemText(0)));
    box.hidePopup();
}

} // namespace
