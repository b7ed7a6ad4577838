// Where windows open: the pure fitting of a frame into a screen area, and
// real windows placed on the test screen (1366 x 768).

#include "platform/window_placement.h"

#include "qt_test_support.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

TEST(WindowPlacement, FramesAreMovedAndShrunkIntoTheArea)
{
    const QRect laptop(0, 0, 1366, 768);
    const QRect withPanel(0, 0, 1366, 740);  // a panel along the bottom edge
    struct Case {
        QRect frame, area, placed;
    };
    const Case cases[] = {
        {{470, 0, 824, 330}, laptop, {470, 0, 824, 330}},       // fits: unchanged
        {{918, 220, 824, 330}, laptop, {542, 220, 824, 330}},   // off at the right: moved left
        {{100, 600, 400, 300}, withPanel, {100, 440, 400, 300}}, // under the panel: moved up
        {{-50, -20, 400, 300}, laptop, {0, 0, 400, 300}},        // off at the top left
        {{200, 100, 2000, 900}, laptop, {0, 0, 1366, 768}},      // larger than the screen: shrunk onto it
        {{1400, 900, 300, 200}, laptop, {1066, 568, 300, 200}},  // wholly off the screen
        {{1500, 100, 400, 300}, QRect(1366, 0, 1920, 1080), {1500, 100, 400, 300}},  // a second screen
        {{10, 10, 100, 100}, QRect(), {10, 10, 100, 100}},       // no area known: left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.x() << "," << c.frame.y() << " " << c.frame.width() << "x"
                                        << c.frame.height());
        const QRect placed = FitRectIntoArea(c.frame, c.area);
        EXPECT_EQ(placed, c.placed);
        if (!c.area.isEmpty()) {
            EXPECT_TRUE(c.area.contains(placed));
        }
    }
}

// Beside a window: right of it where there is room, else left of it; else
// narrowed into the room on the right or else on the left, as far as
// allowed; else over the window, on the side with more room. The top is
// kept inside the area.
TEST(WindowPlacement, BesideTheOwnerOnTheSideWithRoom)
{
    const QRect laptop(0, 0, 1366, 768);
    const QRect wide(0, 0, 1920, 1080);
    struct Case {
        const char* what;
        QSize size;
        int minWidth;
        QRect owner;
        int top;
        QRect area;
        QRect placed;
    };
    const Case cases[] = {
        {"right", {500, 400}, 500, {100, 100, 400, 300}, 100, laptop, {500, 100, 500, 400}},
        {"left", {500, 400}, 500, {800, 100, 400, 300}, 100, laptop, {300, 100, 500, 400}},
        {"left at 1920", {722, 330}, 722, {1100, 300, 631, 330}, 300, wide, {378, 300, 722, 330}},
        {"narrowed right", {340, 190}, 260, {290, 132, 797, 562}, 200, laptop, {1087, 200, 279, 190}},
        {"narrowed left", {340, 190}, 260, {330, 132, 797, 562}, 200, laptop, {0, 200, 330, 190}},
        {"narrowed right at 1920", {722, 330}, 500, {645, 415, 631, 330}, 415, wide, {1276, 415, 644, 330}},
        {"over, more room right", {722, 330}, 722, {300, 100, 631, 330}, 100, laptop, {644, 100, 722, 330}},
        {"over, more room left", {722, 330}, 722, {500, 100, 631, 330}, 100, laptop, {0, 100, 722, 330}},
        {"top kept on the screen", {300, 200}, 300, {100, 100, 400, 600}, 700, laptop, {500, 568, 300, 200}},
        {"taller than the screen", {300, 900}, 300, {100, 0, 400, 600}, 0, laptop, {500, 0, 300, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect placed = BesideRect(c.size, c.minWidth, c.owner, c.top, c.area);
        EXPECT_EQ(placed, c.placed);
        EXPECT_TRUE(c.area.contains(placed));
    }
}

class WindowPlacementOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen = QGuiApplication::primaryScreen()->availableGeometry();
        ASSERT_EQ(screen, QRect(0, 0, 1366, 768));
        owner = std::make_unique<QWidget>();
        owner->resize(460, 300);
        owner->move(100, 100);
        owner->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
        window = std::make_unique<QWidget>();
    }

    QRect screen;
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<QWidget> window;
};

TEST_F(WindowPlacementOnScreen, BesideAnotherWindowWhereThereIsRoom)
{
    const QRect beside = owner->frameGeometry();
    PlaceWindow(window.get(), QPoint(beside.right() + 1, beside.top()), QSize(600, 300), owner.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(beside.right() + 1, beside.top()));
    EXPECT_EQ(window->size(), QSize(600, 300));

    // Further right the window would leave the screen: it moves back, whole.
    window->hide();
    owner->move(800, 400);
    QApplication::processEvents();
    const QRect far = owner->frameGeometry();
    PlaceWindow(window.get(), QPoint(far.right() + 1, far.top()), QSize(600, 300), owner.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(screen.contains(window->frameGeometry()));
    EXPECT_EQ(window->size(), QSize(600, 300));
    EXPECT_EQ(window->frameGeometry().right(), screen.right());
}

TEST_F(WindowPlacementOnScreen, CentredOnTheOwnerAndKeptOnTheScreen)
{
    window->resize(500, 400);
    CentreOnOwner(window.get(), owner.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_LE((window->frameGeometry().center() - owner->frameGeometry().center()).manhattanLength(), 2);

    // An owner near the corner: the centred window would hang off the screen.
    window->hide();
    owner->move(1100, 600);
    QApplication::processEvents();
    CentreOnOwner(window.get(), owner.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(screen.contains(window->frameGeometry()));

    // A window larger than the screen is shrunk onto it.
    window->hide();
    window->resize(1600, 900);
    CentreOnOwner(window.get(), owner.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(screen.contains(window->frameGeometry()));
}
