#pragma once
// The program file's version data: the project version and the legal notice
// that CMake configures into the build, read at run time. The about box shows
// them; the result printout and the reports cite the version.

#include <QString>

// The four-number file version of a build version such as "1.2.3"
// ("1.2.3.0"); the trimmed text itself when it is not one to four numbers,
// and "unknown" when it is empty.
QString FileVersionText(const QString& buildVersion);

// This build's version as the project gives it ("1.0.0").
QString BuildVersion();
// This build's legal notice.
QString LegalCopyright();
// This build's file version, four numbers joined by points.
QString ProgramVersionText();
