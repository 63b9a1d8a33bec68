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
    platform::Handle focus = get_focus();
    platform::Handle owner = focus != platform::kNullHandle ? get_top_level(focus) : platform::kNullHandle;
    return int(message_box(owner, utf8(text), utf8(caption), type, default_answer));
}

int NevraMessageBox(const EString &text, unsigned int type, int default_answer)
{
    return NevraMessageBox(text, EString(), type, default_answer);
}
