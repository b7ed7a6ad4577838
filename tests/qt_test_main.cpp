#include "qt_test_support.h"

#include "app/application.h"
#include "app/window_set.h"
#include "engine/tables.h"
#include "rtl/program_folder.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

void InstallMessageCapture();

namespace {
QTemporaryDir* g_settingsDir = nullptr;
}

QString TestSettingsFolder() { return g_settingsDir->path(); }

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Settings go to a private folder, never to the user's own.
    QTemporaryDir settingsDir;
    g_settingsDir = &settingsDir;
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", settingsDir.path().toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    InstallMessageCapture();
    PSEDModul = new TPSEDModul(rtl::ProgramFolder());
    CreateWindowSet();
    return RUN_ALL_TESTS();
}
