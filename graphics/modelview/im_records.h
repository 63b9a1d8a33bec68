/*
 * im_records.h - the argument and result records of the core's
 * intermediate-mode interface that the layer's draw callbacks hand over or
 * read, in the layout the interface documents, and small helpers over
 * im_interface_dispatch. Internal to the model/view layer.
 */
#pragma once

#include <cstdint>

#include "tolvar.h"

namespace modelview_im {

/* The key-path record of TC_IM_KEY_PATH: the keys of the display's current
 * segment path, innermost first. */
struct key_path {
    TC_Key *keys;
    int32_t count;
};

/* The image description of TC_IM_DRAW_IMAGE: the top-left pixel in device
 * coordinates, the size, the row stride in bytes (0: packed) and the
 * format (3: red, green, blue bytes). */
struct image_description {
    float position[3];
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t format;
    const uint8_t *data;
};

constexpr int32_t kImageFormatRgb = 3;

inline intptr_t call(tt_net_rendition *rendition, int32_t code, void *object = nullptr, int32_t count = 0,
                     intptr_t extra = 0)
{
    return im_interface_dispatch(rendition, code, object, count, extra, TC_IM_INTERFACE_VERSION);
}

/* The key of the segment being drawn (the innermost node of the display's
 * segment path, which a "draw segment tree" routine is called for); -1
 * when there is none. */
inline TC_Key drawn_segment_key(tt_net_rendition *rendition)
{
    auto *path = reinterpret_cast<key_path *>(call(rendition, TC_IM_KEY_PATH));
    if (!path)
        return -1;
    TC_Key const key = path->count > 0 && path->keys ? path->keys[0] : -1;
    call(rendition, TC_IM_FREE_KEY_PATH, path);
    return key;
}

/* The value the rendition carries under a user index (inherited from the
 * segments above), 0 when none. */
inline intptr_t user_index(tt_net_rendition *rendition, int32_t index)
{
    return call(rendition, TC_IM_USER_OPTION, nullptr, index);
}

} // namespace modelview_im
