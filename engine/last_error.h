#pragma once
// The engine's classes keep their last error as a text and a caption until
// the calling window takes it to show it.

#include <string>
#include <utility>

namespace MS {

// Hands the kept error to the caller and forgets it; false (and nothing
// handed) when no error text is kept.
inline bool TakeKeptError(std::string& keptText, std::string& keptCaption, std::string& text, std::string& caption)
{
    if (keptText.empty())
        return false;
    text = std::move(keptText);
    caption = std::move(keptCaption);
    keptText.clear();
    keptCaption.clear();
    return true;
}

} // namespace MS
