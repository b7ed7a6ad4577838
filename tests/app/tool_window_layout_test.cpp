// The calculators, the element sheet and the tool windows at the system's
// fonts: every label, field, box and button shows its whole text, with the
// longest values the windows can hold, and every window fits on a 1366 x 768
// screen. On a smaller screen every window of fixed size fits it too and
// scrolls to each of its controls.

#include "app/about_box.h"
#include "app/deviation.h"
#include "app/element_info.h"
#include "app/main_window.h"
#include "app/mass_diff.h"
#include "app/options_dialog.h"
#include "components/number_edit.h"
#include "composition_search/calc_sf.h"
#include "composition_search/chem_spider_settings.h"
#include "composition_search/filter_dialog.h"
#include "composition_search/results_options.h"
#include "isotope_tools/iso_fitter.h"
#include "isotope_tools/isotope_list.h"
#include "isotope_tools/label_checker.h"
#include "isotope_tools/measured_table.h"
#include "isotope_tools/polymer.h"
#include "platform/window_placement.h"
#include "platform/window_set.h"
#include "qt_test_support.h"
#include "rtl/convert.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Every visible text control of `window` shows its text unclipped and lies
// inside the window.
void ExpectNothingClipped(QWidget* window)
{
    const QRect client = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        SCOPED_TRACE(w->objectName().toStdString() + " " + w->metaObject()->className());
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(client.contains(inWindow));
        const QFontMetrics fm(w->font());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty())
                continue;
            EXPECT_LE(fm.horizontalAdvance(label->text()), label->contentsRect().width()) << label->text().toStdString();
            EXPECT_LE(fm.height(), label->contentsRect().height()) << label->text().toStdString();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->isReadOnly()) {
            // Frame and the edit's own text margins take a few pixels;
            // what the user types may scroll, what the window shows may not.
            EXPECT_LE(fm.horizontalAdvance(edit->text()) + 6, edit->width()) << edit->text().toStdString();
            EXPECT_LE(fm.height(), edit->height());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_GE(button->width(), button->minimumSizeHint().width()) << button->text().toStdString();
            EXPECT_GE(button->height(), button->minimumSizeHint().height()) << button->text().toStdString();
        } else if (qobject_cast<QComboBox*>(w) || qobject_cast<QSpinBox*>(w)) {
            EXPECT_GE(w->width(), w->minimumSizeHint().width());
        }
    }
    EXPECT_LE(window->frameGeometry().width(), 1366);
    EXPECT_LE(window->frameGeometry().height(), 768);
}

void ShowAndCheck(QWidget* window, const char* shot)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::processEvents();
    ExpectNothingClipped(window);
    // A picture to look at: ZORVANE_SHOTS=<folder>.
    const QByteArray folder = qgetenv("ZORVANE_SHOTS");
    if (!folder.isEmpty())
        window->grab().save(QString::fromUtf8(folder) + "/" + shot);
    window->hide();
}

class ToolWindowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldSeparator = rtl::DecimalSeparator();
        rtl::SetDecimalSeparator('.');
    }
    void TearDown() override
    {
        rtl::SetDecimalSeparator(oldSeparator);
        TakeMessages();
    }
    char oldSeparator = '.';
};

} // namespace

TEST_F(ToolWindowLayoutTest, Deviation)
{
    TfrmDeviation* w = frmDeviation;
    ASSERT_NE(w, nullptr);
    w->cbMZ->setChecked(false);
    w->cbFormula->setEditText("C9000H13500N2250O2700S90");
    w->edRefMass->setText("199012.345678");
    w->btnCalc->click();
    ShowAndCheck(w, "deviation.png");
    // Far off: a deviation of 200 Da in mmu is the longest result.
    w->edRefMass->setText("0.000001");
    w->btnCalc->click();
    ShowAndCheck(w, "deviation-far.png");
}

TEST_F(ToolWindowLayoutTest, MassDiff)
{
    TfrmMassDiff* w = frmMassDiff;
    ASSERT_NE(w, nullptr);
    w->cbMZValue->setChecked(true);
    w->cbMassDigits->setCurrentIndex(8);
    w->edFormula1->setText("C9000H13500N2250O2700S90");
    w->edFormula2->setText("C9000H13500N2250O2700S89P");
    w->btnCalc->click();
    ShowAndCheck(w, "massdiff.png");
    w->cbMassDigits->setCurrentIndex(6);
    w->cbMZValue->setChecked(false);
}

TEST_F(ToolWindowLayoutTest, ElementInfo)
{
    TfrmElementInfo* w = frmElementInfo;
    ASSERT_NE(w, nullptr);
    w->SetMonoDigits(8);
    w->SetAveDigits(6);
    for (const char* symbol : {"Sn", "Rf"}) {
        SCOPED_TRACE(symbol);
        w->ShowElement(symbol);
        ShowAndCheck(w, (QString(symbol) + ".png").toUtf8().constData());
    }
    w->ShowElement("Hg");
    w->edNr->setValue(100);
    w->btnGo->click();
    ShowAndCheck(w, "Hg100.png");
    w->SetMonoDigits(6);
    w->SetAveDigits(3);
}

TEST_F(ToolWindowLayoutTest, IsoFitterAfterARun)
{
    TfrmIsoFitter* w = frmIsoFitter;
    ASSERT_NE(w, nullptr);
    std::vector<TMeasuredRow> rows;
    for (int k = 0; k < 12; ++k)
        rows.push_back({323.19 + k, 1e6 / (1 + k * k * k)});
    frmIsotopeList->FDMemTable1->ReplaceRows(rows);
    w->LoadMeasuredPattern();
    w->btnCalcStart2->click();
    ShowAndCheck(w, "isofitter.png");
    w->Clear1Click();
}

TEST_F(ToolWindowLayoutTest, Polymer)
{
    ASSERT_NE(frmPolymer, nullptr);
    ShowAndCheck(frmPolymer, "polymer.png");
}

// Each tool window opens over the main window's centre, wherever the main
// window is; where that place would leave the screen, it is kept on it.
TEST_F(ToolWindowLayoutTest, ToolWindowsOpenCentredOnTheMainWindow)
{
    const QRect screen = ShowMainWindowOnTestScreen();
    ASSERT_FALSE(screen.isEmpty());
    QWidget* windows[] = {frmDeviation, frmMassDiff, frmElementInfo, frmIsoFitter, frmPolymer, frmLabelChecker};
    for (QPoint mainAt : {QPoint(450, 220), QPoint(300, 150), QPoint(0, 0)}) {
        SCOPED_TRACE(testing::Message() << mainAt.x() << ", " << mainAt.y());
        frmPSE->move(mainAt);
        QApplication::processEvents();
        const QPoint mainCentre = frmPSE->frameGeometry().center();
        for (QWidget* window : windows) {
            ASSERT_NE(window, nullptr);
            SCOPED_TRACE(window->objectName().toStdString());
            // A dialog the user (or a test) moved keeps its place; this one
            // has not been moved.
            window->setAttribute(Qt::WA_Moved, false);
            window->show();
            QApplication::processEvents();
            const QRect frame = window->frameGeometry();
            QRect centred = frame;
            centred.moveCenter(mainCentre);
            EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                                << frame.height();
            if (screen.contains(centred)) {
                EXPECT_LE((frame.center() - mainCentre).manhattanLength(), 2)
                    << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
            }
            window->hide();
        }
    }
    frmPSE->hide();
}

// The link's controls take room in the search window's middle column.
TEST_F(ToolWindowLayoutTest, SearchWindowWithTheAnalysisLinkShown)
{
    TfrmCalcSF* w = frmCalcSF;
    ASSERT_NE(w, nullptr);
    // Showing the window loads the stored search settings, which the main
    // window's close would then save: other tests here close it.
    const bool loaded = w->DefaultsLoaded;
    w->Connect1->trigger();
    ASSERT_TRUE(w->Connected);
    ShowAndCheck(w, "calcsf-link.png");
    w->Connect1->trigger();
    w->DefaultsLoaded = loaded;
}

namespace {

// The controls a user works with: buttons, boxes, fields and lists.
bool IsControl(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w);
}

// The frame of a window manager's title bar and borders.
const QMargins kFrame(1, 10, 1, 3);

} // namespace

// The composition search window on 1920 x 1080 at scale 2 (960 x 540): the
// window fits the screen and the element limits on the right and the Close
// button come into view by scrolling.
TEST_F(ToolWindowLayoutTest, SearchWindowOnAScreenSmallerThanIt)
{
    TfrmCalcSF w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect area(0, 0, 960, 540);
    QScrollArea* scroller = FitWindowIntoArea(&w, area, kFrame);
    ASSERT_NE(scroller, nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(area.contains(QRect(w.pos(), w.size().grownBy(kFrame))));
    EXPECT_TRUE(w.menuBar()->isVisible());
    for (QWidget* control : {static_cast<QWidget*>(w.btnOK), static_cast<QWidget*>(w.btnClearSelection),
                             static_cast<QWidget*>(w.edMass)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_TRUE(ScrolledIntoView(scroller, control));
    }
    QTest::mouseClick(w.btnOK, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
}

// Every window of fixed size on a screen of half its size (a window's
// smallest size is its scroll bars and menu): inside the screen, and every
// control can be scrolled into view.
TEST_F(ToolWindowLayoutTest, FixedWindowsOnScreensSmallerThanThem)
{
    const std::pair<const char*, std::function<QWidget*()>> windows[] = {
        {"main", [] { return new TfrmPSE; }},
        {"search", [] { return new TfrmCalcSF; }},
        {"label checker", [] { return new TfrmLabelChecker; }},
        {"deviation", [] { return new TfrmDeviation; }},
        {"mass difference", [] { return new TfrmMassDiff; }},
        {"element sheet", [] { return new TfrmElementInfo; }},
        {"options", [] { return new TfrmPSEOptions; }},
        {"about", [] { return new TfrmInfo; }},
        {"token", [] { return new TfrmChemSpiderSettings; }},
        {"result options", [] { return new TfrmElemResultsOptions; }},
        {"filter", [] { return new TfrmFilter; }},
    };
    for (const auto& [name, make] : windows) {
        SCOPED_TRACE(name);
        std::unique_ptr<QWidget> w(make());
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        ASSERT_EQ(w->minimumSize(), w->maximumSize());
        const QSize fixed = w->size();
        const QRect area(QPoint(20, 10), (fixed.grownBy(kFrame) / 2).expandedTo(QSize(240, 160)));
        QScrollArea* scroller = FitWindowIntoArea(w.get(), area, kFrame);
        ASSERT_NE(scroller, nullptr);
        QApplication::processEvents();
        EXPECT_TRUE(area.contains(QRect(w->pos(), w->size().grownBy(kFrame))));
        EXPECT_EQ(w->maximumSize(), fixed + QSize(scroller->verticalScrollBar()->sizeHint().width(),
                                                  scroller->horizontalScrollBar()->sizeHint().height()));
        int controls = 0;
        for (QWidget* control : scroller->widget()->findChildren<QWidget*>()) {
            if (!IsControl(control) || !control->isVisible() || IsControl(control->parentWidget()))
                continue;
            SCOPED_TRACE(control->objectName().toStdString() + " " + control->metaObject()->className());
            EXPECT_TRUE(ScrolledIntoView(scroller, control));
            ++controls;
        }
        EXPECT_GT(controls, 0);
        w->hide();
    }
}

// The program's windows of fixed size are kept inside the screen whenever
// they are shown: one whose place lies off the screen comes back onto it.
TEST_F(ToolWindowLayoutTest, WindowsOfTheSetAreKeptInsideTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(1366, 768));
    QWidget* windows[] = {frmPSE, frmCalcSF, frmLabelChecker, frmDeviation, frmMassDiff, frmElementInfo,
                          frmPSEOptions, frmInfo, frmChemSpiderSettings, frmElemResultsOptions, frmFilter};
    for (QWidget* w : windows) {
        ASSERT_NE(w, nullptr);
        SCOPED_TRACE(w->objectName().toStdString());
        const bool wasShown = w->isVisible();
        w->hide();
        // A place of the user's on a screen that is gone.
        w->move(screen.right() + 200, screen.bottom() + 100);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_TRUE(screen.contains(w->frameGeometry()))
            << w->frameGeometry().x() << "," << w->frameGeometry().y();
        w->setVisible(wasShown);
        w->setAttribute(Qt::WA_Moved, false);
    }
}
