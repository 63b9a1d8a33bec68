/*
 * HUtilityScaleIndependent.cpp - scale-independent segments: geometry that
 * keeps a constant apparent size on screen whatever the camera and the
 * modelling transforms above it do.
 *
 * The tree is S / "contents" / "geom"; the position of the geometry is the
 * user option "gpos" of "geom" (three numbers in the "C" numeric locale).
 * The draw callback "HUtility_scale_segment" on "contents" recomputes the
 * modelling matrix of "geom" from the current camera before drawing it; the
 * view that draws is found from the rendition's user index 1987081330
 * through the table of live views, so a stale id draws nothing.
 */
#include <cmath>
#include <cstring>

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HImManager.h"
#include "graphics/modelview/HUtility.h"
#include "graphics/modelview/c_locale_text.h"
#include "graphics/modelview/im_records.h"
#include "tolvar.h"

namespace {

/* 1 after creation, 0 once the callback has drawn the geometry. */
constexpr int32_t kGeomFreshIndex = 1937076336;
/* Set to non-zero above a segment: draw at the geometry's own size. */
constexpr int32_t kWorldSizeIndex = 1751413618;
constexpr int kKeyPathRoom = 4096;

char const kMaskTransform[] = "mask transform = (camera = scale, perspective, model = scale)";

/* Reads "gpos" of the open segment into xyz; missing values stay. */
void read_gpos(float xyz[3])
{
    HUserOptions options;
    if (!options.ShowOneUserOption("gpos") || !options.m_data)
        return;
    modelview_text::scan_c(options.m_data, "%f %f %f", &xyz[0], &xyz[1], &xyz[2]);
}

} // namespace

TC_Key HUtility::CreateScaleIndependentSegment(const char *segment, bool mask_transform)
{
    TC_Key const key = TC_KOpen_Segment(segment);
    TC_Open_Segment("contents");
    TC_Open_Segment("geom");
    TC_Set_User_Index(kGeomFreshIndex, 1);
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    TC_Set_Modelling_Matrix(identity);
    TC_Close_Segment();
    if (mask_transform)
        TC_Set_Rendering_Options(kMaskTransform);
    TC_Close_Segment();
    TC_Close_Segment();
    return key;
}

TC_Key HUtility::GetScaleIndependentGeomSegmentKey(TC_Key segment)
{
    TC_Open_Segment_By_Key(segment);
    TC_Open_Segment("contents");
    TC_Key const key = TC_KOpen_Segment("geom");
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
    return key;
}

void HUtility::SetScaleIndependentGeomPosition(TC_Key segment, float x, float y, float z)
{
    TC_Open_Segment_By_Key(segment);
    float translation[16];
    TC_Compute_Translation_Matrix(x, y, z, translation);
    TC_Set_Modelling_Matrix(translation);
    TC_Open_Segment("contents");
    TC_KOpen_Segment("geom");
    char text[256];
    modelview_text::format_c(text, sizeof text, "gpos = %f %f %f", x, y, z);
    TC_Set_User_Options(text);
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
}

void HUtility::GetScaleIndependentGeomPosition(TC_Key segment, float &x, float &y, float &z)
{
    TC_Open_Segment_By_Key(segment);
    TC_Open_Segment("contents");
    TC_Open_Segment("geom");
    float xyz[3] = {x, y, z};
    read_gpos(xyz);
    x = xyz[0];
    y = xyz[1];
    z = xyz[2];
    TC_Close_Segment();
    TC_Close_Segment();
    TC_Close_Segment();
}

void HUtility::RegisterCallbacks()
{
    HDB::GetHImManager()->RegisterOneCallback("HUtility_scale_segment",
                                              reinterpret_cast<TC_Callback_Routine>(&HUtility::scale_segment));
}

void HUtility::scale_segment(tt_net_rendition *rendition, tt_segment_info *segment)
{
    // The view comes from the table of live views; an id of a view that is
    // gone finds none.
    HBaseView *view = HBaseView::FindView(modelview_im::user_index(rendition, HBASEVIEW_USER_INDEX));
    intptr_t const world_size = modelview_im::user_index(rendition, kWorldSizeIndex);
    TC_Key const key = modelview_im::drawn_segment_key(rendition);
    if (key == -1)
        return;

    TC_Open_Segment_By_Key(key);
    TC_Open_Segment("geom");
    TC_Set_User_Index(kGeomFreshIndex, 0);
    TC_Close_Segment();
    TC_Close_Segment();
    if (!view)
        return;

    TC_Open_Segment_By_Key(key);
    float net[16];
    TC_Show_Net_Modelling_Matrix(net);
    float const sx = static_cast<float>(TC_Compute_Vector_Length(&net[0]));
    float const sy = static_cast<float>(TC_Compute_Vector_Length(&net[4]));
    float const sz = static_cast<float>(TC_Compute_Vector_Length(&net[8]));

    TC_Open_Segment("geom");
    float position[3] = {0, 0, 0};
    read_gpos(position);
    float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, position[0], position[1], position[2], 1};

    TC_Key path[kKeyPathRoom];
    int const length = CalculateKeyPath(key, view, path, kKeyPathRoom);
    float depth = 0.0f;
    if (length > 0) {
        float converted[3] = {0, 0, 0};
        if (TC_Compute_Coordinates_By_Path(length, path, "object", position, "viewpoint", converted) != 0)
            depth = converted[2];
    }

    float factor = 1.0f;
    if (view->GetSceneKey() != -1) {
        TC_Open_Segment_By_Key(view->GetSceneKey());
        char projection[64] = {};
        float eye[3] = {}, target[3] = {};
        TC_Show_Net_Camera_Projection(projection);
        TC_Show_Net_Camera_Position(&eye[0], &eye[1], &eye[2]);
        TC_Show_Net_Camera_Target(&target[0], &target[1], &target[2]);
        float const distance = std::sqrt((eye[0] - target[0]) * (eye[0] - target[0]) +
                                         (eye[1] - target[1]) * (eye[1] - target[1]) +
                                         (eye[2] - target[2]) * (eye[2] - target[2]));
        if (world_size == 0) {
            float width = 0, height = 0;
            TC_Show_Net_Camera_Field(&width, &height);
            if (projection[0] == 'p' || projection[0] == 'P')
                factor = distance != 0.0f && width != 0.0f ? depth / ((distance / width) * 0.4f) : 0.0f;
            else
                factor = width * 2.5f;
        }
        TC_Close_Segment();
    }
    float scale[16];
    TC_Compute_Scale_Matrix(sx != 0.0f ? factor / sx : factor, sy != 0.0f ? factor / sy : factor,
                            sz != 0.0f ? factor / sz : factor, scale);
    float product[16];
    TC_Compute_Matrix_Product(scale, translation, product);
    TC_Set_Modelling_Matrix(product);
    TC_Close_Segment();
    TC_Close_Segment();
    modelview_im::call(rendition, TC_IM_DRAW_SEGMENT_TREE, segment);
}
