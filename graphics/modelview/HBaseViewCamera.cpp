/*
 * HBaseViewCamera.cpp - the camera of a view's scene: fitting, standard
 * views, projection, zoom limit, wheel zoom and the default light.
 */
#include <cfloat>
#include <cmath>
#include <cstring>

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HEventInfo.h"
#include "graphics/modelview/HUtility.h"

namespace {

// Snapshot of the camera as seen from the open segment, inherited values included, so the caller
// must have the right segment open before read(). The fields start at zero and the projection as
// an empty text.
struct net_camera {
    float position[3] = {};
    float target[3] = {};
    float up[3] = {};
    float width = 0.0f;
    float height = 0.0f;
    char projection[256] = {};

    /* The camera in force on the open segment. */
    void read() { TC_Show_Net_Camera(position, target, up, &width, &height, projection); }
};

float length3(float const *v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

/* Whether a camera at `position` looking at `target` with the field
 * `width` x `height` (and the up vector and projection in force) is the
 * one in force but for float rounding: within a few units in the last
 * place of the largest of its numbers. */
bool same_camera(net_camera const &now, float const *position, float const *target, float width, float height)
{
    // The tolerance grows with the largest coordinate or field size, because float spacing does:
    // with a magnitude of 100 it is 100 * 16 * FLT_EPSILON, about 0.00019. The up vector and
    // projection are not compared, so a caller must be passing those through unchanged, as
    // FitWorld does.
    float magnitude = std::fmax(std::fabs(now.width), std::fabs(now.height));
    for (int i = 0; i < 3; ++i)
        magnitude = std::fmax(magnitude, std::fmax(std::fabs(now.position[i]), std::fabs(now.target[i])));
    // An all-zero or infinite camera gives no usable scale and counts as different, which makes
    // the caller write its camera.
    if (!(magnitude > 0.0f) || !std::isfinite(magnitude))
        return false;
    float const tolerance = magnitude * 16.0f * FLT_EPSILON;
    // The tests are phrased as "not within tolerance" so that a NaN, for which each comparison is
    // false, also counts as different.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(position[i] - now.position[i]) <= tolerance && std::fabs(target[i] - now.target[i]) <= tolerance))
            return false;
    return std::fabs(width - now.width) <= tolerance && std::fabs(height - now.height) <= tolerance;
}

} // namespace

// Either of min and max may be null when the caller wants one corner.
void HBaseView::SmartFilterCircumcuboid(char const *segment, char const *filter, HPoint *min, HPoint *max)
{
    float lo[3] = {}, hi[3] = {};
    if (!TC_Filter_Circumcuboid(segment, filter, lo, hi)) {
        // Nothing to bound: the extent is the one point in the middle of
        // what the core answers, so that a fit keeps the field.
        for (int i = 0; i < 3; ++i)
            lo[i] = hi[i] = (lo[i] + hi[i]) / 2;
    }
    if (min)
        min->Set(lo[0], lo[1], lo[2]);
    if (max)
        max->Set(hi[0], hi[1], hi[2]);
}

// Aims the scene camera at the middle of the scene's bounding box and backs it off along its
// present viewing direction, with a square field as wide as the box's diagonal. Without a scene,
// centre is left untouched.
void HBaseView::FitWorld(HPoint *centre)
{
    // A successful open_scene() leaves the scene segment open, so each later way out has to close
    // it once; after a failure there is nothing to close.
    if (!open_scene())
        return;
    // The navigation cube follows the camera and must not count.
    bool const has_cube = TC_QShow_Existence("navcube", "self") > 0;
    // The cube is parked in the include library while the box is measured and renamed back right
    // after. A return added between the two renames would leave the view without its cube.
    if (has_cube)
        TC_Rename_Segment("navcube", "/include library/navcube");
    HPoint min, max;
    SmartFilterCircumcuboid(".", "", &min, &max);
    if (has_cube)
        TC_Rename_Segment("/include library/navcube", "./navcube");
    float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
    for (int i = 0; i < 3; ++i)
        if (hi[i] < lo[i]) {
            float const t = lo[i];
            lo[i] = hi[i];
            hi[i] = t;
        }
    float const diagonal[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    float const d = length3(diagonal);
    float const c[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};

    // This is the net camera, which the scene may merely inherit. Hence the existence test further
    // down: a scene with no camera of its own gets one even when the numbers already match.
    net_camera camera;
    camera.read();
    float position[3] = {camera.position[0], camera.position[1], camera.position[2]};
    float width = camera.width, height = camera.height;
    // A box shrunk to one point has no size to fit, so position and field stay and the camera is
    // just aimed at the point.
    if (d != 0.0f) {
        float const view[3] = {camera.position[0] - camera.target[0], camera.position[1] - camera.target[1],
                               camera.position[2] - camera.target[2]};
        float v[3] = {0, 0, 1};
        TC_Compute_Normalized_Vector(view, v);
        // For a box from (0,0,0) to (3,4,0) the diagonal is 5 and the centre (1.5, 2, 0); seen
        // along v = (0,0,1) the camera goes to (1.5, 2, 12.5) with a field of 5 x 5.
        for (int i = 0; i < 3; ++i)
            position[i] = c[i] + v[i] * d * 2.5f;
        width = height = d;
    }
    // A fit of a view already fitted gives back the camera it has, but for
    // the rounding of the direction's normalisation: writing it again
    // would draw the whole scene for nothing.
    if (!same_camera(camera, position, c, width, height) || TC_Show_Existence("camera") <= 0)
        TC_Set_Camera(position, c, camera.up, camera.projection, width, height);
    TC_Close_Segment();
    if (centre)
        centre->Set(c[0], c[1], c[2]);
}

// Fits to what the scene covers on screen instead of to its box: the camera slides sideways until
// it faces the middle of the screen extent, then the field is set to the extent's size. Direction
// and projection stay as they are.
void HBaseView::FitWorldExact(HPoint *centre)
{
    if (m_scene_key == -1)
        return;
    float left = 0, right = 0, bottom = 0, top = 0;
    TC_Compute_Screen_Extent_By_Key(m_scene_key, &left, &right, &bottom, &top);
    TC_Open_Segment_By_Key(m_scene_key);
    float const a[3] = {left, top, 0}, b[3] = {right, bottom, 0};
    float const m[3] = {(left + right) / 2, (top + bottom) / 2, 0};
    float mv[3] = {}, pv[3] = {}, av[3] = {}, bv[3] = {};
    TC_Compute_Coordinates(".", "local window", m, "viewpoint", mv);
    float position[3] = {};
    TC_Show_Net_Camera_Position(&position[0], &position[1], &position[2]);
    TC_Compute_Coordinates(".", "world", position, "viewpoint", pv);
    // The shift is the extent's middle minus the camera, both in viewpoint coordinates: a camera
    // at (0,0) and a middle at (2,-1) give a dolly of (2,-1).
    TC_Dolly_Camera(-(pv[0] - mv[0]), -(pv[1] - mv[1]), 0);
    // The corners are converted after the dolly, since window coordinates refer to the camera in
    // force at the time of the call.
    TC_Compute_Coordinates(".", "local window", a, "viewpoint", av);
    TC_Compute_Coordinates(".", "local window", b, "viewpoint", bv);
    TC_Set_Camera_Field(std::fabs(av[0] - bv[0]), std::fabs(av[1] - bv[1]));
    TC_Close_Segment();
    // Unlike FitWorld, this hands back viewpoint coordinates, measured before the dolly, with z
    // set to 0.
    if (centre)
        centre->Set(mv[0], mv[1], 0);
}

// Fits the scene, then places the camera on the side that the mode names, at the distance the fit
// chose. Without a scene the mode is just stored; mode 1 is stored too and leaves the camera
// alone.
void HBaseView::SetViewMode(ViewMode mode, bool toggle)
{
    if (m_scene_key == -1) {
        m_view_mode = mode;
        return;
    }
    // Taken before FitWorld moves the camera, so that a smooth transition starts from the view
    // that was on screen.
    HCamera old_camera;
    GetCamera(&old_camera);
    ViewMode const former = m_view_mode;
    m_view_mode = mode;
    if (mode == 1)
        return;

    FitWorld(nullptr);
    TC_Open_Segment_By_Key(m_scene_key);
    float t[3] = {}, p[3] = {};
    TC_Show_Net_Camera_Target(&t[0], &t[1], &t[2]);
    TC_Show_Net_Camera_Position(&p[0], &p[1], &p[2]);
    float const diff[3] = {p[0] - t[0], p[1] - t[1], p[2] - t[2]};
    float const d = length3(diff);

    // Asking again for the mode in force flips to the opposite side. Repeated clicks on the
    // triad's XYPLANE each pass mode 2: the first gives 2, the second finds 2 in force and gives
    // 3, the third finds 3 and gives 2 again. Mode 8 has no opposite and stays.
    if (toggle && mode == former) {
        switch (mode) {
        case 2: m_view_mode = 3; break;
        case 3: m_view_mode = 2; break;
        case 4: m_view_mode = 5; break;
        case 5: m_view_mode = 4; break;
        case 6: m_view_mode = 7; break;
        case 7: m_view_mode = 6; break;
        default: break;
        }
    }
    TC_Close_Segment();
    // Mirrors the six side views for a left-handed scene: with d = 10 and the target at the
    // origin, mode 2 puts the camera at z = 10 when right-handed and at z = -10 otherwise.
    float const h = GetHandedness() == 1 ? 1.0f : -1.0f;
    TC_Open_Segment_By_Key(m_scene_key);
    // 0.5774 is about 1/sqrt(3), so equal offsets on the three axes keep the camera at distance d:
    // for d = 10 each is 5.774, and their combined length is 10.
    float const iso = 0.5774f * d;
    bool placed = true;
    switch (m_view_mode) {
    case 2:
        TC_Set_Camera_Position(t[0], t[1], t[2] + h * d);
        TC_Set_Camera_Up_Vector(0, 1, 0);
        break;
    case 3:
        TC_Set_Camera_Position(t[0], t[1], t[2] - h * d);
        TC_Set_Camera_Up_Vector(0, 1, 0);
        break;
    case 4:
        TC_Set_Camera_Position(t[0], t[1] - h * d, t[2]);
        // Modes 4 and 5 look along y, so y cannot serve as the up vector here; z takes its place.
        TC_Set_Camera_Up_Vector(0, 0, 1);
        break;
    case 5:
        TC_Set_Camera_Position(t[0], t[1] + h * d, t[2]);
        TC_Set_Camera_Up_Vector(0, 0, 1);
        break;
    case 6:
        TC_Set_Camera_Position(t[0] + h * d, t[1], t[2]);
        TC_Set_Camera_Up_Vector(0, 1, 0);
        break;
    case 7:
        TC_Set_Camera_Position(t[0] - h * d, t[1], t[2]);
        TC_Set_Camera_Up_Vector(0, 1, 0);
        break;
    case 8:
        TC_Set_Camera_Position(t[0] + iso, t[1] + iso, t[2] + iso);
        TC_Set_Camera_Up_Vector(0, 1, 0);
        break;
    // Other modes keep the camera as FitWorld left it and get no transition, but observers are
    // still notified.
    default: placed = false; break;
    }
    if (placed && m_smooth_transition) {
        HCamera new_camera;
        // The end camera is read back from the scene, so it carries the field and projection from
        // the fit together with the position and up vector just set.
        net_camera now;
        now.read();
        new_camera.position.Set(now.position[0], now.position[1], now.position[2]);
        new_camera.target.Set(now.target[0], now.target[1], now.target[2]);
        new_camera.up_vector.Set(now.up[0], now.up[1], now.up[2]);
        new_camera.field_width = now.width;
        new_camera.field_height = now.height;
        new_camera.SetProjection(now.projection);
        HUtility::SmoothTransition(old_camera, new_camera, this);
    }
    CameraPositionChanged(true, m_smooth_transition);
    Update();
    TC_Close_Segment();
}

void HBaseView::SetCamera(HCamera camera)
{
    SetCamera(camera.position, camera.target, camera.up_vector, camera.field_width, camera.field_height,
              camera.projection);
}

// Replaces the whole scene camera in one call. A null projection is treated like an empty one.
void HBaseView::SetCamera(HPoint position, HPoint target, HPoint up, float width, float height,
                          char const *projection)
{
    if (!open_scene())
        return;
    float const p[3] = {position.x, position.y, position.z};
    float const t[3] = {target.x, target.y, target.z};
    float const u[3] = {up.x, up.y, up.z};
    if (!projection)
        projection = "";
    // The one-letter forms a camera value may carry name the whole words.
    char const *text = std::strcmp(projection, "o") == 0   ? "orthographic"
                       : std::strcmp(projection, "p") == 0 ? "perspective"
                       : std::strcmp(projection, "s") == 0 ? "stretched"
                                                           : projection;
    // An empty projection (mode "none") keeps the one in force: the core's
    // cameras always carry one and would refuse the whole camera.
    char kept[256] = {};
    bool const none = text[0] == '\0';
    if (none) {
        TC_Show_Net_Camera_Projection(kept);
        text = kept;
    }
    TC_Set_Camera(p, t, u, text, width, height);
    TC_Close_Segment();
    // Naming a projection ends the "none" state that SetProjMode may have set; an empty one leaves
    // that state as it was.
    if (!none)
        m_projection_none = false;
    Update();
}

void HBaseView::GetCamera(HCamera *camera)
{
    if (!camera || !open_scene())
        return;
    net_camera c;
    c.read();
    TC_Close_Segment();
    camera->position.Set(c.position[0], c.position[1], c.position[2]);
    camera->target.Set(c.target[0], c.target[1], c.target[2]);
    camera->up_vector.Set(c.up[0], c.up[1], c.up[2]);
    camera->field_width = c.width;
    camera->field_height = c.height;
    camera->SetProjection(c.projection);
}

// The pointers may be null, each skipping its value. Without a scene nothing is written, width and
// height included, so callers should initialise them. A non-null projection must have room for the
// whole text; 256 bytes, the size of the snapshot's buffer, suffice.
void HBaseView::GetCamera(HPoint *position, HPoint *target, HPoint *up, float &width, float &height,
                          char *projection)
{
    if (!open_scene())
        return;
    net_camera c;
    c.read();
    TC_Close_Segment();
    if (position)
        position->Set(c.position[0], c.position[1], c.position[2]);
    if (target)
        target->Set(c.target[0], c.target[1], c.target[2]);
    if (up)
        up->Set(c.up[0], c.up[1], c.up[2]);
    width = c.width;
    height = c.height;
    if (projection)
        std::strcpy(projection, c.projection);
}

// Both flags are ignored here; every camera change reported through this method reaches listeners
// as the same notification.
void HBaseView::CameraPositionChanged(bool, bool)
{
    Notify(2, nullptr);
}

void HBaseView::SetProjMode(ProjMode mode)
{
    // GetProjMode opens and closes the scene itself, so it is asked before open_scene(). In the
    // "none" state it answers 0, which lets a request for 1 to 3 through even if the core's camera
    // already has that projection.
    if (GetProjMode() == mode || !open_scene())
        return;
    if (mode >= 1 && mode <= 3) {
        m_projection_none = false;
        TC_Set_Camera_Projection(mode == 1 ? "perspective" : mode == 2 ? "orthographic" : "stretched");
    } else {
        // The empty projection: the core's camera keeps the one it has (it
        // refuses an empty text), and the view answers "none" until a
        // projection is set through it again.
        m_projection_none = true;
    }
    TC_Close_Segment();
    CameraPositionChanged(true, false);
}

// Answers 0 for the "none" state, for a view without a scene and for a projection text other than
// the three whole words.
ProjMode HBaseView::GetProjMode()
{
    if (m_projection_none || !open_scene())
        return 0;
    char projection[256] = {};
    TC_Show_Net_Camera_Projection(projection);
    TC_Close_Segment();
    if (std::strcmp(projection, "perspective") == 0)
        return 1;
    if (std::strcmp(projection, "orthographic") == 0)
        return 2;
    if (std::strcmp(projection, "stretched") == 0)
        return 3;
    return 0;
}

// Stores the field size below which OnMouseWheel stops zooming in: a model box of 300 x 400 x 0
// has a diagonal of 500 and so a limit of 1. Without a model the former limit stays.
void HBaseView::SetZoomLimit()
{
    TC_Key const model = GetModelKey();
    if (model == -1)
        return;
    float lo[3] = {}, hi[3] = {};
    TC_Open_Segment_By_Key(model);
    TC_Compute_Circumcuboid(".", lo, hi);
    TC_Close_Segment();
    float const diagonal[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    m_zoom_limit = length3(diagonal) * 0.002f;
}

int HBaseView::OnMouseWheel(HEventInfo &event)
{
    int const delta = event.GetMouseWheelDelta();
    if (delta == 0 || !open_scene())
        return HLISTENER_CONSUMED;
    // With shift the field alone is doubled or halved by the sign of delta; its size and the zoom
    // limit play no part.
    if (event.GetFlags() & MVO_SHIFT) {
        float w = 0, h = 0;
        TC_Show_Net_Camera_Field(&w, &h);
        float const f = delta > 0 ? 2.0f : 0.5f;
        TC_Set_Camera_Field(f * w, f * h);
    } else {
        net_camera c;
        c.read();
        // Zooming in (negative delta) is refused once both field sides are at or below the limit.
        // Zooming out is not limited.
        if (m_zoom_limit < c.width || m_zoom_limit < c.height || delta > 0) {
            TC_Set_Camera_Projection("perspective");
            m_projection_none = false;
            HPoint const &w = event.GetMouseWorldPos();
            float const world[3] = {w.x, w.y, w.z};
            // Position and target are both scaled about the world point under the mouse by 1 + s,
            // which keeps the viewing direction. A delta of 120 gives s = 1/3 and distances 4/3 as
            // long; -120 gives s = -1/3 and 2/3.
            float const s = 40.0f / static_cast<float>(delta);
            float p[3], t[3];
            for (int i = 0; i < 3; ++i) {
                p[i] = c.position[i] + (c.position[i] - world[i]) * s;
                t[i] = c.target[i] + (c.target[i] - world[i]) * s;
            }
            TC_Set_Camera_Position(p[0], p[1], p[2]);
            TC_Set_Camera_Target(t[0], t[1], t[2]);
            // The move is made in perspective; a camera whose projection began with 'o' is
            // switched back afterwards.
            if (c.projection[0] == 'o')
                TC_Set_Camera_Projection("orthographic");
        }
    }
    TC_Close_Segment();
    CameraPositionChanged(true, false);
    Update();
    return HLISTENER_CONSUMED;
}

// Switches the default light between moving with the camera and standing still in the scene. When
// it stops following, it is placed once from the present camera.
void HBaseView::SetLightFollowsCamera(bool follow)
{
    m_light_follows_camera = follow;
    if (follow) {
        if (m_lights_key == -1)
            return;
        TC_Open_Segment_By_Key(m_lights_key);
        // Every light in this segment goes, the former default light with it, so the stored key
        // must be replaced by the new light's.
        TC_Flush_Contents(".", "lights");
        m_default_light_key = TC_KInsert_Distant_Light(1, 0, -1.5);
        TC_Edit_Geometry_Options(m_default_light_key, "camera relative");
        TC_Close_Segment();
        return;
    }
    if (!open_scene())
        return;
    net_camera c;
    c.read();
    TC_Close_Segment();
    float const view[3] = {c.position[0] - c.target[0], c.position[1] - c.target[1], c.position[2] - c.target[2]};
    float v[3] = {}, u[3] = {}, x[3] = {};
    TC_Compute_Normalized_Vector(view, v);
    TC_Compute_Normalized_Vector(c.up, u);
    TC_Compute_Cross_Product(v, u, x);
    if (m_default_light_key != -1) {
        // The direction is 1.5 times the unit vector towards the camera plus its cross product
        // with the up vector: for v = (0,0,1) and u = (0,1,0) the product is (-1,0,0) and the
        // light gets (-1, 0, 1.5).
        TC_Move_Distant_Light(m_default_light_key, 1.5 * v[0] + x[0], 1.5 * v[1] + x[1], 1.5 * v[2] + x[2]);
        TC_Edit_Geometry_Options(m_default_light_key, "no camera relative");
    }
}
