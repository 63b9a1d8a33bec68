/*
 * HEventInfo.h - one input event of a view: its kind, the mouse position
 * in four coordinate systems, key, timer and wheel data and the modifier
 * bits.
 *
 * A position set in one system is converted to the three others through
 * the view's scene segment, and the window position is clamped to -1 .. 1.
 * The event kinds are the viewer library's; they are stored unchanged.
 */
#pragma once

#include <cstdint>

#include "graphics/modelview/HPoint.h"
#include "tolvar.h"

class HBaseView;

typedef int HEventType;

/* Modifier keys and mouse buttons of an event. */
enum HEventFlag : uint32_t {
    MVO_CONTROL = 0x2,
    MVO_SHIFT = 0x4,
    MVO_ALT = 0x8,
    MVO_LBUTTON = 0x10,
    MVO_MBUTTON = 0x20,
    MVO_RBUTTON = 0x40,
    MVO_RIGHT_CONTROL = 0x80,
    MVO_RIGHT_SHIFT = 0x100,
    MVO_RIGHT_ALT = 0x200,
    MVO_LEFT_CONTROL = 0x400,
    MVO_LEFT_SHIFT = 0x800,
    MVO_LEFT_ALT = 0x1000,
};

class TOLVAR_EXPORT HEventInfo {
public:
    /* An event of `view` with every position at the origin, time 0, type
     * 0, flags 0 and timer id 0; wheel delta, character and repeat count
     * are 0 until their setters run. */
    explicit HEventInfo(HBaseView *view);

    /* The position setters store type and flags, take the time from
     * HUtility::GetTime(), store the position given and convert it through
     * the view's scene segment to the other systems, then clamp the window
     * position to -1 .. 1. SetPoint takes the pixel position (x, y, 0) and
     * puts the window position's z to 0. */
    void SetPoint(HEventType type, int x, int y, unsigned int flags);
    void SetPixelPos(HEventType type, HPoint const &pixel, unsigned int flags);
    void SetWorldPos(HEventType type, HPoint const &world, unsigned int flags);
    void SetViewpointPos(HEventType type, HPoint const &viewpoint, unsigned int flags);
    /* Type, flags, character and repeat count; positions and time stay. */
    void SetKey(HEventType type, unsigned int character, unsigned int repeat_count, unsigned int flags);
    /* Type and timer id; positions and time stay. */
    void SetTimer(HEventType type, unsigned int timer_id);
    void SetMouseWheelDelta(int delta) { m_wheel_delta = delta; }
    void SetType(HEventType type) { m_type = type; }

    HPoint &GetMousePixelPos() { return m_pixel; }
    HPoint &GetMouseWindowPos() { return m_window; }
    HPoint &GetMouseWorldPos() { return m_world; }
    HPoint &GetMouseViewpointPos() { return m_viewpoint; }
    unsigned int GetChar() const { return m_character; }
    unsigned int GetCharRepCount() const { return m_repeat_count; }
    unsigned int GetTimerId() const { return m_timer_id; }
    unsigned int GetFlags() const { return m_flags; }
    HEventType GetType() const { return m_type; }
    HBaseView *GetView() const { return m_view; }
    int GetMouseWheelDelta() const { return m_wheel_delta; }
    float GetTime() const { return m_time; }

    /* Each answers its bit of the flags (0 when clear). */
    unsigned int Control() const { return m_flags & MVO_CONTROL; }
    unsigned int Shift() const { return m_flags & MVO_SHIFT; }
    unsigned int Alt() const { return m_flags & MVO_ALT; }
    unsigned int LButton() const { return m_flags & MVO_LBUTTON; }
    unsigned int MButton() const { return m_flags & MVO_MBUTTON; }
    unsigned int RButton() const { return m_flags & MVO_RBUTTON; }
    unsigned int RightControl() const { return m_flags & MVO_RIGHT_CONTROL; }
    unsigned int RightShift() const { return m_flags & MVO_RIGHT_SHIFT; }
    unsigned int RightAlt() const { return m_flags & MVO_RIGHT_ALT; }
    unsigned int LeftControl() const { return m_flags & MVO_LEFT_CONTROL; }
    unsigned int LeftShift() const { return m_flags & MVO_LEFT_SHIFT; }
    unsigned int LeftAlt() const { return m_flags & MVO_LEFT_ALT; }

private:
    /* Stores type, flags and time, converts `from`'s position (in system
     * `system`) to the other three and clamps the window position. */
    void convert(HEventType type, unsigned int flags, HPoint *from, const char *system, bool flat_window);

    int m_wheel_delta = 0;
    HPoint m_pixel;
    HPoint m_window;
    HPoint m_world;
    HPoint m_viewpoint;
    unsigned int m_character = 0;
    unsigned int m_repeat_count = 0;
    unsigned int m_timer_id = 0;
    float m_time = 0.0f;
    unsigned int m_flags = 0;
    HEventType m_type = 0;
    HBaseView *m_view = nullptr;
};
