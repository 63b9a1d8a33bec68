/*
 * HConstFRSimpType.cpp - the simplification types of the constant-frame-rate
 * ladder (no simplification, LOD clamp, wireframe, bounding boxes) and the
 * two draw callbacks that draw segments as their bounding boxes.
 *
 * Set runs with the view's overwrite segment open; the callbacks run inside
 * an update and reach the drawing state through the core's
 * intermediate-mode interface.
 */
#include "graphics/modelview/HConstFRSimpType.h"

#include <cstdio>
#include <cstring>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HConstantFrameRate.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HImManager.h"
#include "graphics/modelview/im_records.h"
#include "tolvar.h"

namespace {

char const kLodTessellation[] = "tessellation=(cylinder=(24,12,6,4,2))";

/* The bounding cuboid of a segment, when it has one. */
bool segment_cuboid(TC_Key key, float a[3], float b[3])
{
    if (key == -1)
        return false;
    char info[256] = {};
    TC_Show_Bounding_Info_By_Key(key, info);
    if (info[0] == '\0')
        return false;
    return TC_Show_Bounding_Cuboid_By_Key(key, a, b) != 0;
}

/* Draws one temporary polyline or polygon record of `count` points
 * through the rendition's geometry action, and frees it. */
void draw_temporary(tt_net_rendition *rendition, int32_t code, float *points, int32_t count)
{
    intptr_t const item = modelview_im::call(rendition, code, points, count);
    if (!item)
        return;
    modelview_im::call(rendition, TC_IM_DRAW_ITEM, reinterpret_cast<void *>(item));
    modelview_im::call(rendition, TC_IM_FREE_TEMPORARY, reinterpret_cast<void *>(item));
}

} // namespace

void HConstFRSimpType::Update(HConstantFrameRate *controller, int)
{
    if (controller && controller->GetView())
        controller->GetView()->InternalUpdate();
}

HConstFRSimpType **HConstFRSimpType::CreateList(int n)
{
    if (n <= 0)
        return nullptr;
    return new HConstFRSimpType *[n]();
}

void HConstFRSimpType::SetScreenDoor(HConstantFrameRate *controller)
{
    HBaseView *view = controller ? controller->GetView() : nullptr;
    char const *driver = view ? view->GetDriverType() : nullptr;
    if (driver && std::strcmp(driver, "direct3d") == 0)
        return;
    TC_Set_Rendering_Options("transparency = style=screen door");
}

void HFrNoSimp::Set(HConstantFrameRate *controller, int level)
{
    if (level == 1)
        SetScreenDoor(controller);
}

void HFrLodClamp::Set(HConstantFrameRate *controller, int level)
{
    char text[96];
    std::snprintf(text, sizeof text, "lod, lodo =(clamp=%d, fallback = coarsest)", level);
    TC_Set_Rendering_Options(text);
    SetScreenDoor(controller);
    TC_Set_Rendering_Options(kLodTessellation);
}

void HFrSolidBBox::Set(HConstantFrameRate *controller, int level)
{
    if (level == 0) {
        TC_Set_Rendering_Options("lod, lodo = (clamp = 7, fallback = bounding)");
    } else {
        HImManager *manager = HDB::GetHImManager();
        manager->SetCallback("draw segment tree", "HFrSolidBBox_draw_solid_bbx_tree");
        manager->SetCallback("draw 3d geometry", "HImUtility_suppress_3d_geometry");
        TC_Set_Visibility("lines = on, edges = off, faces = on, markers = off");
    }
    SetScreenDoor(controller);
}

void HFrWireframe::Set(HConstantFrameRate *controller, int level)
{
    TC_Set_Visibility("lines = off, edges = on, faces = off, markers = off");
    HImManager *manager = HDB::GetHImManager();
    manager->UnSetCallback("draw segment");
    manager->UnSetCallback("draw 3d geometry");
    TC_Set_Heuristics("no hidden surfaces");
    SetScreenDoor(controller);
    if (level == 1) {
        if (controller)
            controller->AdjustLodOptions();
    } else if (TC_Show_Existence("rendering options") != 0) {
        TC_UnSet_One_Rendering_Option("lod");
    }
}

void HFrSolidBBox::RegisterCallbacks()
{
    HImManager *manager = HDB::GetHImManager();
    manager->RegisterOneCallback("HFrSolidBBox_draw_solid_bbx", reinterpret_cast<TC_Callback_Routine>(&draw_solid_bbx));
    manager->RegisterOneCallback("HFrSolidBBox_draw_solid_bbx_tree",
                                 reinterpret_cast<TC_Callback_Routine>(&draw_solid_bbx_tree));
}

void HFrSolidBBox::draw_solid_bbx_tree(tt_net_rendition *rendition, tt_segment_info *segment)
{
    float a[3], b[3];
    if (segment_cuboid(modelview_im::drawn_segment_key(rendition), a, b)) {
        // One polyline along all twelve edges: each corner is written by
        // which coordinates come from b (x, y, z).
        static char const corners[16][4] = {"000", "100", "110", "010", "011", "111", "101", "001",
                                            "011", "010", "000", "001", "101", "100", "110", "111"};
        float points[16 * 3];
        for (int i = 0; i < 16; ++i)
            for (int axis = 0; axis < 3; ++axis)
                points[i * 3 + axis] = corners[i][axis] == '1' ? b[axis] : a[axis];
        draw_temporary(rendition, TC_IM_TEMPORARY_POLYLINE, points, 16);
    }
    modelview_im::call(rendition, TC_IM_DRAW_SEGMENT_TREE, segment);
}

void HFrSolidBBox::draw_solid_bbx(tt_net_rendition *rendition, tt_segment_info *segment)
{
    TC_Key const key = modelview_im::drawn_segment_key(rendition);
    // The segment's own contents decide, as the open segment's count gives
    // them (a count by the segment's key would count the segment itself).
    bool has_faces_to_box = false;
    if (key != -1) {
        TC_Open_Segment_By_Key(key);
        has_faces_to_box = TC_Show_Existence("shells, meshes, lines, polygons, cylinders, polycylinders, first match") != 0;
        TC_Close_Segment();
    }
    float a[3], b[3];
    if (has_faces_to_box && TC_Show_Bounding_Cuboid_By_Key(key, a, b) != 0) {
        float const faces[6][12] = {
            {a[0], a[1], a[2], b[0], a[1], a[2], b[0], b[1], a[2], a[0], b[1], a[2]},
            {a[0], a[1], b[2], b[0], a[1], b[2], b[0], b[1], b[2], a[0], b[1], b[2]},
            {a[0], a[1], a[2], a[0], a[1], b[2], a[0], b[1], b[2], a[0], b[1], a[2]},
            {b[0], a[1], a[2], b[0], a[1], b[2], b[0], b[1], b[2], b[0], b[1], a[2]},
            {a[0], a[1], a[2], a[0], a[1], b[2], b[0], a[1], b[2], b[0], a[1], a[2]},
            {a[0], b[1], a[2], a[0], b[1], b[2], b[0], b[1], b[2], b[0], b[1], a[2]},
        };
        for (auto const &face : faces) {
            float points[12];
            std::memcpy(points, face, sizeof points);
            draw_temporary(rendition, TC_IM_TEMPORARY_POLYGON, points, 4);
        }
    }
    modelview_im::call(rendition, TC_IM_DRAW_SEGMENT_TREE, segment);
}
