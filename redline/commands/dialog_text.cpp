/*
 * dialog_text.cpp - the text and wrap format of a closed markup text
 * dialog.
 */
#include "redline/commands/dialog_text.h"

#include <cstring>
#include <string>

#include "redline/addin/markup_text_dialog.h"

namespace {

/* The columns between tab stops of a markup text. */
constexpr size_t kTabColumns = 4;

/* text (UTF-8) with each tab replaced by the blanks up to the next tab
 * stop of its line: the fonts have no picture for a tab, which would be
 * drawn as a box. */
std::string expand_tabs(char const *text)
{
    std::string out;
    size_t column = 0;
    for (char const *p = text ? text : ""; *p; ++p) {
        unsigned char const c = static_cast<unsigned char>(*p);
        if (c == '\t') {
            size_t const blanks = kTabColumns - column % kTabColumns;
            out.append(blanks, ' ');
            column += blanks;
            continue;
        }
        out.push_back(*p);
        if (c == '\n')
            column = 0;
        else if ((c & 0xC0) != 0x80) // not a continuation byte: a character
            ++column;
    }
    return out;
}

} // namespace

EString GetDialogText(EMarkupTextDialog const *dialog)
{
    if (!dialog)
        return EString();
    char const *text = dialog->text.GetAsUTF8();
    if (!text || !std::strchr(text, '\t'))
        return EString(dialog->text);
    return EString(expand_tabs(text).c_str());
}

EString GetDialogWrapFormat(EMarkupTextDialog const *dialog)
{
    return dialog ? EString(dialog->lineBreaks) : EString();
}
