/*
 * markup_drawing.cpp - arrow heads, texts at points, texts by key, and
 * the closing of a segment a caller left open.
 */
#include "redline/draw/markup_drawing.h"

#include <cmath>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/draw/drawn_text.h"
#include "redline/draw/markup_fonts.h"

namespace {

float length_of(float const *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

} // namespace

void InsertArrowHead(float const *tip, float const *tail, TolvarView *view, TC_Key key)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !view || !tip || !tail)
        return;
    float f = FindMarkupFont(nullptr, key);
    // A text font whose size is not given in the units of the markup (or
    // not at all) sizes the head by the text as it is drawn: a head of
    // size 0 would leave the leader without one.
    if (!(f > 0))
        f = DrawnLineHeight(view, key);
    float d[3] = {tip[0] - tail[0], tip[1] - tail[1], tip[2] - tail[2]};
    if (length_of(d) < 0.001f)
        return;
    float const raw_d[3] = {d[0], d[1], d[2]};
    manager->TC_Compute_Normalized_Vector(raw_d, d);
    // The base runs across the head in the plane of the screen; a leader
    // along the viewing axis has no such direction and gets no head.
    float const axis[3] = {0.0f, 0.0f, 1.0f};
    float s[3] = {0, 0, 0};
    manager->TC_Compute_Cross_Product(d, axis, s);
    if (length_of(s) < 1e-6f)
        return;
    float const raw_s[3] = {s[0], s[1], s[2]};
    manager->TC_Compute_Normalized_Vector(raw_s, s);

    float triangle[9];
    for (int i = 0; i < 3; ++i) {
        triangle[i] = tip[i];
        triangle[3 + i] = tip[i] - f * d[i] + 0.25f * f * s[i];
        triangle[6 + i] = triangle[3 + i] - 0.5f * f * s[i];
    }
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    for (int i = 0; i < 3; ++i) {
        float const corner[3] = {triangle[3 * i], triangle[3 * i + 1], triangle[3 * i + 2]};
        manager->TC_Compute_Coordinates(".", "viewpoint", corner, "world", &triangle[3 * i]);
    }
    manager->TC_Close_Segment();

    manager->TC_Open_Segment_By_Key(key);
    manager->TC_Open_Segment("Filled");
    manager->TC_Set_Visibility("geometry=on");
    manager->TC_Set_Visibility("lighting=off, cutting planes=off");
    manager->TC_Insert_Polygon(3, triangle);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

void InsertTextAtPoint(float const *point, EString const &text)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !point)
        return;
    manager->TC_Insert_Text(point[0], point[1], point[2], text);
}

EString ShowTextAtKey(TC_Key key, float *point)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    EString text;
    if (!manager || !point)
        return text;
    manager->TC_Show_Text(key, &point[0], &point[1], &point[2], text);
    return text;
}

void RedrawWholeView(TolvarView *view)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !view || view->GetViewKey() == -1)
        return;
    manager->TC_Control_Update_By_Key(view->GetViewKey(), "redraw everything");
}

bool ConvertViewPoint(TolvarView *view, char const *from, float const *point, char const *to, float *out)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !view || !point || !out || view->GetSceneKey() == -1)
        return false;
    float result[3] = {point[0], point[1], point[2]};
    manager->TC_Open_Segment_By_Key(view->GetSceneKey());
    int const done = manager->TC_Compute_Coordinates(".", from, result, to, result);
    manager->TC_Close_Segment();
    if (!done)
        return false;
    out[0] = result[0];
    out[1] = result[1];
    out[2] = result[2];
    return true;
}

bool AtDepthOf(TolvarView *view, float const *point, float const *at, float *out)
{
    if (!point || !at || !out)
        return false;
    float shown[3], depth[3];
    if (!ConvertViewPoint(view, "viewpoint", point, "outer window", shown) ||
        !ConvertViewPoint(view, "viewpoint", at, "outer window", depth))
        return false;
    shown[2] = depth[2];
    return ConvertViewPoint(view, "outer window", shown, "viewpoint", out);
}

void DrawBandInFront()
{
    if (ITolvarManager *manager = TolvarUtils::Manager())
        manager->TC_Set_Rendering_Options("depth range=(0, 0.1)");
}

void CloseCurrentSegment()
{
    if (ITolvarManager *manager = TolvarUtils::Manager())
        manager->TC_Close_Segment();
}
