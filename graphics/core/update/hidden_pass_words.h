/*
 * hidden_pass_words.h - the words the drawing passes of hidden surfaces
 * and transparency (draw/hidden_surface_passes.h) share with the update
 * traversal: the transparency styles and algorithms of the drawing-mode
 * part, the drawing stages a display's walk can be in, and the XOR
 * quick-moves method.
 */
#pragma once

#include <cstdint>

/* Values of the drawing-mode part's transparency style, and of its
 * transparency algorithm beyond the hidden-surface codes. */
#define TT_TRANSPARENCY_STYLES(X)                                          \
    X(TRANSPARENCY_STYLE_NONE, 0)          /* transparent materials draw opaque */ \
    X(TRANSPARENCY_STYLE_SCREEN_DOOR, 2)   /* a stipple lets what lies behind show */
#define TT_TRANSPARENCY_ALGORITHMS(X) \
    X(TRANSPARENCY_DEPTH_PEELING, 0x100)   /* layers peeled in depth by the device */

/* Drawing stages of a display (its hidden_line_state word): what the
 * current walk is for. */
#define TT_DRAWING_STAGES(X)                                                    \
    X(DRAWING_STAGE_NORMAL, 0)                                                   \
    X(DRAWING_STAGE_DEFERRED_WINDOWS, 1) /* 1 and up: the deferred-window run */ \
    X(DRAWING_STAGE_HIDDEN_FACES, 2)   /* the faces of a hidden-line picture are drawn */ \
    X(DRAWING_STAGE_TEXT_BOUNDING, 6)  /* text is measured; nothing reaches the device */

/* The quick-moves method that draws by XOR (the display's
 * quick_moves.method). */
constexpr int32_t QUICK_MOVES_METHOD_XOR = 1;

#define TT_HIDDEN_PASS_DEFINE(name, value) constexpr int32_t name = value;
TT_TRANSPARENCY_STYLES(TT_HIDDEN_PASS_DEFINE)
TT_TRANSPARENCY_ALGORITHMS(TT_HIDDEN_PASS_DEFINE)
TT_DRAWING_STAGES(TT_HIDDEN_PASS_DEFINE)
#undef TT_HIDDEN_PASS_DEFINE

namespace hidden_surface_pass_words_check {
#define TT_HIDDEN_PASS_VALUE(name, value) value,
constexpr int32_t styles[] = {TT_TRANSPARENCY_STYLES(TT_HIDDEN_PASS_VALUE)};
constexpr int32_t stages[] = {TT_DRAWING_STAGES(TT_HIDDEN_PASS_VALUE)};
#undef TT_HIDDEN_PASS_VALUE
static_assert(sizeof styles / sizeof styles[0] == 2, "transparency styles: update the passes");
static_assert(sizeof stages / sizeof stages[0] == 4, "drawing stages: update the passes");
} // namespace hidden_surface_pass_words_check
