/*
 * drawn_text.cpp - text measured as markup draws it, in a scratch segment
 * below the view's scene.
 */
#include "redline/draw/drawn_text.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/draw/markup_drawing.h"
#include "redline/model/review_model.h"

namespace {

/* The text font the item's text is drawn with: the item's own, else its
 * comment's (which the comment's style sets); empty when neither has one. */
EString drawn_text_font(ITolvarManager *manager, TC_Key item)
{
    EString font;
    for (TC_Key key : {item, FindOwningComment(item)}) {
        if (key == -1)
            continue;
        manager->TC_Open_Segment_By_Key(key);
        bool const has = manager->TC_Show_Existence("text font") > 0;
        if (has)
            manager->TC_Show_Text_Font(font);
        manager->TC_Close_Segment();
        if (has)
            return font;
    }
    return font;
}

/* The text font options "name" and "size" in force at key, each from the
 * nearest segment upwards (key itself first) that sets it, as a text font
 * string; empty when no segment sets either. */
std::string font_in_force(ITolvarManager *manager, TC_Key key)
{
    std::string options;
    for (char const *option : {"name", "size"}) {
        for (TC_Key at = key; at != -1 && TolvarUtils::IsValidSegmentKey(at); at = manager->TC_KShow_Owner_By_Key(at)) {
            manager->TC_Open_Segment_By_Key(at);
            EString value;
            manager->TC_Show_One_Text_Font(option, value);
            manager->TC_Close_Segment();
            char const *text = value.GetAsUTF8();
            if (text && *text) {
                options += std::string(options.empty() ? "" : ",") + option + "=" + text;
                break;
            }
        }
    }
    return options;
}

/* The box text takes in the text font `font` (none set when empty) below
 * the view's scene, in viewpoint units, and the height of one line ("."
 * measured); all 0 when the display answers no extents. The view has a
 * scene. */
void measure_in_font(ITolvarManager *manager, TolvarView *view, char const *font, EString const &text, float &width,
                     float &height, float &line)
{
    width = height = line = 0;
    float x = 0, y = 0, dot_x = 0, dot_y = 0;
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    TC_Key const scratch = manager->TC_KOpen_Segment("");
    if (font && *font)
        manager->TC_Set_Text_Font(font);
    manager->TC_Compute_Text_Extent(".", EString("."), &dot_x, &dot_y);
    std::u16string const units = text.GetAsSTLU16String();
    for (size_t start = 0; !units.empty();) {
        size_t const end = units.find(u'\n', start);
        std::u16string const one = units.substr(start, end == std::u16string::npos ? end : end - start);
        float lx = 0, ly = dot_y;
        if (!one.empty())
            manager->TC_Compute_Text_Extent(".", EString(one), &lx, &ly);
        x = std::max(x, lx);
        y += ly;
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    if (scratch != -1)
        manager->TC_Delete_By_Key(scratch);
    if (!(dot_y > 0))
        return;
    float const origin[3] = {0, 0, 0}, corner[3] = {x, y, 0}, dot[3] = {0, dot_y, 0};
    float o[3], c[3], d[3];
    if (!ConvertViewPoint(view, "local window", origin, "viewpoint", o) ||
        !ConvertViewPoint(view, "local window", corner, "viewpoint", c) ||
        !ConvertViewPoint(view, "local window", dot, "viewpoint", d))
        return;
    width = std::fabs(c[0] - o[0]);
    height = std::fabs(c[1] - o[1]);
    line = std::fabs(d[1] - o[1]);
}

} // namespace

void MeasureDrawnText(TolvarView *view, TC_Key item, EString const &text, float &width, float &height,
                      float &line)
{
    width = height = line = 0;
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !view || view->GetSceneKey() == -1)
        return;
    EString const font = drawn_text_font(manager, item);
    measure_in_font(manager, view, font.IsEmpty() ? "" : font.GetAsUTF8(), text, width, height, line);
}

float DrawnLineHeight(TolvarView *view, TC_Key key)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !view || !TolvarUtils::IsValidSegmentKey(key) ||
        !TolvarUtils::IsValidSegmentKey(view->GetSceneKey()))
        return 0;
    std::string const font = font_in_force(manager, key);
    float width = 0, height = 0, line = 0;
    measure_in_font(manager, view, font.c_str(), EString(), width, height, line);
    return std::isfinite(line) ? line : 0;
}
