#pragma once
// The application object: an exception that escapes an event handler is
// shown in a message box and the program goes on.

#include <QApplication>

#include <exception>

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // The application's exception display.
    static void ShowException(const std::exception& e);
    static void ShowException(const QString& message);
};
