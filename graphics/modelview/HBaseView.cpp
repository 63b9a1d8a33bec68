/*
 * HBaseView.cpp - the view operations the static routines call (see
 * HBaseView.h).
 */
#include "graphics/modelview/HBaseView.h"

#include "graphics/modelview/HSharedKey.h"

HBaseView::HBaseView() = default;

HBaseView::~HBaseView()
{
    delete m_pSharedKey;
}

void HBaseView::Update()
{
    if (m_view_key == -1)
        return;
    TC_Update_Display();
}

void HBaseView::ForceUpdate()
{
    Update();
}

void HBaseView::CameraPositionChanged(bool, bool) {}

void HBaseView::SetCamera(HCamera camera)
{
    if (m_scene_key == -1)
        return;
    float position[3] = {camera.position.x, camera.position.y, camera.position.z};
    float target[3] = {camera.target.x, camera.target.y, camera.target.z};
    float up[3] = {camera.up_vector.x, camera.up_vector.y, camera.up_vector.z};
    char const *projection = camera.projection[0] == 'o'   ? "orthographic"
                             : camera.projection[0] == 'p' ? "perspective"
                             : camera.projection[0] == 's' ? "stretched"
                                                           : camera.projection;
    TC_Open_Segment_By_Key(m_scene_key);
    TC_Set_Camera(position, target, up, projection, camera.field_width, camera.field_height);
    TC_Close_Segment();
}

void HBaseView::GetCamera(HCamera *camera)
{
    if (!camera || m_scene_key == -1)
        return;
    float position[3] = {}, target[3] = {}, up[3] = {};
    char projection[256] = {};
    TC_Open_Segment_By_Key(m_scene_key);
    TC_Show_Net_Camera(position, target, up, &camera->field_width, &camera->field_height, projection);
    TC_Close_Segment();
    camera->position.Set(position[0], position[1], position[2]);
    camera->target.Set(target[0], target[1], target[2]);
    camera->up_vector.Set(up[0], up[1], up[2]);
    camera->SetProjection(projection);
}

void HBaseView::StartSharedKey()
{
    /* The former record and the maps the viewer gave it go first. */
    delete m_pSharedKey;
    m_pSharedKey = new HSharedKey();
}
