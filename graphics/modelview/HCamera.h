/*
 * HCamera.h - a camera of the model/view layer as a plain value: position,
 * target, up vector, field and projection, as views read and set it.
 */
#pragma once

#include "graphics/modelview/HPoint.h"

/* Position, target and up vector, field width and height, and a projection
 * text of up to 127 characters and its terminating zero ("p" perspective,
 * "o" orthographic, "s" stretched, or the core's whole words). */
class TOLVAR_EXPORT HCamera {
public:
    HPoint position;
    HPoint target;
    HPoint up_vector;
    float field_width = 0.0f;
    float field_height = 0.0f;
    char projection[128] = {};

    /* Copies a projection text, cut to 127 characters; null is taken as "". */
    void SetProjection(const char *text);
};
