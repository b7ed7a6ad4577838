#pragma once
// The Qt application of the targets whose readers are Qt code: headless,
// made once per process.

#include <QGuiApplication>

namespace fuzz {

inline void EnsureGuiApplication()
{
    static int argc = 1;
    static char name[] = "zorvane-fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

} // namespace fuzz
