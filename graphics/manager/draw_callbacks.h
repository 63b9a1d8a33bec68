/*
 * draw_callbacks.h - the library's eight named draw callbacks (internal to
 * graphics/manager): six routines for the "draw text" point (boxes,
 * diameter symbols, underlines, pennants and spaced text), one for "draw
 * 3d polyline" (dashes from the library's own pattern table) and one for
 * "draw 3d polygon" (the polygon's outline drawn as that polyline), the
 * list the manager's NevrasInitCallbacks defines them from, and the reading
 * of the spaced-text marker, which needs no rendition.
 *
 * The routines run inside an update on the drawing thread. Each takes the
 * call lock of the drawing thread's manager around its work (on a thread
 * without a manager it draws without one) and reaches the display only
 * through the core's draw-time access (tolvar.h).
 */
#pragma once

#include <cstdint>

#include "tolvar.h"

struct tt_net_rendition;
struct tt_drawn_text;

namespace draw_callbacks {

void KRDrawPostIt(tt_net_rendition *rendition, const tt_drawn_text *text);
void KRDrawDiamSym(tt_net_rendition *rendition, const tt_drawn_text *text);
void KRUnderlineText(tt_net_rendition *rendition, const tt_drawn_text *text);
void KRDrawSpacedText(tt_net_rendition *rendition, const tt_drawn_text *text);
void KRDrawFontPolyline(tt_net_rendition *rendition, void *polyline);
void KRDrawFontPolygon(tt_net_rendition *rendition, void *polygon);
void KRDrawMarkupMeasure(tt_net_rendition *rendition, const tt_drawn_text *text);
void KRDrawTextFlag(tt_net_rendition *rendition, const tt_drawn_text *text);

/* A callback name and its routine. */
struct NamedCallback {
    const char *name;
    TC_Callback_Routine routine;
};
/* The eight, in the order they are defined. */
constexpr int kNamedCallbackCount = 8;
extern const NamedCallback kNamedCallbacks[kNamedCallbackCount];

/* Texts longer than this (in characters) are not searched for a marker
 * and are drawn as they are. */
constexpr int32_t kSpacedTextLimit = 4095;

/* What the spaced-text marker of a text says. The marker is
 * "<KRTS=" W ">" fff: the text is spread to the width W (model units),
 * fff / 1000 is the share of the width the characters themselves take. */
struct SpacedTextMarker {
    enum class Kind {
        None,      // no marker (or the text is too long to search): draw the text as it is
        Empty,     // a marker leaves no characters to draw: draw nothing
        Spaced,    // draw the last `drawn` characters spread to `width`
    };
    Kind kind = Kind::None;
    double width = 0.0;      // W
    double factor = 0.0;     // fff x 0.001
    int32_t drawn = 0;       // characters drawn: the last ones of the text
};

/* Reads the marker of `count` characters (the low byte of each is what is
 * searched; the search ends at the first zero byte, as it would in a
 * text). A null text or a count outside 1 .. kSpacedTextLimit gives Kind::None. */
SpacedTextMarker read_spaced_text_marker(const uint16_t *characters, int32_t count);

/* The dash pattern the line pattern `name` selects: its entry of the
 * pattern table, or -1 for a solid line. */
int32_t dash_pattern_entry(const char *name);

} // namespace draw_callbacks
