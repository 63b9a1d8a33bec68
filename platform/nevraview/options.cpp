/*
 * options.cpp - the viewer's options from the profile.
 */
#include "platform/nevraview/options.h"

#include <string>

#include "platform/config/config.h"
#include "platform/nevraview/document_texts.h"

namespace {

// Turns profile text into colours, a toolbar switch and dialog rectangles. The colours are parsed
// once into a record callers share by reference, so later profile changes go unseen there and
// nothing here writes the record back; the other settings go to the profile at each call.
constexpr char kSection[] = "Options";

std::string dialog_key(EString const &name)
{
    char const *text = name.GetAsUTF8();
    // Appending a null pointer to a string is undefined, so a null text counts as empty.
    return std::string("Dialog.") + (text ? text : "");
}

ViewerOptions read_options()
{
    ViewerOptions options;
    uint32_t color = 0;
    std::string const stored = platform::config::get_profile_string(kSection, "MarkupColor");
    // A number above 0x00FFFFFF, such as 0x01000000, leaves the default in place.
    if (nevraview::profile_number(stored.c_str(), &color) && color <= 0x00FFFFFF)
        options.markupColor = color;
    std::string const selection = platform::config::get_profile_string(kSection, "SelectionColor");
    if (nevraview::profile_number(selection.c_str(), &color) && color <= 0x00FFFFFF)
        options.selectionColor = color;
    return options;
}

} // namespace

ViewerOptions &NevraOptions::GetOptions()
{
    static ViewerOptions options = read_options();
    return options;
}

bool NevraOptions::ShowAdViewToolbarToolBar()
{
    // Only the exact text "0" hides the toolbar; "00" still shows it.
    return platform::config::get_profile_string(kSection, "ShowMarkupToolbar", "1") != "0";
}

bool NevraOptions::GetDialogPosition(EString const &name, platform::Rect *rect)
{
    if (!rect || name.IsEmpty())
        return false;
    std::string const stored = platform::config::get_profile_string(kSection, dialog_key(name));
    int32_t values[4];
    // Parsed into a local array, so a false return leaves rect untouched.
    if (!nevraview::dialog_rectangle(stored.c_str(), values))
        return false;
    rect->left = values[0];
    rect->top = values[1];
    rect->right = values[2];
    rect->bottom = values[3];
    return true;
}

void NevraOptions::SetDialogPosition(EString const &name, platform::Rect const &rect)
{
    if (name.IsEmpty())
        return;
    // Same order as GetDialogPosition reads back.
    int32_t const values[4] = {rect.left, rect.top, rect.right, rect.bottom};
    platform::config::set_profile_string(kSection, dialog_key(name), nevraview::dialog_rectangle_text(values));
}
