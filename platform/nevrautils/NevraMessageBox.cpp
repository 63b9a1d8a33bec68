/*
 * NevraMessageBox.cpp - the viewer's message box over the window layer's.
 */
#include "platform/nevrautils/NevraMessageBox.h"

#include "platform/ui/controls/common_dialogs.h"

namespace {

std::string utf8(const EString &s) { return s.GetAsUTF8() ? s.GetAsUTF8() : ""; }

} // namespace

int NevraMessageBox(const EString &text, const EString &caption, unsigned int type, int default_answer)
{
    using namespace platform::ui;
    // The window the user works in, also while another program has the
    // keyboard.
    return int(message_box(get_focus_top_level(), utf8(text), utf8(caption), type, default_answer));
}

int NevraMessageBox(const EString &text, unsigned int type, int default_answer)
{
    return NevraMessageBox(text, EString(), type, default_answer);
}
