#pragma once
// The words a user is shown for a failure. The program's own errors carry
// their message already; what the C++ library raises (std::bad_alloc, stream
// and file-system errors, its range checks) says nothing a user can act on,
// so it is put into plain words here and its own text never reaches a box.

#include <exception>
#include <string>

namespace rtl {

// The message for the user: the program's own text, or plain words for an
// error of the C++ library.
std::string ErrorText(const std::exception& e);
// For an error about which nothing is known.
std::string UnexpectedErrorText();

} // namespace rtl
