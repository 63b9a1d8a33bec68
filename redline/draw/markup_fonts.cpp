/*
 * markup_fonts.cpp - markup font size and face, right-to-left faces and
 * text, text boxes.
 */
#include "redline/draw/markup_fonts.h"

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/nevrautils/FontUtils.h"
#include "platform/nevrautils/StringUtils.h"

// These functions share no state, and each works on what its caller passes in. The font size and
// the text box come from FontUtils. The reordering test makes a throwaway GDI font, selects it
// into the screen's device context and reads its language flags. The conversion goes through a
// UTF-16 buffer and falls back to plain reversal when the converter answers 0.
float FindMarkupFont(EString *name, TC_Key key)
{
    EString face;
    float const size = FontUtils::FindFontNameAndSize(key, face, 3);
    if (name)
        *name = face;
    return size;
}

bool FontNeedsReordering(EString const &face)
{
    namespace gdi = platform::gdi;
    // The default character set follows the user-interface language.
    gdi::set_ui_language_source(&Utils::GetSystemDefaultUILanguge);
    gdi::FontSpec spec;
    spec.height = 12;
    spec.char_set = gdi::kDefaultCharSet;
    spec.face = face.GetAsUTF8();
    platform::Handle const font = gdi::create_font(spec);
    if (font == platform::kNullHandle)
        return false;
    platform::Handle const dc = gdi::get_dc(platform::kNullHandle);
    uint32_t info = 0;
    if (dc != platform::kNullHandle) {
        platform::Handle const previous = gdi::select_object(dc, font);
        info = gdi::font_language_info(dc);
        // The earlier font goes back in before the new one is deleted, because GDI does not delete
        // a font that is still selected into a device context.
        if (previous != platform::kNullHandle)
            gdi::select_object(dc, previous);
        gdi::release_dc(platform::kNullHandle, dc);
    }
    gdi::delete_object(font);
    return (info & gdi::kGcpReorder) != 0;
}

void ConvertRightToLeft(EString &text)
{
    int const length = text.GetLength();
    if (length <= 0)
        return;
    std::u16string const in = text.GetAsSTLU16String();
    // One element more than the input, all zero, so the result ends in a terminator when EString
    // reads it: five characters get six elements.
    std::vector<char16_t> out(in.size() + 1, 0);
    if (Utils::ConvertR2L4OldData(out.data(), in.data(), static_cast<int>(in.size()), true) == 0) {
        text.MakeReverse();
        return;
    }
    text = EString(out.data());
}

void MeasureTextBox(EString const &text, float size, float &width, float &height, EString const &face)
{
    FontUtils::CalcTextBox(text, size, width, height, face);
}
