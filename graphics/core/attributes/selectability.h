/*
 * selectability.h - the selectability attribute (type 2): per kind of
 * item, under which selection actions the items of a segment and its
 * subtree can be picked ("^" over, "v" down, "O" over or down, "*" still),
 * and which kinds are selectable even when invisible ("!").
 *
 * The root starts with "everything=off, windows=v". The selection walk
 * folds the attribute into its net rendition by the event's action; the
 * hit list labels each hit's action with it.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_segment;

/* Kind bits (one mask per action); several kinds are sets of bits. */
#define TT_SELECT_KINDS(X)                         \
    X(SELECT_FACES, 0x1)                           \
    X(SELECT_EDGES, 0x3F0002)                      \
    X(SELECT_LINES, 0x4)                           \
    X(SELECT_MARKERS_ONLY, 0x8)                    \
    X(SELECT_VERTICES, 0x10)                       \
    X(SELECT_MARKERS, 0x18)                        \
    X(SELECT_IMAGES, 0x20)                         \
    X(SELECT_TEXT, 0x40)                           \
    X(SELECT_STRING_CURSORS, 0x80)                 \
    X(SELECT_WINDOWS, 0x100)                       \
    X(SELECT_LIGHTS, 0x1C00)                       \
    X(SELECT_POLYGONS, 0x3F0003)                   \
    X(SELECT_GEOMETRY, 0x3F1CFF)                   \
    X(SELECT_EVERYTHING, 0x3F1DFF)

#define TT_DEFINE_SELECT_KIND(name, value) constexpr uint32_t name = value;
TT_SELECT_KINDS(TT_DEFINE_SELECT_KIND)
#undef TT_DEFINE_SELECT_KIND

/* The attribute record: the kinds it specifies, the kinds selectable under
 * each action, the kinds selectable even when invisible, and the union of
 * the four action masks. */
struct tt_selectability {
    tt_object_header header;
    uint32_t specified;
    uint32_t over;       // "^"
    uint32_t down;       // "v"
    uint32_t either;     // "O"
    uint32_t still;      // "*"
    uint32_t invisible;  // "!"
    uint32_t any;        // the union of the four action masks
};

/* The masks a text sets (the record's fields without the header). */
struct tt_selectability_masks {
    uint32_t specified, over, down, either, still, invisible, any;
};

/* Parses a selectability text; false when it is refused (*masks is then
 * unspecified). A bare action value ("v", "^", "o!") applies to windows. */
bool parse_selectability(const char *text, tt_selectability_masks *masks);

/* Writes the text TC_Show_Selectability answers for the masks into
 * `out` (at least 256 characters, terminated). */
void format_selectability(const tt_selectability_masks &masks, char *out);

/* The builder: `data` is a tt_selectability_masks. No change when the old
 * record's six masks equal the parsed ones; otherwise kinds the text does
 * not specify keep the old record's settings. Gives the segment the
 * selectable-geometry and selectable-windows contains flags the parsed
 * union calls for. */
tt_object_header *build_selectability(tt_segment *segment, tt_object_header *old, const void *data);
