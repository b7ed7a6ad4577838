#pragma once
// Support for widget tests: captured message boxes, a private settings
// folder and a fresh start for every test. The shared main (qt_test_main.cpp)
// makes the application, the data module and the window set before any test
// runs.

#include <QByteArray>
#include <QImage>
#include <QMessageBox>
#include <QRect>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

struct TCapturedMessage {
    QString text;
    QString caption;
};

// A handler that runs when the event loop next turns (inside a modal dialog,
// a fit that processes events, a wait), but never after this object is gone.
// A test keeps it among the locals the handler writes into: when the code
// under test returns without turning the event loop, the handler is dropped
// with them instead of running later, inside another test. Ran() says
// whether it ran. A helper that arms a handler for a dialog its caller opens
// returns the object, and the caller keeps it until the dialog has closed.
class [[nodiscard]] TPendingCall {
public:
    explicit TPendingCall(std::function<void()> handler);
    bool Ran() const { return *ran_; }

private:
    std::unique_ptr<QTimer> timer_;
    std::shared_ptr<bool> ran_;
};

// Every test of a program starts where the program started, whatever ran
// before it in the same process: no window of an earlier test on screen but
// the main window, the main window's settings and the decimal separator as
// at the start, no captured box, boxes answered with Ok, the settings in the
// private folder, no exit hook and an empty clipboard. Called by the shared
// main once the window set exists.
void InstallFreshStartForEveryTest();

// Boxes shown since the last call; the list is emptied.
std::vector<TCapturedMessage> TakeMessages();
// The button the next boxes answer with (Ok by default).
void SetMessageAnswer(QMessageBox::StandardButton answer);
// Folder the tests' QSettings live in.
QString TestSettingsFolder();
// Output of a poppler tool on a PDF: the text (pdftotext, in layout order)
// and the document data (pdfinfo, with `args` before the file name). Empty
// when the tool fails.
QString PdfText(const QString& pdfFile);
QString PdfInfo(const QString& pdfFile, const QStringList& args = {});
// Shows the main window, as it is while the program runs (a window that an
// earlier test closed is gone from the screen, and closing it again does
// nothing); false when it does not come up.
bool ShowMainWindow();
// Makes a shown window the active one, as a click into it does: keys and
// focus go to the active window only. False when it does not become active.
bool MakeActive(QWidget* window);
// Shows a window and makes it the active one.
bool ShowActive(QWidget* window);
// Shows the main window and gives the available area of its screen; the
// tests run on one screen of 1366 x 768 (an empty rectangle if not).
QRect ShowMainWindowOnTestScreen();

// Pixels of a picture that are plainly red (the sticks and curves the tests
// draw in red) and nearly black (axes, labels and black curves): a picture
// drawn without its data has the frame but not the ink of the data.
struct TInkCount {
    int red = 0;
    int black = 0;
};
TInkCount CountInk(const QImage& image);
// An SVG document drawn on white at its own size; null when it is no SVG.
QImage DrawSvg(const QByteArray& svg);

// Moves the scroll bars as far as needed to show `control` (its start where
// it is larger than the view) and tells whether all of it shows, or as much
// as the window has room for.
bool ScrolledIntoView(QScrollArea* scroller, QWidget* control);
