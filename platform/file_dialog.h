#pragma once
// Modal open and save dialogs for one file. Every dialog goes through
// ExecuteFileDialog so that tests can answer it instead of blocking on it.

#include <QString>

#include <functional>

class QWidget;

struct TFileDialogRequest {
    enum TKind { Open, Save };
    TKind Kind = Open;
    QString Title;
    // Qt filter text: "Building Blocks (*.bbl)", several joined by ";;".
    QString Filter;
    // Added to a typed name without a suffix (save dialogs).
    QString DefaultSuffix;
    // The folder or the file the dialog starts with.
    QString Start;
    // Save dialogs ask before they replace a file.
    bool ConfirmOverwrite = true;
    // Caption of the accept button; empty keeps the dialog's own.
    QString AcceptLabel;
    // Shows each filter without its last "(*.ext)" group, so that a filter
    // reads as its description alone.
    bool HideFilterDetails = false;
    // The dialog's objectName while it is open, so that it can be found.
    QString ObjectName;
};

// The chosen file with its full path; empty when the dialog was cancelled.
QString ExecuteFileDialog(const TFileDialogRequest& request, QWidget* parent = nullptr);

// Replaces the real dialog (tests); an empty function restores it.
using TFileDialogHook = std::function<QString(const TFileDialogRequest&)>;
void SetFileDialogHook(TFileDialogHook hook);
