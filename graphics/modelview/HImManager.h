/*
 * HImManager.h - the model/view layer's front end to the core's callback
 * points: it defines the layer's draw callbacks by name once, and sets,
 * unsets and shows callbacks by name for the other classes. One instance
 * per process (HDB::GetHImManager, made on first use).
 *
 * HImUtility holds the layer's own draw callbacks: a segment tree clipped
 * to a rectangle, device polylines drawn in front of everything, a window
 * background graded from its top to its bottom colour, and a "draw 3d
 * geometry" routine that draws nothing. Callbacks run on the drawing thread
 * inside an update and reach the drawing state through the core's
 * intermediate-mode interface.
 */
#pragma once

#include <cstdint>

#include "platform/base/export.h"
#include "tolvar.h"

struct tt_segment_info;

class TOLVAR_EXPORT HImManager {
public:
    HImManager() = default;
    virtual ~HImManager() = default;
    HImManager(HImManager const &) = delete;
    HImManager &operator=(HImManager const &) = delete;

    /* Defines every callback name of the layer (the box drawings, the clip
     * rectangle under two names, the in-front polyline, the gradient
     * background, the geometry suppression and the scale-independent
     * segments). */
    virtual void RegisterCallbacks();
    /* Defines `name` for `callback` in the core. */
    virtual void RegisterOneCallback(char const *name, TC_Callback_Routine callback);
    /* Binds the defined `name` to `point` on the open segment (an undefined
     * name changes nothing). */
    virtual void SetCallback(char const *point, char const *name);
    /* The same on the segment of `key` (opened and closed again). */
    virtual void SetCallback(TC_Key key, char const *point, char const *name);
    /* Removes the binding of `point` from the open segment. */
    virtual void UnSetCallback(char const *point);
    virtual void UnSetCallback(TC_Key key, char const *point);
    /* The callback name bound to `point` on the open segment into `name`;
     * the empty text when the segment binds nothing there. */
    virtual void ShowCallback(char const *point, char *name);
};

class TOLVAR_EXPORT HImUtility {
public:
    /* "draw segment tree": draws the segment clipped to the pixel rectangle
     * of its user options "left", "bottom", "right" and "top" (object
     * coordinates; a missing one reads 0). A clip-rectangle segment below
     * another is drawn without a second clip. */
    static void set_clip_rectangle(tt_net_rendition *rendition, tt_segment_info *segment);
    /* "draw dc polyline": the polyline in front of the scene, its weight
     * scaled to the display. */
    static void draw_dc_polyline_infront(tt_net_rendition *rendition, int32_t count, float *points);
    /* "draw window": the window's background graded from its colour at the
     * top row to its contrast colour at the bottom row. */
    static void draw_gradiated_window_background(tt_net_rendition *rendition, int32_t const *extent);
    /* "draw 3d geometry": draws nothing. */
    static void suppress_3d_geometry(tt_net_rendition *rendition, void *geometry);
};
