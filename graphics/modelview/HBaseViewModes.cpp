/*
 * HBaseViewModes.cpp - render modes and display options of a view: each
 * operation opens the view segment or the scene by key, sets or reads one
 * attribute, and closes it again.
 */
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HUtility.h"

namespace {

/* printf in the "C" numeric locale, whatever the process's locale; the
 * thread's locale is put back afterwards. */
void format_c(char *out, size_t size, char const *format, ...)
{
    // The locale object is made once, on the first call, and kept for the life of the process.
    // Should newlocale fail, it stays null and the text is printed in whatever locale the thread
    // already has.
    static locale_t const c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    // uselocale changes the calling thread only. With a decimal comma in force, 0.5 would print as
    // "0,5", and a comma separates items in the option texts built here.
    locale_t const before = c_locale ? uselocale(c_locale) : static_cast<locale_t>(0);
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, format, args);
    va_end(args);
    if (c_locale)
        uselocale(before);
}

// A case-sensitive substring test with no regard for word boundaries; an empty text gives false,
// which the getters rely on when there was no segment to ask.
bool contains(char const *text, char const *word)
{
    return std::strstr(text, word) != nullptr;
}

// The TC_Show calls receive a bare pointer and no length, so every buffer handed to them has this
// size.
constexpr size_t kText = 4096;

} // namespace

// Mode 10 is resolved to 8 or 9 through a nested call. Other modes are applied in two halves,
// hidden surface settings on the view segment and visibility or lighting on the scene, and are
// then recorded. A mode without a case changes neither segment but is still recorded and notified.
void HBaseView::SetRenderMode(HRenderMode mode, bool)
{
    bool const brep = m_pModel && m_pModel->IsBRepGeometry();
    if (mode == 10) {
        // A missing driver type counts as not being "opengl" and takes mode 8.
        if (!m_driver_type || std::strcmp(m_driver_type, "opengl") != 0) {
            SetRenderMode(8, false);
        } else if (m_device_capabilities_queried) {
            char answer[kText] = {};
            TC_Show_Device_Info(m_driver_path, "phong lighting", answer);
            SetRenderMode(contains(answer, "yes") ? 9 : 8, false);
        } else {
            // The device has not been asked yet, so mode 9 is assumed; QueryDeviceCapabilities can
            // drop it to 8 later.
            SetRenderMode(9, false);
        }
        // The nested call has left 8 or 9 in the field. Putting 10 back lets
        // QueryDeviceCapabilities recognise the mode. Notify(8) therefore runs twice for mode 10,
        // first with the resolved mode recorded and then with 10.
        m_render_mode = 10;
        Notify(8, nullptr);
        return;
    }

    // The close below must pair with a successful open, otherwise it would close a segment
    // belonging to the caller.
    bool const view_open = open_view_segment();
    if (view_open) {
        // Modes 2 and 3 have no case here, so the view segment keeps the hidden surface settings
        // of the mode before.
        switch (mode) {
        case 1: TC_Set_Rendering_Options(hidden_surface_option()); break;
        case 4:
        case 6:
            TC_Set_Heuristics("hidden surfaces");
            TC_Set_Visibility("faces=on");
            TC_Set_Rendering_Options(mode == 4 ? "hsra = hidden line" : "hsra = fast hidden line");
            break;
        case 7:
        case 8:
        case 9:
            TC_Set_Heuristics("hidden surfaces");
            TC_Set_Rendering_Options(hidden_surface_option());
            break;
        default: break;
        }
        TC_Close_Segment();
    }
    // For a B-rep model the general edges are kept off in modes 1, 3, 4 and 6 and the lines are
    // shown instead; modes 3, 4 and 6 add interior silhouettes. Other models show edges and lines
    // alike.
    if (open_scene()) {
        switch (mode) {
        case 1:
            TC_Set_Visibility(brep ? "faces=off, edges = (everything = off), lines=on" : "faces=off, edges=on, lines=on");
            break;
        case 2:
            TC_Set_Visibility("edges = on, lines = off, faces =on");
            TC_Set_Rendering_Options("no lighting interpolation");
            break;
        case 3:
            TC_Set_Visibility(brep ? "faces = off, lines = on, edges=(generics=off, perimeters=off, interior silhouettes=on)"
                                   : "faces = off, lines = on, edges = on");
            break;
        case 4:
        case 6:
            TC_Set_Visibility(brep ? "faces = on, lines = on, edges=(generics=off, perimeters=off, interior silhouettes=on)"
                                   : "faces = on, lines = on, edges = on");
            break;
        case 7:
        case 8:
        case 9:
            // Modes 7, 8 and 9 differ only in this text: no interpolation, interpolation over
            // faces, or phong on faces. Only a B-rep model also has its lines switched off;
            // otherwise line visibility stays as it was.
            TC_Set_Rendering_Options(mode == 7   ? "no lighting interpolation"
                                     : mode == 8 ? "lighting interpolation=(faces)"
                                                 : "lighting interpolation=(faces=phong)");
            TC_Set_Visibility(brep ? "faces=on, edges=off, lines = off" : "faces=on, edges=off");
            break;
        default: break;
        }
        TC_Close_Segment();
    }
    // Recorded even when neither segment could be opened, and before Notify, so anything reading
    // the mode from there sees the new one.
    m_render_mode = mode;
    Notify(8, nullptr);
}

void HBaseView::QueryDeviceCapabilities()
{
    if (!m_driver_path)
        return;
    char answer[kText] = {};
    TC_Show_Device_Info(m_driver_path, "phong lighting", answer);
    // Acts only while mode 10 is in force. The call records mode 8, so running this query again
    // changes nothing.
    if (contains(answer, "no") && m_render_mode == 10)
        SetRenderMode(8, false);
}

void HBaseView::SetHandedness(HandednessMode mode, bool)
{
    // Every value other than 0 means right. The axis triad has a key of its own and gets the same
    // text, so that it agrees with the scene.
    char const *text = mode == 0 ? "left" : "right";
    if (open_scene()) {
        TC_Set_Handedness(text);
        TC_Close_Segment();
    }
    if (m_axis_triad_key != -1) {
        TC_Open_Segment_By_Key(m_axis_triad_key);
        TC_Set_Handedness(text);
        TC_Close_Segment();
    }
}

HandednessMode HBaseView::GetHandedness()
{
    // Without a scene the answer is 0, the same as for left.
    if (!open_scene())
        return 0;
    char text[kText] = {};
    TC_Show_Net_Handedness(text);
    TC_Close_Segment();
    return contains(text, "right") ? 1 : 0;
}

void HBaseView::SetPolygonHandednessMode(HandednessMode mode)
{
    char const *text = mode == 0 ? "polygon handedness=left"
                       : mode == 1 ? "polygon handedness=right"
                       : mode == 2 ? "no polygon handedness"
                                   : nullptr;
    // The text is tested first: an unknown mode returns before the scene is opened, so no segment
    // is left open.
    if (!text || !open_scene())
        return;
    TC_Set_Heuristics(text);
    TC_Close_Segment();
}

HandednessMode HBaseView::GetPolygonHandednessMode()
{
    if (!open_scene())
        return 2;
    char text[kText] = {};
    TC_Show_Net_Heuristics(text);
    TC_Close_Segment();
    if (contains(text, "polygon handedness=left"))
        return 0;
    if (contains(text, "polygon handedness=right"))
        return 1;
    // Reached when neither side is named in the net heuristics; a view without a scene gives the
    // same 2.
    return 2;
}

namespace {

/* One attribute setter on the open segment. */
template <typename Set> void on_segment(TC_Key key, Set set)
{
    // Both -1 and 0 stand for "no segment", and the setter is then not run at all. A setter must
    // close whatever it opens, since the close below takes the innermost open segment.
    if (key == -1 || key == 0)
        return;
    TC_Open_Segment_By_Key(key);
    set();
    TC_Close_Segment();
}

/* The net value of one option of a segment. */
template <typename Show> void net_value(TC_Key key, char *out, Show show)
{
    // Emptied before the key is checked, so callers can read the buffer even when nothing was
    // asked: contains() then gives false and atoi gives 0.
    out[0] = '\0';
    if (key == -1 || key == 0)
        return;
    TC_Open_Segment_By_Key(key);
    show();
    TC_Close_Segment();
}

} // namespace

void HBaseView::SetBackplaneCulling(bool on)
{
    on_segment(m_scene_key, [on] { TC_Set_Heuristics(on ? "backplane cull = on" : "backplane cull = off"); });
}

bool HBaseView::GetBackplaneCulling()
{
    char text[kText];
    net_value(m_scene_key, text, [&] { TC_Show_One_Net_Heuristic("backplane cull", text); });
    return contains(text, "on");
}

void HBaseView::SetOcclusionCullingMode(bool on)
{
    // Turning this off selects view frustum culling; it does not write "culling = off".
    on_segment(m_scene_key, [on] { TC_Set_Heuristics(on ? "culling = on" : "culling = view frustum"); });
}

void HBaseView::SetLodMode(bool on)
{
    on_segment(m_scene_key, [on] { TC_Set_Rendering_Options(on ? "lod, lodo=(preprocess)" : "no lod"); });
}

bool HBaseView::GetLodMode()
{
    char text[kText];
    net_value(m_scene_key, text, [&] { TC_Show_One_Net_Rendering_Option("lod", text); });
    return contains(text, "on");
}

void HBaseView::SetLodThreshold(int threshold)
{
    char text[64];
    format_c(text, sizeof text, "lodo =(threshold = %d)", threshold);
    on_segment(m_scene_key, [&] { TC_Set_Rendering_Options(text); });
}

int HBaseView::GetLodThreshold()
{
    char text[kText];
    // The threshold is an item of the level-of-detail options.
    net_value(m_scene_key, text, [&] { TC_Show_One_Net_Rendering_Option("lodo = threshold", text); });
    // atoi stops at the first character that is no digit and gives 0 for an empty text, so a
    // missing scene cannot be told from a threshold of 0.
    return std::atoi(text);
}

void HBaseView::SetDisplayListMode(bool on)
{
    on_segment(m_view_key, [on] { TC_Set_Rendering_Options(on ? "display lists" : "no display lists"); });
}

bool HBaseView::GetDisplayListMode()
{
    char text[kText];
    net_value(m_view_key, text, [&] { TC_Show_One_Net_Rendering_Option("display lists", text); });
    return contains(text, "on");
}

void HBaseView::SetColorInterpolation(bool on)
{
    on_segment(m_scene_key, [on] {
        TC_Set_Rendering_Options(on ? "color interpolation = (faces = on, edges = off)" : "no color interpolation");
    });
    // The two colour interpolation setters call Update themselves; the neighbouring attribute
    // setters leave that to their caller.
    Update();
}

void HBaseView::SetColorIndexInterpolation(bool on, bool isolines)
{
    // `isolines` matters only while `on` is true: (false, true) still gives "no color index
    // interpolation".
    char const *text = !on       ? "no color index interpolation"
                       : isolines ? "color index interpolation = isolines"
                                  : "color index interpolation = (faces = on, edges = off)";
    on_segment(m_scene_key, [text] { TC_Set_Rendering_Options(text); });
    Update();
}

void HBaseView::SetFontSize(char const *size, bool)
{
    if (!size)
        return;
    // The caller's text is passed on verbatim, so it must already be a size the font option
    // accepts, including any unit.
    std::string const text = std::string("size = ") + size;
    on_segment(m_scene_key, [&] { TC_Set_Text_Font(text.c_str()); });
}

void HBaseView::SetVisibilitySelectionMode(bool on)
{
    on_segment(m_view_key, [on] { TC_Set_Heuristics(on ? "visual selection = on" : "visual selection = off"); });
}

bool HBaseView::GetVisibilitySelectionMode()
{
    char text[kText];
    net_value(m_view_key, text, [&] { TC_Show_One_Net_Heuristic("visual selection", text); });
    return contains(text, "on");
}

void HBaseView::SetDefaultSelectionProximity(float proximity)
{
    // The field is set even when there is no view segment to receive the option.
    m_default_selection_proximity = proximity;
    char text[64];
    format_c(text, sizeof text, "selection proximity = %f", static_cast<double>(proximity));
    on_segment(m_view_key, [&] { TC_Set_Driver_Options(text); });
}

void HBaseView::SetShadowRenderingMode(HShadowRenderingMode mode)
{
    char const *text = mode == 0   ? "shadow preference = software"
                       : mode == 1 ? "shadow preference = hardware"
                       : mode == 2 ? "shadow preference = software opengl"
                                   : nullptr;
    if (text)
        on_segment(m_view_key, [text] { TC_Set_Driver_Options(text); });
}

HShadowRenderingMode HBaseView::GetShadowRenderingMode()
{
    char text[kText];
    net_value(m_view_key, text, [&] { TC_Show_One_Driver_Options("shadow preference", text); });
    // Compared whole, because "software" is also the start of "software opengl"; a substring test
    // would report mode 2 as 0. Anything else, an empty answer included, gives 2.
    if (std::strcmp(text, "software") == 0)
        return 0;
    if (std::strcmp(text, "hardware") == 0)
        return 1;
    return 2;
}

void HBaseView::SetCPGeomVisibility(bool edges, bool faces)
{
    m_cut_edges_visible = edges;
    m_cut_faces_visible = faces;
    on_segment(m_scene_key, [&] {
        TC_Set_Visibility(edges ? "cut geometry = (edges=on)" : "cut geometry = (edges=off)");
        TC_Set_Visibility(faces ? "cut geometry = (faces=on)" : "cut geometry = (faces=off)");
    });
    if (faces) {
        // Culling comes back only if it was suspended by this method or SetCuttingPlanesExist;
        // culling that was already off stays off.
        if (m_backplane_culling_suspended) {
            m_backplane_culling_suspended = false;
            SetBackplaneCulling(true);
        }
    } else if (GetCuttingPlanesExist(nullptr) && GetBackplaneCulling()) {
        // Hiding the cut faces while cutting planes exist suspends backplane culling. A second
        // call with faces false finds culling already off and skips this branch, so the flag
        // survives until the restore.
        m_backplane_culling_suspended = true;
        SetBackplaneCulling(false);
    }
}

void HBaseView::SetCuttingPlanesExist(bool exist)
{
    m_cutting_planes_exist = exist;
    if (exist) {
        // The same suspension reached from the other side: here the planes arrive while the cut
        // faces are already hidden. Removing the planes restores culling if the flag is set.
        if (!m_cut_faces_visible && GetBackplaneCulling()) {
            m_backplane_culling_suspended = true;
            SetBackplaneCulling(false);
        }
    } else if (m_backplane_culling_suspended) {
        m_backplane_culling_suspended = false;
        SetBackplaneCulling(true);
    }
}

bool HBaseView::GetCuttingPlanesExist(char const *subsegment)
{
    // The answer comes from the segment's geometry, not from m_cutting_planes_exist.
    if (m_cutting_planes_key == -1)
        return false;
    TC_Open_Segment_By_Key(m_cutting_planes_key);
    if (subsegment)
        TC_Open_Segment(subsegment);
    // "..." extends the search to the segments below, and "first match" is enough because only
    // existence matters.
    bool const found = TC_QShow_Existence("...", "first match, geometry") > 0;
    if (subsegment)
        TC_Close_Segment();
    TC_Close_Segment();
    return found;
}

void HBaseView::SetWindowColor(HPoint colour, bool)
{
    // Both fields take the one colour, so the two-colour getter returns it twice.
    m_window_color_top = colour;
    m_window_color_bottom = colour;
    char text[256];
    format_c(text, sizeof text, "windows=(r=%f g=%f b=%f)", colour.x, colour.y, colour.z);
    on_segment(m_view_key, [&] {
        TC_Set_Color(text);
        TC_Set_Window_Pattern("solid");
        // Removes the callback SetWindowColorRange may have installed, which would otherwise go on
        // drawing the background.
        TC_UnSet_One_Callback("draw window");
    });
}

void HBaseView::SetWindowColor(HPoint top, HPoint bottom, bool)
{
    m_window_color_top = top;
    m_window_color_bottom = bottom;
    char text[256];
    format_c(text, sizeof text, "windows=(r=%f g=%f b=%f), window contrast = (r=%f g=%f b=%f)", top.x, top.y, top.z,
             bottom.x, bottom.y, bottom.z);
    on_segment(m_view_key, [&] {
        TC_Set_Color(text);
        TC_Set_Window_Pattern("Down");
        TC_UnSet_One_Callback("draw window");
    });
}

void HBaseView::SetWindowColorRange(HPoint top, HPoint bottom, int range, bool)
{
    // Only the top colour is written to the segment; the bottom colour and the range are kept in
    // the fields.
    m_window_color_range = range;
    m_window_color_top = top;
    m_window_color_bottom = bottom;
    char text[256];
    format_c(text, sizeof text, "windows=(r=%f g=%f b=%f)", top.x, top.y, top.z);
    bool const differ = !HUtility::PointsEqual(&top, &bottom);
    on_segment(m_view_key, [&] {
        TC_Set_Color(text);
        TC_Set_Window_Pattern("solid");
        if (differ)
            TC_Set_Callback("draw window = HImUtility_draw_gradiated_window_background");
    });
}

void HBaseView::GetWindowColor(HPoint &top)
{
    // The getters read the fields and not the segment, so they answer without a view segment too.
    top = m_window_color_top;
}

void HBaseView::GetWindowColor(HPoint &top, HPoint &bottom)
{
    top = m_window_color_top;
    bottom = m_window_color_bottom;
}

void HBaseView::GetWindowColor(HPoint &top, HPoint &bottom, int &range)
{
    top = m_window_color_top;
    bottom = m_window_color_bottom;
    range = m_window_color_range;
}
