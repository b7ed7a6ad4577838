#pragma once
// Start-up after the application object exists: the data module over the
// tables in `folder`, then every window in its fixed order. Returns 0 when
// the program can run; otherwise the failure has been shown to the user and
// the result is the process's exit code.

#include <string>

int StartProgram(const std::string& folder);
