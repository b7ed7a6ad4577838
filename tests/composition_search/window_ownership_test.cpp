// Which window belongs to which: the tool windows stand on their own, so
// that the window manager stacks them as the user clicks, and every dialog
// is a dialog of the window that opened it, so that opening it raises no
// other window and its owner stays in front when it closes.

#include "qt_test_support.h"
#include "search_steps.h"

#include "app/deviation.h"
#include "app/element_info.h"
#include "app/main_window.h"
#include "app/mass_diff.h"
#include "composition_search/accu_report.h"
#include "composition_search/chem_spider.h"
#include "composition_search/chem_spider_settings.h"
#include "composition_search/filter_dialog.h"
#include "composition_search/result_list_model.h"
#include "composition_search/results_options.h"
#include "isotope_tools/iso_dist.h"
#include "isotope_tools/iso_fitter.h"
#include "isotope_tools/isotope_list.h"
#include "isotope_tools/label_checker.h"
#include "isotope_tools/polymer.h"
#include "platform/token_store.h"
#include "platform/tool_window.h"
#include "platform/window_set.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The window the window system keeps `w` above, if any.
QWindow* TransientParentOf(QWidget* w) { return w->windowHandle() ? w->windowHandle()->transientParent() : nullptr; }

struct TOwned {
    QWidget* dialog = nullptr;
    QWidget* parent = nullptr;
    QWindow* transient = nullptr;
    bool modal = false;
};

// Runs `open`, which must show a modal dialog; notes who owns it while it
// is open and closes it again.
TOwned WhileOpen(const std::function<void()>& open)
{
    TOwned seen;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        seen.dialog = modal;
        seen.parent = modal->parentWidget();
        seen.transient = TransientParentOf(modal);
        seen.modal = modal->isModal();
        if (auto* d = qobject_cast<QDialog*>(modal))
            d->reject();
    });
    open();
    return seen;
}

class WindowOwnership : public ::testing::Test {
protected:
    void SetUp() override
    {
        w = frmCalcSF;
        r = frmElementalResults;
        ResetSearchWindows(w, r);
        TakeMessages();
    }
    void TearDown() override
    {
        r->close();
        w->close();
        TakeMessages();
    }
    void Search()
    {
        SelectIsotopes(w, {{k12C, 0, 12}, {k1H, 0, 30}, {k16O, 0, 6}});
        w->edMassTol->setValue(20);
        ClickCalculate(w, "180.0634");
        ASSERT_GT(r->ResultModel->RowCount(), 0);
    }
    // `dialog` was open as a dialog of `owner` and of no other window.
    static void ExpectOwnedBy(const TOwned& seen, QWidget* dialog, QWidget* owner)
    {
        ASSERT_EQ(seen.dialog, dialog) << "the dialog did not open";
        EXPECT_EQ(seen.parent, owner);
        ASSERT_NE(owner->windowHandle(), nullptr);
        EXPECT_EQ(seen.transient, owner->windowHandle());
    }

    TfrmCalcSF* w = nullptr;
    TfrmElementalResults* r = nullptr;
};

} // namespace

TEST_F(WindowOwnership, ToolWindowsAreWindowsOfTheirOwn)
{
    frmPSE->show();
    QWidget* tools[] = {frmDeviation,  frmMassDiff,  frmElementInfo, frmPolymer,
                        frmLabelChecker, frmIsoFitter, frmIsoDist,     frmCalcSF};
    for (QWidget* tool : tools) {
        ASSERT_NE(tool, nullptr);
        SCOPED_TRACE(tool->objectName().toStdString());
        tool->show();
        EXPECT_EQ(tool->parentWidget(), nullptr);
        // A normal window: a dialog or tool window without a parent would be
        // kept above the whole program by the window manager.
        EXPECT_EQ(tool->windowType(), Qt::Window);
        EXPECT_EQ(TransientParentOf(tool), nullptr);
        EXPECT_FALSE(tool->windowFlags() & Qt::WindowStaysOnTopHint);
        tool->hide();
    }
    frmPSE->hide();
}

TEST_F(WindowOwnership, TheResultsDialogsBelongToTheResultsWindow)
{
    Search();
    ExpectOwnedBy(WhileOpen([&] { r->Filter1->trigger(); }), frmFilter, r);
    ExpectOwnedBy(WhileOpen([&] { r->mnuOptions->trigger(); }), frmElemResultsOptions, r);
    ExpectOwnedBy(WhileOpen([&] { r->PrintReport1->trigger(); }), frmAccuReport, r);
    r->lvResListView->selectRow(0);
    ExpectOwnedBy(WhileOpen([&] { r->SearchChemSpider1->trigger(); }), frmChemSpider, r);
}

TEST_F(WindowOwnership, ASharedDialogBelongsToTheWindowThatOpensIt)
{
    // The look-up from the search window, after the results window had it.
    Search();
    r->lvResListView->selectRow(0);
    ExpectOwnedBy(WhileOpen([&] { r->SearchChemSpider1->trigger(); }), frmChemSpider, r);
    ExpectOwnedBy(WhileOpen([&] { w->ChemSpider1Click(); }), frmChemSpider, w);

    // Its settings belong to the look-up.
    TOwned settings;
    WhileOpen([&] {
        QTimer::singleShot(0, [&] { settings = WhileOpen([] { frmChemSpider->Settings1Click(); }); });
        ExecOwnedBy(frmChemSpider, w);
    });
    ExpectOwnedBy(settings, frmChemSpiderSettings, frmChemSpider);

    // The measured isotope list of each tool that reads it.
    struct TTool {
        QWidget* window;
        QAction* edit;
    };
    const TTool tools[] = {{frmLabelChecker, frmLabelChecker->Edit1},
                           {frmIsoFitter, frmIsoFitter->Edit1},
                           {frmCalcSF, frmCalcSF->Edit1}};
    for (const TTool& t : tools) {
        SCOPED_TRACE(t.window->objectName().toStdString());
        t.window->show();
        ExpectOwnedBy(WhileOpen([&] { t.edit->trigger(); }), frmIsotopeList, t.window);
        if (t.window != frmCalcSF)
            t.window->hide();
    }
}
