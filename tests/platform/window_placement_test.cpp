// Where windows open: the pure fitting of a frame into a screen area, real
// windows placed on the test screen (1366 x 768), and windows larger than
// the screen.

#include "platform/window_placement.h"

#include "qt_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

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

// Windows of fixed size on a screen smaller than they are: the content
// scrolls, the window fits the area, and every control can be scrolled to.
namespace {

// A 1029 x 503 client area with controls in all four corners, as the
// composition search window has at 96 dpi.
struct TFixedWindows {
    static constexpr QSize Client{1029, 503};

    static std::unique_ptr<QMainWindow> MainWindow(std::vector<QPushButton*>& corners)
    {
        auto w = std::make_unique<QMainWindow>();
        w->menuBar()->addMenu("&Close");
        auto* central = new QWidget;
        auto* grid = new QGridLayout(central);
        const char* names[] = {"topLeft", "topRight", "bottomLeft", "Close"};
        for (int i = 0; i < 4; ++i) {
            auto* b = new QPushButton(names[i]);
            b->setObjectName(names[i]);
            grid->addWidget(b, i / 2, i % 2, (i / 2 ? Qt::AlignBottom : Qt::AlignTop) | (i % 2 ? Qt::AlignRight : Qt::AlignLeft));
            corners.push_back(b);
        }
        w->setCentralWidget(central);
        w->setFixedSize(Client.width(), Client.height() + w->menuBar()->sizeHint().height());
        return w;
    }

    // A dialog whose layout fixes its size to its controls.
    static std::unique_ptr<QDialog> LaidOutDialog(std::vector<QPushButton*>& corners, QWidget*& block)
    {
        auto d = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(d.get());
        auto* top = new QPushButton("top");
        block = new QWidget;
        block->setFixedSize(Client);
        auto* close = new QPushButton("Close");
        close->setObjectName("Close");
        layout->addWidget(top);
        layout->addWidget(block);
        layout->addWidget(close, 0, Qt::AlignRight);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        corners = {top, close};
        return d;
    }
};

// The room the scroll bars take: the vertical one's width, the horizontal
// one's height.
QSize Bars(const QScrollArea* scroller)
{
    return {scroller->verticalScrollBar()->sizeHint().width(), scroller->horizontalScrollBar()->sizeHint().height()};
}

} // namespace

TEST(WindowOnSmallScreen, MainWindowOfFixedSizeScrollsAndFits)
{
    // 1920 x 1080 at scale 2, a frame with a title bar.
    const QRect area(0, 0, 960, 540);
    const QMargins frame(1, 10, 1, 3);
    std::vector<QPushButton*> corners;
    auto w = TFixedWindows::MainWindow(corners);
    w->move(300, 200);
    w->setAttribute(Qt::WA_Moved, false);  // a place of the program's
    const QSize fixed = w->size();
    QScrollArea* scroller = FitWindowIntoArea(w.get(), area, frame);
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(WindowScroller(w.get()), scroller);
    EXPECT_TRUE(area.contains(QRect(w->pos(), w->size().grownBy(frame))));
    EXPECT_FALSE(w->testAttribute(Qt::WA_Moved));
    // No larger than its content and the scroll bars, and the menu stays
    // outside the scrolling.
    EXPECT_EQ(w->maximumSize(), fixed + Bars(scroller));
    EXPECT_EQ(w->menuBar()->parentWidget(), w.get());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // The horizontal scroll bar leaves too little height: both scroll.
    EXPECT_EQ(w->size(), area.size().shrunkBy(frame));
    for (QPushButton* b : corners) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_TRUE(ScrolledIntoView(scroller, b));
    }
    // The button scrolled to works.
    QObject::connect(corners.back(), &QPushButton::clicked, w.get(), &QWidget::close);
    QTest::mouseClick(corners.back(), Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    // The window can be made small and as large as its content again.
    w->show();
    w->resize(300, 200);
    QApplication::processEvents();
    EXPECT_EQ(w->size(), QSize(300, 200));
    w->resize(2000, 1000);
    QApplication::processEvents();
    EXPECT_EQ(w->size(), fixed + Bars(scroller));
    EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
}

TEST(WindowOnSmallScreen, LaidOutDialogScrollsAndFollowsItsContent)
{
    const QRect area(0, 0, 683, 384);  // 1366 x 768 at scale 2
    std::vector<QPushButton*> controls;
    QWidget* block = nullptr;
    auto d = TFixedWindows::LaidOutDialog(controls, block);
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    const QSize fixed = d->size();
    ASSERT_GT(fixed.width(), area.width());
    QScrollArea* scroller = FitWindowIntoArea(d.get(), area, WindowFrameMargins(d.get(), nullptr));
    ASSERT_NE(scroller, nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(area.contains(d->frameGeometry()));
    EXPECT_EQ(d->maximumSize(), fixed + Bars(scroller));
    for (QPushButton* b : controls) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_TRUE(b->isVisible());
        EXPECT_TRUE(ScrolledIntoView(scroller, b));
    }
    // Content that shrinks takes the window with it; the window grows with
    // it again as far as its screen has room (the test screen has it).
    block->setFixedSize(400, 200);
    QApplication::processEvents();
    EXPECT_EQ(d->maximumSize(), scroller->widget()->size() + Bars(scroller));
    EXPECT_EQ(d->size(), scroller->widget()->size());
    block->setFixedSize(TFixedWindows::Client);
    QApplication::processEvents();
    EXPECT_EQ(d->maximumSize(), fixed + Bars(scroller));
    EXPECT_EQ(d->size(), fixed);
    // Fitting again changes nothing: the scroll area is made once.
    EXPECT_EQ(FitWindowIntoArea(d.get(), area, QMargins()), scroller);
}

// Where the window is too wide only, it takes the height of the horizontal
// scroll bar too and scrolls sideways only; likewise the other way round.
TEST(WindowOnSmallScreen, OnlyTheDirectionThatDoesNotFitScrolls)
{
    struct Case {
        const char* what;
        QSize area;
        bool horizontal, vertical;
    };
    const Case cases[] = {
        {"too wide", {600, 1000}, true, false},
        {"too high", {1200, 250}, false, true},
        {"both", {600, 250}, true, true},
        {"too wide, and no room for the scroll bar", {600, 305}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDialog d;
        d.setFixedSize(800, 300);
        auto* corner = new QPushButton("corner", &d);
        corner->setGeometry(700, 260, 90, 30);
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        QScrollArea* scroller = FitWindowIntoArea(&d, QRect(QPoint(0, 0), c.area), QMargins());
        ASSERT_NE(scroller, nullptr);
        QApplication::processEvents();
        EXPECT_EQ(scroller->horizontalScrollBar()->isVisible(), c.horizontal);
        EXPECT_EQ(scroller->verticalScrollBar()->isVisible(), c.vertical);
        if (!c.vertical) {
            EXPECT_EQ(d.height(), 300 + Bars(scroller).height());
        }
        if (!c.horizontal) {
            EXPECT_EQ(d.width(), 800 + Bars(scroller).width());
        }
        EXPECT_TRUE(ScrolledIntoView(scroller, corner));
    }
}

TEST(WindowOnSmallScreen, ControlsPlacedByHandKeepTheirPlacesAndStates)
{
    QDialog d;
    d.setFixedSize(800, 600);
    auto* shown = new QPushButton("shown", &d);
    shown->setGeometry(700, 550, 90, 30);
    auto* hidden = new QPushButton("hidden", &d);
    hidden->setGeometry(10, 10, 90, 30);
    hidden->hide();
    QDialog child(&d);  // a dialog of its own, not content
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QScrollArea* scroller = FitWindowIntoArea(&d, QRect(0, 0, 400, 300), QMargins());
    ASSERT_NE(scroller, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(shown->parentWidget(), scroller->widget());
    EXPECT_EQ(shown->geometry(), QRect(700, 550, 90, 30));
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_EQ(child.parentWidget(), &d);
    EXPECT_EQ(scroller->widget()->size(), QSize(800, 600));
    EXPECT_TRUE(ScrolledIntoView(scroller, shown));
}

TEST(WindowOnSmallScreen, WindowsTheAreaHoldsAreLeftAlone)
{
    std::vector<QPushButton*> corners;
    auto w = TFixedWindows::MainWindow(corners);
    w->move(10, 20);
    const QRect before(w->pos(), w->size());
    // The smallest frame just fits a 1366 x 768 screen.
    const QRect area(0, 0, 1366, 768);
    EXPECT_EQ(FitWindowIntoArea(w.get(), area, QMargins(1, 10, 1, 3)), nullptr);
    EXPECT_EQ(QRect(w->pos(), w->size()), before);
    // Off the area it is moved onto it, still whole.
    w->move(800, 500);
    EXPECT_EQ(FitWindowIntoArea(w.get(), area, QMargins()), nullptr);
    EXPECT_TRUE(area.contains(QRect(w->pos(), w->size())));
    EXPECT_EQ(w->size(), before.size());
}

// On the test screen itself: a window larger than the screen, shown as the
// program shows its windows.
TEST(WindowOnSmallScreen, ShownWindowLargerThanTheScreenStaysInside)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen, QRect(0, 0, 1366, 768));
    QDialog d;
    auto* layout = new QVBoxLayout(&d);
    auto* big = new QWidget;
    big->setFixedSize(1600, 900);
    auto* close = new QPushButton("Close");
    layout->addWidget(big);
    layout->addWidget(close, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    KeepWindowInsideScreen(&d);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QScrollArea* scroller = WindowScroller(&d);
    ASSERT_NE(scroller, nullptr);
    EXPECT_TRUE(screen.contains(d.frameGeometry()));
    EXPECT_TRUE(ScrolledIntoView(scroller, close));
    QObject::connect(close, &QPushButton::clicked, &d, &QDialog::accept);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Shown again after the user moved it off the screen, it comes back.
    d.show();
    d.move(-500, 700);
    d.hide();
    d.show();
    QApplication::processEvents();
    EXPECT_TRUE(screen.contains(d.frameGeometry()));
}
