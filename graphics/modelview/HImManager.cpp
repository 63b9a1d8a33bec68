/*
 * HImManager.cpp - the callback registry of the model/view layer and the
 * layer's own immediate-mode draw callbacks (HImUtility).
 *
 * Callbacks run on the drawing thread inside an update; they reach the
 * drawing state through the core's intermediate-mode interface and its
 * draw-time access routines, and find the view that draws through the
 * table of live views (user index 1987081330 of the view segment), never
 * through an address.
 */
#include "graphics/modelview/HImManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HConstFRSimpType.h"
#include "graphics/modelview/HUtility.h"
#include "graphics/modelview/c_locale_text.h"
#include "graphics/modelview/im_records.h"

namespace {

/* Set while a clip-rectangle callback draws its segment, so that a
 * clip-rectangle segment below it is drawn without a second clip. One flag
 * for the process: drawing runs on the GUI thread. */
bool clip_in_progress = false;

/* Hidden-surface codes of the z-buffered kinds. */
bool z_buffered(int32_t code)
{
    return code == 2 || code == 8 || code == 16 || code == 64;
}

/* Depth of drawings meant to lie in front of (or, for backgrounds, apart
 * from) the scene under a z-buffer. */
constexpr float kSpecialDepth = -100000.0f;

/* A user option of the open segment read as a number; 0 when missing. */
float option_number(char const *name)
{
    HUserOptions options;
    float value = 0.0f;
    if (options.ShowOneUserOption(name) && options.m_data)
        modelview_text::scan_c(options.m_data, "%f", &value);
    return value;
}

/* p times m (row vectors, translation in elements 12 to 14), divided by
 * the homogeneous coordinate. */
void transform_point(float const m[16], float const p[3], float out[3])
{
    float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
    if (w == 0.0f)
        w = 1.0f;
    for (int j = 0; j < 3; ++j)
        out[j] = (p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j]) / w;
}

/* The view the rendition draws for, through the table of live views. */
HBaseView *drawing_view(tt_net_rendition *rendition)
{
    return HBaseView::FindView(modelview_im::user_index(rendition, HBASEVIEW_USER_INDEX));
}

/* Largest background drawn by the gradient callback, in pixels a side. */
constexpr int32_t kLargestBackgroundSide = 16384;

uint8_t channel(float value)
{
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

} // namespace

/* ---- the registry ---- */

void HImManager::RegisterCallbacks()
{
    HFrSolidBBox::RegisterCallbacks();
    RegisterOneCallback("HFrWireframeBBox_draw_wireframe_bbx",
                        reinterpret_cast<TC_Callback_Routine>(&HFrSolidBBox::draw_solid_bbx_tree));
    RegisterOneCallback("HImUtility_set_clip_rectangle",
                        reinterpret_cast<TC_Callback_Routine>(&HImUtility::set_clip_rectangle));
    RegisterOneCallback("HImUtility_draw_dc_polyline_infront",
                        reinterpret_cast<TC_Callback_Routine>(&HImUtility::draw_dc_polyline_infront));
    RegisterOneCallback("SetClipRectangle", reinterpret_cast<TC_Callback_Routine>(&HImUtility::set_clip_rectangle));
    // Named by the frame-rate simplifications and the view's window colours.
    RegisterOneCallback("HImUtility_draw_gradiated_window_background",
                        reinterpret_cast<TC_Callback_Routine>(&HImUtility::draw_gradiated_window_background));
    RegisterOneCallback("HImUtility_suppress_3d_geometry",
                        reinterpret_cast<TC_Callback_Routine>(&HImUtility::suppress_3d_geometry));
    HUtility::RegisterCallbacks();
}

void HImManager::RegisterOneCallback(char const *name, TC_Callback_Routine callback)
{
    if (name && callback)
        TC_Define_Callback_Name(name, callback);
}

void HImManager::SetCallback(char const *point, char const *name)
{
    if (!point || !name)
        return;
    std::string const text = std::string(point) + " = " + name;
    TC_Set_Callback(text.c_str());
}

void HImManager::SetCallback(TC_Key key, char const *point, char const *name)
{
    TC_Open_Segment_By_Key(key);
    SetCallback(point, name);
    TC_Close_Segment();
}

void HImManager::UnSetCallback(char const *point)
{
    if (point)
        TC_UnSet_One_Callback(point);
}

void HImManager::UnSetCallback(TC_Key key, char const *point)
{
    TC_Open_Segment_By_Key(key);
    UnSetCallback(point);
    TC_Close_Segment();
}

void HImManager::ShowCallback(char const *point, char *name)
{
    if (!name)
        return;
    name[0] = '\0';
    if (!point || TC_Show_Existence("callbacks") == 0)
        return;
    // Every binding named once: far below this size.
    std::vector<char> all(65536, '\0');
    TC_Show_Callback(all.data());
    if (std::strstr(all.data(), point))
        TC_Show_One_Callback(point, name);
}

/* ---- the layer's draw callbacks ---- */

void HImUtility::set_clip_rectangle(tt_net_rendition *rendition, tt_segment_info *segment)
{
    if (clip_in_progress) {
        modelview_im::call(rendition, TC_IM_DRAW_SEGMENT_TREE, segment);
        return;
    }
    auto *copy = reinterpret_cast<tt_net_rendition *>(modelview_im::call(rendition, TC_IM_CLONE));
    if (!copy)
        return;
    float corners[2][3] = {};
    TC_Key const key = modelview_im::drawn_segment_key(rendition);
    if (key != -1) {
        TC_Open_Segment_By_Key(key);
        corners[0][0] = option_number("left");
        corners[0][1] = option_number("bottom");
        corners[1][0] = option_number("right");
        corners[1][1] = option_number("top");
        TC_Close_Segment();
    }
    // The corners go back to world space by the inverse modelling matrix,
    // then to pixels by the complete object-to-device matrix (the inverse
    // of the interface's device inverse).
    auto const *modelling_inverse = reinterpret_cast<float const *>(modelview_im::call(copy, TC_IM_MODELLING_INVERSE));
    auto const *device_inverse = reinterpret_cast<float const *>(modelview_im::call(copy, TC_IM_DEVICE_INVERSE));
    float pixels[2][3] = {};
    if (modelling_inverse && device_inverse) {
        float complete[16];
        TC_Compute_Matrix_Inverse(device_inverse, complete);
        for (int i = 0; i < 2; ++i) {
            float world[3];
            transform_point(modelling_inverse, corners[i], world);
            transform_point(complete, world, pixels[i]);
        }
    }
    int32_t const rectangle[4] = {
        static_cast<int32_t>(std::min(pixels[0][0], pixels[1][0])),
        static_cast<int32_t>(std::max(pixels[0][0], pixels[1][0])),
        static_cast<int32_t>(std::min(pixels[0][1], pixels[1][1])),
        static_cast<int32_t>(std::max(pixels[0][1], pixels[1][1])),
    };
    im_set_window_pixels(copy, rectangle);
    // Clip planes along the window's edges follow the new rectangle.
    modelview_im::call(copy, TC_IM_WINDOW_PLANES);

    clip_in_progress = true;
    modelview_im::call(copy, TC_IM_DRAW_SEGMENT_TREE, segment);
    clip_in_progress = false;
    modelview_im::call(copy, TC_IM_RELEASE);
}

void HImUtility::draw_dc_polyline_infront(tt_net_rendition *rendition, int32_t count, float *points)
{
    if (!points || count <= 0)
        return;
    float const depth = z_buffered(im_hidden_surface_code(rendition)) ? kSpecialDepth : 0.0f;
    std::vector<float> moved(points, points + static_cast<size_t>(count) * 3);
    for (int32_t i = 0; i < count; ++i)
        moved[static_cast<size_t>(i) * 3 + 2] = depth;

    auto *copy = reinterpret_cast<tt_net_rendition *>(modelview_im::call(rendition, TC_IM_CLONE));
    if (!copy)
        return;
    // The weight follows the display's resolution: a weight of 1 is a
    // fortieth of an inch.
    float const per_inch = im_display_pixels_per_inch(rendition);
    if (per_inch > 0.0f) {
        int32_t const weight = static_cast<int32_t>(per_inch * static_cast<float>(im_show_line_pixel_weight(rendition)) * 0.025f);
        im_set_line_pixel_weight(copy, std::max(weight, 1));
    }
    im_draw_dc_polyline(copy, count, moved.data());
    modelview_im::call(copy, TC_IM_RELEASE);
}

void HImUtility::draw_gradiated_window_background(tt_net_rendition *rendition, int32_t const *extent)
{
    HBaseView *view = drawing_view(rendition);
    if (!view || !extent)
        return;
    HPoint top, bottom;
    view->GetWindowColor(top, bottom);
    int32_t const left = extent[0], right = extent[1], low = extent[2], high = extent[3];
    int64_t const width = static_cast<int64_t>(right) - left + 1;
    int64_t const height = static_cast<int64_t>(high) - low + 1;
    if (width <= 0 || height <= 0 || width > kLargestBackgroundSide || height > kLargestBackgroundSide)
        return;
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 3));
    for (int64_t row = 0; row < height; ++row) {
        // Row 0 is the top of the window.
        float const t = height > 1 ? static_cast<float>(row) / static_cast<float>(height - 1) : 0.0f;
        uint8_t const rgb[3] = {channel(top.x + (bottom.x - top.x) * t), channel(top.y + (bottom.y - top.y) * t),
                                channel(top.z + (bottom.z - top.z) * t)};
        uint8_t *p = pixels.data() + static_cast<size_t>(row * width * 3);
        for (int64_t x = 0; x < width; ++x, p += 3)
            std::memcpy(p, rgb, 3);
    }
    modelview_im::image_description image{};
    image.position[0] = static_cast<float>(left);
    image.position[1] = static_cast<float>(high);
    image.position[2] = z_buffered(im_hidden_surface_code(rendition)) ? kSpecialDepth : 0.0f;
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.stride = 0;
    image.format = modelview_im::kImageFormatRgb;
    image.data = pixels.data();
    modelview_im::call(rendition, TC_IM_DRAW_IMAGE, &image);
}

void HImUtility::suppress_3d_geometry(tt_net_rendition *, void *)
{
    // The geometry of the segment is not drawn at all.
}
