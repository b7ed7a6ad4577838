#pragma once
// The program's printer: one for the whole process, as the platform's
// global printer object was. The print dialog chooses the printer (Qt's
// dialog always offers "Print to File (PDF)", so printing works without an
// installed printer), the page setup dialog its paper. Both dialogs go
// through one hook that tests can answer instead of blocking on them.

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

QPrinter& CurrentPrinter();

enum class TPrintDialogKind { Print, PageSetup };

// The dialog on `printer`, named `objectName` while it is open; true when
// the user pressed OK (Print).
bool ExecutePrintDialog(TPrintDialogKind kind, QPrinter& printer, QWidget* parent = nullptr,
                        const QString& objectName = QString());

// Replaces the real dialogs (tests); an empty function restores them.
using TPrintDialogHook = std::function<bool(TPrintDialogKind, QPrinter&)>;
void SetPrintDialogHook(TPrintDialogHook hook);

// Printing without the print dialog: a PDF printer asks for its file with
// the save dialog (which confirms a replacement), starting from the file it
// printed to last. False when the user cancels.
bool ChoosePrintFile(QPrinter& printer, QWidget* parent = nullptr);
