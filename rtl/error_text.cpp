/*
 * Turns an exception into the sentence shown to the user. Known C++ library exception types are
 * recognised by dynamic_cast, in order, and get fixed wording. Any other exception passes its
 * what() text through, unless that text looks library-generated.
 */
#include "rtl/error_text.h"

#include <filesystem>
#include <functional>
#include <future>
#include <ios>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <variant>

namespace rtl {

namespace {

// Texts the library builds from its own names ("vector::_M_range_check: ...",
// "basic_string::_M_create", "stoi"); the program's messages are sentences.
bool IsLibraryText(std::string_view text)
{
    // Library texts are recognised by shape: an empty text, a qualified name, an _M_ internal
    // name, or a conversion function name alone or followed by a colon. So stoi: no conversion
    // matches, while stoichiometry does not.
    if (text.empty() || text.find("::") != std::string_view::npos || text.find("_M_") != std::string_view::npos)
        return true;
    for (std::string_view name : {"stoi", "stol", "stoll", "stoul", "stoull", "stof", "stod", "stold", "bitset"})
        if (text.substr(0, name.size()) == name && (text.size() == name.size() || text[name.size()] == ':'))
            return true;
    return false;
}

} // namespace

std::string UnexpectedErrorText()
{
    return "This action could not be finished because of an unexpected error inside the program.";
}

std::string ErrorText(const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "There is not enough memory to finish this action. Close other programs or choose a smaller task, "
               "and try again.";
    // filesystem_error and ios_base::failure derive from std::system_error, so both are tested
    // before the general system_error branch.
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        // An error without a first path gets generic wording instead of empty quotes.
        const std::string path = fs->path1().string();
        return (path.empty() ? std::string("A file or folder") : "The file or folder \"" + path + "\"") +
               " could not be used: " + fs->code().message() + ".";
    }
    if (dynamic_cast<const std::ios_base::failure*>(&e))
        return "A file could not be read or written: the system reported an input or output error.";
    if (dynamic_cast<const std::future_error*>(&e) || dynamic_cast<const std::regex_error*>(&e))
        return UnexpectedErrorText();
    if (const auto* sys = dynamic_cast<const std::system_error*>(&e))
        return "The system refused this action: " + sys->code().message() + ".";
    if (dynamic_cast<const std::bad_cast*>(&e) || dynamic_cast<const std::bad_typeid*>(&e) ||
        dynamic_cast<const std::bad_function_call*>(&e) || dynamic_cast<const std::bad_weak_ptr*>(&e) ||
        dynamic_cast<const std::bad_exception*>(&e) || dynamic_cast<const std::bad_optional_access*>(&e) ||
        dynamic_cast<const std::bad_variant_access*>(&e))
        return UnexpectedErrorText();
    const char* what = e.what();
    // A null what() is handled like library text, so no empty message reaches the user.
    if (!what || IsLibraryText(what))
        return UnexpectedErrorText();
    return what;
}

} // namespace rtl
