/*
 * Prepares the Qt test program. Settings and XDG folders go to one temporary folder. Under the
 * offscreen platform, a screen file written there gives a single 1366 x 768 screen at 96 dpi. Then
 * the application, message capture, the module and the window set are made before any test runs.
 */
#include "qt_test_support.h"

#include "engine/tables.h"
#include "platform/application.h"
#include "platform/window_set.h"
#include "rtl/program_folder.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

void InstallMessageCapture();

namespace {
// Points at the folder on main's stack, so TestSettingsFolder works only while main runs.
QTemporaryDir* g_settingsDir = nullptr;
}

QString TestSettingsFolder() { return g_settingsDir->path(); }

int main(int argc, char** argv)
{
    // Settings go to a private folder, never to the user's own.
    QTemporaryDir settingsDir;
    g_settingsDir = &settingsDir;
    // Windows are placed on a screen of a small laptop, 1366 x 768.
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // The screen file is written only when no platform or plain offscreen is named; any other
    // platform is kept as given.
    if (platform.isEmpty() || platform == "offscreen") {
        QFile screen(settingsDir.filePath("screen.json"));
        if (screen.open(QIODevice::WriteOnly)) {
            screen.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                             "logicalDpi": 96, "logicalBaseDpi": 96}]})");
            screen.close();
            platform = "offscreen:configfile=" + QFile::encodeName(screen.fileName());
        } else {
            platform = "offscreen";
        }
    }
    // Set before TApplication is built, because Qt reads the platform when the application is
    // constructed.
    qputenv("QT_QPA_PLATFORM", platform);
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", settingsDir.path().toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    InstallMessageCapture();
    PSEDModul = new TPSEDModul(rtl::ProgramFolder());
    CreateWindowSet();
    InstallFreshStartForEveryTest();
    return RUN_ALL_TESTS();
}
