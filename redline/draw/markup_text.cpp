/*
 * markup_text.cpp - the wrap options of text-bearing markup items and the
 * writing of a text item's text.
 */
#include "redline/draw/markup_text.h"

#include <cstdio>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/draw/markup_drawing.h"

namespace {

// Wrap settings travel as user options of the item's segment, and the functions here store them,
// read them back and write the text that goes with them. InsertMarkupText first has
// WriteWrapOptions store the options, then opens the same segment again for the alignment, the
// path and the text. ReadWrapOptions is the way back and fills its outputs with defaults before it
// looks at the segment. They share no state beyond the graphics manager, and each one closes the
// segments it opens.
bool equals(EString const &text, char const *value) { return std::string(text.GetAsUTF8()) == value; }

} // namespace

bool ReadWrapOptions(EString &format, platform::Rect &wrap, TC_Key key)
{
    format = EString("1");
    // Stored options come from files: whatever "wrapsize" holds, no field
    // of the rectangle is left as the caller had it.
    wrap = platform::Rect{};
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || key == -1)
        return false;
    bool autowrap = false;
    manager->TC_Open_Segment_By_Key(key);
    if (manager->TC_Show_Existence("user options") > 0) {
        EString all;
        manager->TC_Show_User_Options(all);
        std::string const options = all.GetAsUTF8();
        EString value;
        // The whole option list is searched for the name first, so a single option is asked for
        // only when its name occurs in the list.
        if (options.find("autowrap") != std::string::npos) {
            manager->TC_Show_One_User_Option("autowrap", value);
            autowrap = equals(value, "on");
        }
        if (autowrap && options.find("wrapformat") != std::string::npos) {
            value = EString();
            manager->TC_Show_One_User_Option("wrapformat", value);
            format = value;
        }
        if (autowrap && options.find("wrapsize") != std::string::npos) {
            value = EString();
            manager->TC_Show_One_User_Option("wrapsize", value);
            // The quotes are part of the stored value: '120 40' gives right 120 and bottom 40. A
            // field that is not parsed keeps the 0 set above.
            std::sscanf(value.GetAsUTF8(), "'%d %d'", &wrap.right, &wrap.bottom);
        }
    }
    manager->TC_Close_Segment();
    return autowrap;
}

void WriteWrapOptions(TC_Key key, bool autowrap, EString const &format, int left, int top, int right, int bottom)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || key == -1)
        return;
    manager->TC_Open_Segment_By_Key(key);
    std::string option = std::string("autowrap=") + (autowrap ? "on" : "off");
    manager->TC_Set_User_Options(option.c_str());
    option = std::string("wrapformat=") + format.GetAsUTF8();
    manager->TC_Set_User_Options(option.c_str());
    char size[64];
    // Only the size is stored: left 10, right 130, top 5 and bottom 45 give '120 40', which reads
    // back as a box starting at 0, 0.
    std::snprintf(size, sizeof size, "wrapsize='%d %d'", right - left, bottom - top);
    manager->TC_Set_User_Options(size);
    manager->TC_Close_Segment();
}

void InsertMarkupText(EString const &text, TolvarView *view, TC_Key key, float const *position, bool has_leader,
                      bool left_aligned, bool autowrap, EString const &format, bool right_to_left,
                      platform::Rect const &wrap)
{
    (void)view;
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || key == -1 || !position)
        return;
    // This call opens and closes the item's segment itself, so it comes before the segment is
    // opened here.
    WriteWrapOptions(key, autowrap, format, wrap.left, wrap.top, wrap.right, wrap.bottom);
    EString const shown = text.IsEmpty() ? EString(" ") : text;
    manager->TC_Open_Segment_By_Key(key);
    manager->TC_Set_Text_Alignment(has_leader && !left_aligned ? ">^" : "<^");
    if (right_to_left)
        manager->TC_Set_Text_Path(-1, 0, 0);
    InsertTextAtPoint(position, shown);
    manager->TC_Close_Segment();
}
