/*
 * im_interface.h - the intermediate-mode interface: the one entry through
 * which code running in the middle of drawing (routines bound to callback
 * points, the system's own draw-time code) clones, changes and releases
 * renditions, reads the matrices and colours of the drawing state, builds
 * temporary geometry for driver actions and continues the default drawing
 * of a segment.
 *
 * Every call names a function code (IM_ list below). Writable-part codes
 * assume that the caller owns the rendition (a clone from IM_CLONE): they
 * copy a shared part before handing it out, never the rendition record.
 *
 * Temporary geometry (markers, polylines, polygons, shells) carries a key
 * from the key table, which it gives back when freed; the other temporary
 * records are plain pool records. Runs on the drawing thread inside an
 * update; reference counts of database objects change under the world's
 * reference-count section.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_net_rendition;
struct tt_segment;
struct tt_text;
struct tt_display;

/* The interface version this library implements (15.02-1). */
constexpr int32_t IM_INTERFACE_VERSION = 1502001;

/* Function codes. */
#define TT_IM_CODES(X)                                                                     \
    X(IM_USER_OPTION, 1)            X(IM_VIEW_MATRIX, 2)             X(IM_PROJECTION_MATRIX, 3) \
    X(IM_SET_MODELLING_MATRIX, 4)   X(IM_MODELLING_INVERSE, 5)       X(IM_FRAME_BUFFER_DEPTH, 6) \
    X(IM_CLONE, 7)                  X(IM_TRANSFORM_PART, 8)          X(IM_LINE_PART, 9)          \
    X(IM_EDGE_PART, 10)             X(IM_FACE_PART, 11)              X(IM_MARKER_PART, 12)       \
    X(IM_NOTHING_13, 13)            X(IM_OPTIONS_PART, 14)           X(IM_COLOR_MAP, 15)         \
    X(IM_TEXT_PART, 16)             X(IM_EXTENT_PART, 17)            X(IM_RELEASE, 18)           \
    X(IM_DEVICE_COLOR, 19)          X(IM_CURSOR_POSITION, 20)        X(IM_TEXT_DEVICE_POSITION, 21) \
    X(IM_CURSOR_WIDTH, 22)          X(IM_ROTATION_FOLLOWS_PATH, 23)  X(IM_DRAW_SEGMENT_TREE, 24) \
    X(IM_DRAW_ITEM, 25)             X(IM_SELECT_SEGMENT_TREE, 26)    X(IM_SELECT_ITEM, 27)       \
    X(IM_RECORD_HIT, 28)            X(IM_RECORD_HIT_DETAILS, 29)     X(IM_TEMPORARY_MARKER, 30)  \
    X(IM_TEMPORARY_POLYLINE, 31)    X(IM_TEMPORARY_POLYGON, 32)      X(IM_NOTHING_33, 33)        \
    X(IM_NOTHING_34, 34)            X(IM_FREE_TEMPORARY, 35)         X(IM_COPY_TRISTRIP, 36)     \
    X(IM_RELEASE_TRISTRIP, 37)      X(IM_COPY_POLYEDGE, 38)          X(IM_FREE_POLYEDGE, 39)     \
    X(IM_COPY_VERTEX_RUN, 40)       X(IM_FREE_VERTEX_RUN, 41)        X(IM_SET_USER_OPTION, 42)   \
    X(IM_MARK_INTERESTING, 43)      X(IM_CLEAR_INTERESTING, 44)      X(IM_DRAW_IMAGE, 45)        \
    X(IM_INTERRUPT, 46)             X(IM_COPY_ARRAY, 47)             X(IM_RELEASE_ARRAY, 48)     \
    X(IM_TEMPORARY_SHELL, 49)       X(IM_FREE_OBJECT, 50)            X(IM_PREPARE_SHELL, 51)     \
    X(IM_WINDOW_PLANES, 52)         X(IM_LINE_STYLE_8, 53)           X(IM_RELEASE_LINE_STYLE, 54) \
    X(IM_CLIP_REGION, 55)           X(IM_RELEASE_CLIP_REGION, 56)    X(IM_VERTEX_PART, 57)       \
    X(IM_ADD_CUTTING_PLANE, 58)     X(IM_REMOVE_CUTTING_PLANES, 59)  X(IM_DEVICE_INVERSE, 60)    \
    X(IM_CAMERA_TO_DEVICE, 61)      X(IM_CAMERA_TO_DEVICE_INVERSE, 62) X(IM_LINE_STYLE_16, 63)   \
    X(IM_DEPTH_RANGE, 64)           X(IM_MARKER_GLYPH, 65)           X(IM_MARKER_GLYPH_2, 66)    \
    X(IM_LINE_PATTERN_CODE, 67)     X(IM_LINE_PATTERN_NAME, 68)      X(IM_KEY_PATH, 69)          \
    X(IM_FREE_KEY_PATH, 70)         X(IM_COPY_TEXT_RUN, 71)          X(IM_FREE_TEXT_RUN, 72)     \
    X(IM_COPY_WORDS, 73)            X(IM_FREE_WORDS, 74)             X(IM_EDGE_PATTERN, 75)      \
    X(IM_EDGE_PATTERN_2, 76)        X(IM_CUT_FACE_PART, 77)          X(IM_CUT_EDGE_PART, 78)     \
    X(IM_GEOMETRY_PART, 79)         X(IM_NEW_GLYPH_CACHE_ENTRY, 80)  X(IM_FREE_GLYPH_CACHE_ENTRY, 81) \
    X(IM_EFFECTS_PART, 82)
#define TT_IM_DEFINE_CODE(name, value) constexpr int32_t name = value;
TT_IM_CODES(TT_IM_DEFINE_CODE)
#undef TT_IM_DEFINE_CODE

/* Change word of temporary geometry records. */
constexpr uint32_t IM_TEMPORARY_CHANGES = 0x4199A;

/* Caps on what one call copies (elements and bytes), so that a wild count
 * never asks the pool for an unbounded block. */
constexpr int64_t IM_COPY_BYTE_LIMIT = int64_t{1} << 28;

/* What the segment walk hands a "draw segment tree" or "draw segment"
 * routine, and what IM_DRAW_SEGMENT_TREE takes back. */
struct tt_segment_info {
    tt_segment *segment;     // as the walk was given it: a segment or an instance record standing for one
    int32_t skip_callbacks;  // -1: the walk enters the segment without its segment callbacks
    tt_segment_info *link;   // the record below on the display's callback stack, or null
    tt_segment *resolved;    // the segment itself (an instance record resolved), or null
};

/* One node of the display's current segment path (innermost first). */
struct tt_segment_path {
    tt_segment_path *outer;
    tt_object_header *node;  // a segment, or an instance record standing for one
};

/* The key path of IM_KEY_PATH: the keys innermost first. */
struct tt_key_path {
    TC_Key *keys;   // count entries (capacity when not cut down)
    int32_t count;
    int32_t capacity;
};

/* A counted array (IM_COPY_ARRAY). */
struct tt_im_array {
    uint32_t reference_count;
    int32_t serial;       // from the display's counter
    int32_t tag;          // the version argument of the call
    int32_t sign;         // -1, or 0 when the count was given negative
    int32_t count;
    int32_t element_size;
    void *data;           // count * element_size bytes
};

/* Per character of a text run: a counted rendition and a counted object
 * (the font or the character's own attribute record). */
struct tt_text_run_entry {
    tt_net_rendition *rendition;
    tt_object_header *object;
};

/* The text-run record the default text drawing builds for a text item and
 * hands to the text callback points. */
struct tt_text_run {
    char16_t *characters;          // count codes, owned
    int32_t count;
    tt_text *text;                 // the text item
    float start[3];                // position of the first character
    float origin[3];               // the text origin
    float displacement[3];
    float path[3];                 // the path direction
    float cross[2];                // the cross direction
    float width_factor;
    float extra_spacing[3];
    float scale[3];
    float position[3];             // written by IM_CURSOR_POSITION, read and replaced by IM_TEXT_DEVICE_POSITION
    int32_t cursor;                // the cursor index
    float total_span;
    tt_text_run_entry *entries;    // count entries, or null
    tt_text_run_entry **per_character;  // count pointers into entries, or null
};

/* The image description of IM_DRAW_IMAGE. */
struct tt_im_image {
    float position[3];   // the top-left pixel in device coordinates
    int32_t width;
    int32_t height;
    int32_t stride;      // bytes per row; 0: width x bytes per pixel
    int32_t format;
    const uint8_t *data;
};

/* The interface. `rendition` is the net rendition handed to the caller,
 * `code` one of the codes above; `object`, `count` and `extra` as the code
 * takes them; `version` the interface version the caller was built for.
 * Answers a pointer, a small integer or 0 (null) as each code states; a
 * code outside the list answers 0 and changes nothing. On the first call
 * of a run with a version other than IM_INTERFACE_VERSION the version text
 * (im_version_text) goes to the error reporter as a warning. */
intptr_t im_interface_dispatch(tt_net_rendition *rendition, int32_t code, void *object, int32_t count,
                               intptr_t extra, int32_t version);

/* The text comparing a caller's interface version with the library's:
 * "Header version 14.01-5, Library file version 15.02-1". Writes at most
 * `size` bytes with a terminator. */
void im_version_text(int32_t version, char *out, int32_t size);
