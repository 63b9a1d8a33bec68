/*
 * device_colors.h - device colour words and the resolution of a
 * rendition's effective colours.
 *
 * Every colour kind of a net rendition is held twice in its part: the
 * saved word the colour attribute set and the effective word drivers draw
 * with (net_rendition.h names which field is which). The resolution brings
 * the effective words, and the diffuse colour of the materials that hang
 * on the parts, into line with three draw-time conditions: the dimmed pass
 * of fast hidden-line drawing, the return from such a pass, and forced
 * greyscale. It then recomputes the face part's drawing mode.
 *
 * A device colour word depends on the display's colour mode:
 *   1 direct colour: blue, green, red, alpha bytes from the low end;
 *   2 grey levels: a level 0 .. levels - 1;
 *   0 (and any other value) colour-mapped: an index of the display's
 *     colour table in the low 16 bits.
 *
 * Runs on the thread that updates the display. Every change goes through
 * the copy-on-write modifiers, so renditions shared with other segments
 * never see dimmed or grey colours; a rendition already resolved is
 * returned as it is, without a clone.
 */
#pragma once

#include <cstdint>

struct tt_display;
struct tt_net_rendition;

/* Colour kinds: bits of a colour item and of the colour locks (lock word
 * 1), in the order of the per-kind lock words 2 to 18. */
#define TT_COLOR_KINDS(X)                           \
    X(COLOR_KIND_FRONT, 0)                          \
    X(COLOR_KIND_BACK, 1)                           \
    X(COLOR_KIND_FACE_CONTRAST, 2)                  \
    X(COLOR_KIND_EDGE, 3)                           \
    X(COLOR_KIND_EDGE_CONTRAST, 4)                  \
    X(COLOR_KIND_LINE, 5)                           \
    X(COLOR_KIND_LINE_CONTRAST, 6)                  \
    X(COLOR_KIND_MARKER, 7)                         \
    X(COLOR_KIND_MARKER_CONTRAST, 8)                \
    X(COLOR_KIND_VERTEX, 9)                         \
    X(COLOR_KIND_VERTEX_CONTRAST, 10)               \
    X(COLOR_KIND_TEXT, 11)                          \
    X(COLOR_KIND_TEXT_CONTRAST, 12)                 \
    X(COLOR_KIND_WINDOW, 13)                        \
    X(COLOR_KIND_WINDOW_CONTRAST, 14)               \
    X(COLOR_KIND_CUT_EDGE, 15)                      \
    X(COLOR_KIND_CUT_FACE, 16)
#define TT_COLOR_KIND_INDEX(name, value) constexpr int name = value;
TT_COLOR_KINDS(TT_COLOR_KIND_INDEX)
#undef TT_COLOR_KIND_INDEX
#define TT_COLOR_KIND_COUNT(name, value) +1
constexpr int COLOR_KIND_COUNT = 0 TT_COLOR_KINDS(TT_COLOR_KIND_COUNT);
#undef TT_COLOR_KIND_COUNT
static_assert(COLOR_KIND_COUNT == 17, "colour kinds: 17 device colours, update the users");

/* Lock words of the 21-word lock record that colours read. */
constexpr int COLOR_LOCK_WORD_KINDS = 1;         // one bit per colour kind (and lighting, ambient)
constexpr int COLOR_LOCK_WORD_FIRST_KIND = 2;    // words 2 .. 18: the components locked per kind
constexpr uint32_t COLOR_LOCK_DIFFUSE = 0x1;     // bit 0 of a kind's word: the kind is locked
constexpr uint32_t COLOR_LOCK_TRANSMISSION = 0x8;

/* Device colour words. */
constexpr int32_t COLOR_MODE_MAPPED = 0;
constexpr int32_t COLOR_MODE_DIRECT = 1;
constexpr int32_t COLOR_MODE_GREY_LEVELS = 2;

/* The hidden-surface code of fast hidden-line drawing and the window
 * patterns whose background is the mean of window and contrast colours. */
constexpr int32_t WINDOW_PATTERN_MIXED_FIRST = 18;
constexpr int32_t WINDOW_PATTERN_MIXED_LAST = 25;

/* The grey of a colour, wherever the device colours take one. */
inline float color_grey(const float rgb[3])
{
    return 0.3125f * rgb[0] + 0.5f * rgb[1] + 0.1875f * rgb[2];
}

/* The device colour word of an RGB triple (fractions 0 .. 1) for the
 * display of `rendition`: direct colour packs channel x 255.99 truncated
 * (clamped to a byte) with alpha 255; a colour-mapped display searches its
 * colour table from the last entry down to device.first_color_index with
 * the tolerances 0.015, 0.1 and 0.3 in turn (every channel closer than the
 * tolerance), the first match's index ending the search, 0 when none
 * matches; grey levels give grey x (levels - 0.01) truncated. */
uint32_t find_device_color(const tt_net_rendition *rendition, const float rgb[3]);

/* The RGB fractions of a device colour word on `display`: direct colour
 * bytes / 255; grey levels level / (levels - 1) for all three; a colour
 * table entry (black when the display has no table or the index lies
 * outside it). */
void device_color_to_rgb(const tt_display *display, uint32_t word, float rgb[3]);

/* Whether colours of `rendition` are forced to grey: the rendering option
 * "force grayscale" in force, or the display's driver option. */
bool rendition_forces_grayscale(const tt_net_rendition *rendition);

/* The request of the intermediate-mode colour lookup: the three floats to
 * look up, and the word the answer is written into. */
struct tt_device_color_request {
    const float *rgb;
    uint32_t result;
};

/* find_device_color for a request: writes the result word and answers its
 * address. */
uint32_t *rendition_device_color(const tt_net_rendition *rendition, tt_device_color_request *request);

/* Brings the effective colours of `rendition` into line with the saved
 * ones, the dimmed hidden-line pass and forced greyscale, then recomputes
 * the face part's drawing mode. `locks` is a 21-word lock record (word 2 +
 * kind bit 0: the kind is locked), or null for the rendition's own locks.
 * Answers the rendition to use from then on: `rendition` itself when
 * nothing had to change, otherwise what the copy-on-write modifiers
 * answered (the caller drops its reference to the old one the usual way).
 */
tt_net_rendition *rendition_resolve_colors(tt_net_rendition *rendition, const uint32_t *locks);
