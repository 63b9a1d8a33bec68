/*
 * clip_requests.h - the request bits of the clip-and-draw routines
 * (draw/clipped_drawing.h) and the tags of the plane nodes they make: the
 * words every caller of the clippers passes, the update traversal's
 * capture actions among them.
 */
#pragma once

#include <cstdint>

#include "runtime/word_checks.h"

/* Request bits, the last argument of the clip-and-draw routines. */
#define TT_CLIP_REQUESTS(X)                                                                           \
    X(CLIP_WINDOW, 0x1)             /* the window rectangle, unless window planes are in force */      \
    X(CLIP_REGION, 0x2)             /* the context's clip regions, when it has one */                  \
    X(CLIP_CUTTING_PLANES, 0x4)     /* the context's cutting planes, when some are pending */          \
    X(CLIP_ONE_COLOR, 0x10)         /* the colour array holds one value for the whole call */          \
    X(CLIP_COLOR_PER_VERTEX, 0x20)  /* one colour per vertex */                                        \
    X(CLIP_COLOR_PER_PRIMITIVE, 0x40) /* one colour per dot, line segment or triangle */

#define TT_CLIP_REQUEST_DEFINE(name, value) constexpr uint32_t name = value;
TT_CLIP_REQUESTS(TT_CLIP_REQUEST_DEFINE)
#undef TT_CLIP_REQUEST_DEFINE

namespace clip_request_words_check {
#define TT_CLIP_REQUEST_VALUE(name, value) value,
constexpr uint32_t requests[] = {TT_CLIP_REQUESTS(TT_CLIP_REQUEST_VALUE)};
#undef TT_CLIP_REQUEST_VALUE
static_assert(word_checks::single_distinct_bits(requests), "clip requests: one bit, one name");
} // namespace clip_request_words_check

/* Tags of the plane nodes the clippers make. */
constexpr int32_t CLIP_PLANE_WINDOW = -1;  // a window-rectangle plane
constexpr int32_t CLIP_PLANE_REGION = 0;   // a clip-region edge
