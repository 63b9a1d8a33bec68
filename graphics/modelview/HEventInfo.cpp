/*
 * HEventInfo.cpp - input events of a view (see HEventInfo.h). The
 * conversions run with the view's scene segment open, so that "local
 * pixels" and "outer window" are those of the view's window.
 */
#include "graphics/modelview/HEventInfo.h"

#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HUtility.h"

// Records one input event for a view. Each position setter writes its own point and hands it to
// convert, which stamps the event, derives the other three points through the view's scene segment
// and clamps the window point. SetKey and SetTimer just store their values, so positions from an
// earlier setter remain readable.
HEventInfo::HEventInfo(HBaseView *view)
    : m_pixel(0, 0, 0), m_window(0, 0, 0), m_world(0, 0, 0), m_viewpoint(0, 0, 0), m_view(view)
{
}

void HEventInfo::convert(HEventType type, unsigned int flags, HPoint *from, const char *system, bool flat_window)
{
    m_type = type;
    m_flags = flags;
    m_time = HUtility::GetTime();
    struct Target {
        const char *system;
        HPoint *point;
    };
    Target const targets[] = {
        {"local pixels", &m_pixel},
        {"outer window", &m_window},
        {"world", &m_world},
        {"viewpoint", &m_viewpoint},
    };
    // Without a view, or with a scene key of -1, the other three points keep their earlier values;
    // the clamp below still runs.
    if (m_view && m_view->GetSceneKey() != -1) {
        TC_Open_Segment_By_Key(m_view->GetSceneKey());
        for (Target const &t : targets) {
            // The source point is skipped so that the position given stays exact instead of
            // passing through a conversion onto itself.
            if (t.point == from)
                continue;
            float out[3] = {t.point->x, t.point->y, t.point->z};
            // A result of 0 means no conversion, and the point keeps its old value.
            if (TC_Compute_Coordinates(".", system, &from->x, t.system, out) != 0)
                t.point->Set(out[0], out[1], out[2]);
        }
        TC_Close_Segment();
    }
    // Each conversion starts from `from`, so flattening the window point here leaves the world and
    // viewpoint positions unchanged.
    if (flat_window)
        m_window.z = 0.0f;
    HUtility::ClampPointToWindow(&m_window);
}

void HEventInfo::SetPoint(HEventType type, int x, int y, unsigned int flags)
{
    m_pixel.Set(static_cast<float>(x), static_cast<float>(y), 0.0f);
    convert(type, flags, &m_pixel, "local pixels", true);
}

void HEventInfo::SetPixelPos(HEventType type, HPoint const &pixel, unsigned int flags)
{
    m_pixel.Set(pixel);
    convert(type, flags, &m_pixel, "local pixels", false);
}

void HEventInfo::SetWorldPos(HEventType type, HPoint const &world, unsigned int flags)
{
    m_world.Set(world);
    convert(type, flags, &m_world, "world", false);
}

void HEventInfo::SetViewpointPos(HEventType type, HPoint const &viewpoint, unsigned int flags)
{
    m_viewpoint.Set(viewpoint);
    convert(type, flags, &m_viewpoint, "viewpoint", false);
}

void HEventInfo::SetKey(HEventType type, unsigned int character, unsigned int repeat_count, unsigned int flags)
{
    m_type = type;
    m_flags = flags;
    m_character = character;
    m_repeat_count = repeat_count;
}

void HEventInfo::SetTimer(HEventType type, unsigned int timer_id)
{
    m_type = type;
    m_timer_id = timer_id;
}
