/*
 * HBaseViewAxis.cpp - the axis triad of a view: three arrows (and in mode
 * 2 quarter-disc planes between them) in the scene's "axis" segment, drawn
 * in a square subwindow in the lower left corner of the view's window. The
 * triad keeps its own orthographic camera, turned at each update to look
 * from the scene camera's direction, so it turns with the scene but keeps
 * its size. A left click in the square is taken by the triad.
 *
 * Axis modes other than 1 and 2 are stored but show nothing, and the
 * triad then takes no clicks.
 */
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HEventInfo.h"
#include "graphics/modelview/HUtility.h"
#include "graphics/modelview/selection_support.h"

namespace {

bool shows_triad(AxisMode mode)
{
    return mode == 1 || mode == 2;
}

bool hardware_z_buffer_type(char const *type)
{
    if (!type)
        return false;
    for (char const *name : {"opengl", "direct3d", "xgl", "sbx"})
        if (std::strcmp(type, name) == 0)
            return true;
    return false;
}

/* One circular wedge through three points, scaled uniformly, then moved. */
void insert_wedge(float const (&points)[9], double scale, double tx, double ty, double tz)
{
    TC_Insert_Circular_Wedge(&points[0], &points[3], &points[6]);
    TC_Scale_Object(scale, scale, scale);
    TC_Translate_Object(tx, ty, tz);
}

/* One arrow subsegment: coloured faces locked, the labelled arrow along
 * +y, then turned into place. */
void insert_axis_arrow(char const *label, char const *colour, double rx, double ry, double rz)
{
    TC_Open_Segment(label);
    TC_Set_Rendering_Options("attribute lock = (color=faces)");
    HUtility::InsertArrow(0.5f, 0.1f, 0.05f, 0.1f, label, nullptr, nullptr, 10, 0.0f, true);
    TC_Set_Color(colour);
    if (rx != 0 || ry != 0 || rz != 0)
        TC_Rotate_Object(rx, ry, rz);
    TC_Close_Segment();
}

/* The quarter disc of one plane, in an unnamed subsegment of the open
 * plane segment. */
void insert_axis_plane(float const (&points)[9], double tx, double ty, double tz, bool transparent)
{
    TC_Open_Segment("");
    TC_Set_Visibility("lights = off");
    TC_Set_Rendering_Options("attribute lock = (visibility)");
    insert_wedge(points, 0.4, tx, ty, tz);
    TC_Set_Color("geometry = (diffuse = grey)");
    if (transparent)
        TC_Set_Color("geometry = (transmission = grey)");
    TC_Close_Segment();
}

/* Converts `point` between two coordinate systems of the open segment;
 * false when the core cannot. */
bool convert(char const *from, HPoint const &point, char const *to, float (&out)[3])
{
    float const in[3] = {point.x, point.y, point.z};
    out[0] = out[1] = out[2] = 0.0f;
    return TC_Compute_Coordinates(".", from, in, to, out) != 0;
}

bool within_window(float const (&p)[3])
{
    return p[0] >= -1.0f && p[0] <= 1.0f && p[1] >= -1.0f && p[1] <= 1.0f;
}

} // namespace

void HBaseView::SetAxisMode(AxisMode mode)
{
    if (m_axis_triad_key == -1) {
        m_axis_mode = mode;
        return;
    }
    TC_Open_Segment_By_Key(m_axis_triad_key);
    TC_Flush_Contents(".", "everything");
    m_axis_light_key = -1;  // flushed with the rest
    TC_Set_Window_Frame("off");
    if (shows_triad(mode)) {
        TC_Set_Window(0.1, 1, 0.1, 1);
        TC_Set_Rendering_Options(hardware_z_buffer_type(m_driver_type) ? "hsra = hardware z-buffer, technology = standard"
                                                                         : "hsra = szb, technology = sfb");
        TC_Set_Rendering_Options("no lod, no simple shadow");
        TC_Set_Heuristics("exclude bounding");
        m_axis_light_key = TC_KInsert_Distant_Light(0, 0, -1);
        TC_Set_Visibility("markers=off,lines=off, edges=off,faces=on,lights=on");
        TC_Set_Rendering_Options("attribute lock=(visibility), no display lists");
        TC_Set_Heuristics("no polygon handedness");
        TC_Set_Window_Pattern("clear");
        TC_Set_Selectability("everything=off");
        TC_Set_Camera_Projection("orthographic");
        TC_Set_Heuristics("hidden surfaces");
        TC_Set_Handedness(GetHandedness() == 1 ? "right" : "left");
        TC_Set_Text_Font("name=stroked");

        bool const transparent = m_axis_planes_transparent;
        if (mode == 2) {
            static float const iso[3][9] = {{1, 0, 0.05f, 0.7f, 0.7f, 0.05f, 0, 1, 0.05f},
                                            {1, 0.05f, 0, 0.7f, 0.05f, 0.7f, 0, 0.05f, 1},
                                            {0.05f, 1, 0, 0.05f, 0.7f, 0.7f, 0.05f, 0, 1}};
            static double const iso_moves[3][3] = {{0.05, 0.05, 0}, {0.05, 0, 0.05}, {0, 0.05, 0.05}};
            TC_Open_Segment("ISOPLANE");
            TC_Set_Visibility("lights = off");
            TC_Set_Rendering_Options("attribute lock = (visibility)");
            TC_Set_Color("geometry = (diffuse = black)");
            if (transparent)
                TC_Set_Color("geometry = (transmission = grey)");
            for (int i = 0; i < 3; ++i) {
                TC_Open_Segment("");
                insert_wedge(iso[i], 0.2, iso_moves[i][0], iso_moves[i][1], iso_moves[i][2]);
                TC_Close_Segment();
            }
            TC_Close_Segment();
        }

        static float const xy[9] = {1, 0, 0, 0.7f, 0.7f, 0, 0, 1, 0};
        static float const xz[9] = {1, 0, 0, 0.7f, 0, 0.7f, 0, 0, 1};
        static float const yz[9] = {0, 1, 0, 0, 0.7f, 0.7f, 0, 0, 1};

        TC_Open_Segment("XYPLANE");
        insert_axis_arrow("Z", "geometry = red", 90, 0, 0);
        if (mode == 2)
            insert_axis_plane(xy, 0.05, 0.05, 0, transparent);
        TC_Close_Segment();

        TC_Open_Segment("XZPLANE");
        insert_axis_arrow("Y", "geometry = green", 0, 0, 0);
        if (mode == 2)
            insert_axis_plane(xz, 0.05, 0, 0.05, transparent);
        TC_Close_Segment();

        TC_Open_Segment("YZPLANE");
        insert_axis_arrow("X", "geometry = blue", 0, 0, -90);
        if (mode == 2)
            insert_axis_plane(yz, 0, 0.05, 0.05, transparent);
        TC_Close_Segment();

        // The mode is in force before the square is placed: placing it
        // does nothing while the stored mode shows no triad.
        m_axis_mode = mode;
        AdjustAxisWindow(-1, nullptr);
    }
    TC_Close_Segment();
    m_axis_mode = mode;
}

void HBaseView::AdjustAxisWindow(int size, HIntRectangle *window)
{
    if (!shows_triad(m_axis_mode) || m_axis_triad_key == -1)
        return;
    if (size > 0)
        m_axis_window_size = size;
    if (!open_view_segment())
        return;
    int width = 0, height = 0;
    if (window) {
        width = window->right - window->left;
        height = std::abs(window->top - window->bottom);
    } else {
        char text[256] = {};
        TC_Show_Device_Info(".", "pixels", text);
        text[sizeof text - 1] = '\0';
        if (!ReadPixelSize(text, width, height)) {
            TC_Close_Segment();
            return;
        }
    }
    if (width <= 0 || height <= 0) {
        TC_Close_Segment();  // no window to place the square in
        return;
    }
    double const s = m_axis_window_size;
    // A window narrower than the square gets the triad across all of it.
    double const right = std::fmin(2.0 * s / width - 1.0, 1.0);
    double const top = std::fmin(2.0 * s / height - 1.0, 1.0);
    TC_Open_Segment_By_Key(m_axis_triad_key);
    TC_Set_Window(-1, right, -1, top);
    TC_Set_Window_Pattern("clear");
    TC_Close_Segment();
    TC_Close_Segment();
}

bool HBaseView::ReadPixelSize(char const *text, int &width, int &height)
{
    // Blanks around the comma are skipped by the format's own blank and by
    // the conversion of the second number.
    int w = 0, h = 0;
    if (!text || std::sscanf(text, "%d ,%d", &w, &h) < 2)
        return false;
    width = w;
    height = h;
    return true;
}

void HBaseView::RotateOnUpdate(char const *subsegment)
{
    if (!subsegment || !open_scene())
        return;
    HPoint target, up, position;
    TC_Show_Net_Camera_Target(&target.x, &target.y, &target.z);
    TC_Show_Net_Camera_Up_Vector(&up.x, &up.y, &up.z);
    TC_Show_Net_Camera_Position(&position.x, &position.y, &position.z);
    double const dx = position.x - target.x, dy = position.y - target.y, dz = position.z - target.z;
    double const length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (length == 0 || TC_QShow_Existence(subsegment, "self") == 0) {
        TC_Close_Segment();
        return;  // no direction to look from, or nothing to turn
    }
    HPoint const v(float(5 * dx / length), float(5 * dy / length), float(5 * dz / length));
    TC_Open_Segment(subsegment);
    HPoint q, u;
    TC_Show_Net_Camera_Position(&q.x, &q.y, &q.z);
    TC_Show_Net_Camera_Up_Vector(&u.x, &u.y, &u.z);
    float const moved = std::fabs(q.x - v.x) + std::fabs(q.y - v.y) + std::fabs(q.z - v.z);
    float const turned = std::fabs(u.x - up.x) + std::fabs(u.y - up.y) + std::fabs(u.z - up.z);
    if (moved > 0.01f || turned > 0.01f) {
        TC_Set_Camera_Target(0, 0, 0);
        TC_Set_Camera_Position(v.x, v.y, v.z);
        TC_Set_Camera_Up_Vector(up.x, up.y, up.z);
        if (std::strstr(subsegment, "axis") && m_axis_light_key != -1)
            TC_Move_Distant_Light(m_axis_light_key, v.x, v.y, v.z);
    }
    TC_Close_Segment();
    TC_Close_Segment();
}

int HBaseView::OnLButtonDown(HEventInfo &event)
{
    if (!shows_triad(m_axis_mode) || m_axis_triad_key == -1)
        return HLISTENER_PASS;
    float local[3];
    TC_Open_Segment_By_Key(m_axis_triad_key);
    bool const converted = convert("outer window", event.GetMouseWindowPos(), "local window", local);
    TC_Close_Segment();
    if (!converted || !within_window(local))
        return HLISTENER_PASS;
    m_axis_click_started = true;
    return HLISTENER_CONSUMED;
}

int HBaseView::OnMouseMove(HEventInfo &event)
{
    if (!shows_triad(m_axis_mode) || m_axis_triad_key == -1)
        return HLISTENER_PASS;
    if (!(event.GetFlags() & MVO_LBUTTON) || !m_axis_click_started)
        return HLISTENER_PASS;
    if (!m_debug_zbuffer)
        return HLISTENER_CONSUMED;
    float local[3], pixels[3] = {};
    TC_Open_Segment_By_Key(m_axis_triad_key);
    bool converted = convert("outer window", event.GetMouseWindowPos(), "local window", local);
    TC_Close_Segment();
    if (converted && open_scene()) {
        converted = convert("local window", HPoint(local[0], local[1], local[2]), "local pixels", pixels);
        TC_Close_Segment();
    }
    if (converted)
        event.SetPoint(event.GetType(), int(std::lround(pixels[0])), int(std::lround(pixels[1])), event.GetFlags());
    m_axis_dragged = true;
    return HLISTENER_CONSUMED;
}

int HBaseView::OnLButtonUp(HEventInfo &event)
{
    bool const clicked = m_axis_click_started && !m_axis_dragged;
    m_axis_click_started = m_axis_dragged = false;
    if (!shows_triad(m_axis_mode) || m_axis_triad_key == -1 || !clicked)
        return HLISTENER_PASS;

    // Only what lies exactly under the cursor counts.
    if (open_view_segment()) {
        TC_Set_Driver_Options("selection proximity = 0.001");
        TC_Close_Segment();
    }
    ViewMode chosen = 0;
    TC_Open_Segment_By_Key(m_axis_triad_key);
    TC_Set_Rendering_Options("attribute lock=(selectability)");
    float local[3];
    HPoint const window = event.GetMouseWindowPos();
    if (convert("outer window", window, "local window", local) && within_window(local)) {
        TC_Set_Heuristics("no related selection limit");
        TC_Set_Selectability("geometry = on");
        bool const visual = GetVisibilitySelectionMode();
        SetVisibilitySelectionMode(false);
        // Below the triad's own segment, which has a window of its own,
        // the point is given in that window.
        int32_t const hits = TC_Compute_Selection(m_driver_path, ".", "v", local[0], local[1]);
        TC_Set_Heuristics("related selection limit = 5");
        TC_Set_Selectability("everything = off");
        // Every hit is read, best first: the first plane hit names its
        // view, and a hit on the iso wedges wins over any plane.
        for (bool more = hits > 0; more; more = TC_Find_Related_Selection() != 0) {
            std::string pathname = selection_support::show_text([](char *b) { TC_Show_Selection_Pathname(b); });
            for (char &c : pathname)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (pathname.find("isoplane") != std::string::npos) {
                chosen = 8;
                break;
            }
            if (chosen == 0) {
                if (pathname.find("xyplane") != std::string::npos)
                    chosen = 2;
                else if (pathname.find("xzplane") != std::string::npos)
                    chosen = 5;
                else if (pathname.find("yzplane") != std::string::npos)
                    chosen = 6;
            }
        }
        SetVisibilitySelectionMode(visual);
    }
    if (chosen != 0) {
        SetViewMode(chosen, true);
        Update();
    }
    TC_Close_Segment();
    SetDefaultSelectionProximity(GetDefaultSelectionProximity());
    return HLISTENER_CONSUMED;
}
