#pragma once
// Shared set-up of the window benchmarks: offscreen application, private
// settings folder, message boxes answered with OK, the tables and the whole
// window set, as the program starts.

#include "bench/bench_support.h"
#include "platform/application.h"
#include "platform/message_box.h"
#include "platform/window_set.h"

#include <QSettings>
#include <QTemporaryDir>

inline int RunGuiBenchmarks(int argc, char** argv, bool (*ready)() = nullptr)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settingsDir;
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", settingsDir.path().toUtf8());
    TApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    SetMessageHook([](const TMessageRequest&) { return QMessageBox::Ok; });
    PSEDModul = new TPSEDModul(rtl::ProgramFolder());
    CreateWindowSet();
    if (ready && !ready())
        return 1;
    if (RunFirstCallIfAsked(argc, argv))
        return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
