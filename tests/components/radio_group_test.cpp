/*
 * Checks that TRadioGroup raises OnClick once for each real change of the checked item, set by
 * code or by a mouse click, and raises nothing for a repeat or an out-of-range index.
 */
#include "components/radio_group.h"

#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

TEST(RadioGroup, ClickFollowsEveryChangeOfTheCheckedItem)
{
    TRadioGroup group("Kind", {"a", "b", "c"});
    EXPECT_EQ(group.title(), "Kind");
    EXPECT_EQ(group.Count(), 3);
    EXPECT_EQ(group.ItemIndex(), -1);
    int clicks = 0;
    QObject::connect(&group, &TRadioGroup::OnClick, [&] { ++clicks; });

    group.SetItemIndex(1); // by code
    EXPECT_EQ(group.ItemIndex(), 1);
    EXPECT_EQ(clicks, 1);
    group.SetItemIndex(1); // no change, no click
    EXPECT_EQ(clicks, 1);
    // The group is shown so the mouse click reaches a visible button.
    group.show();
    QTest::mouseClick(group.Button(2), Qt::LeftButton); // by the user
    EXPECT_EQ(group.ItemIndex(), 2);
    EXPECT_EQ(clicks, 2);
    group.SetItemIndex(7); // out of range: nothing
    EXPECT_EQ(group.ItemIndex(), 2);
    EXPECT_EQ(clicks, 2);
}
