/*
 * The pointer records the first form made, and destroying any other form leaves it set.
 */
#include "platform/main_form.h"

namespace {
TMainForm* g_mainForm = nullptr;
}

TMainForm::TMainForm(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
{
    if (!g_mainForm)
        g_mainForm = this;
}

TMainForm::~TMainForm()
{
    if (g_mainForm == this)
        g_mainForm = nullptr;
}

TMainForm* MainForm() { return g_mainForm; }
