// The mass-list drop-down's rows: m/z with the window's decimals, the
// intensity beside it where asked for, made when shown.

#include "platform/mass_list_model.h"

#include <QComboBox>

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

} // namespace
