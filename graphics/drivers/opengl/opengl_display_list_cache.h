/*
 * opengl_display_list_cache.h - the OpenGL driver's per-display GL display
 * lists of strip, edge and marker sets.
 *
 * A set drawn on a display with lists allowed gets one node per display in
 * its cache chain (tt_tristrip / tt_polyedge / tt_polymarker
 * display_lists): a cache entry of the core (object type 79, head first)
 * with the display's identity, the serial and data flags the list was
 * compiled from. The node's handle is its resource, a kind-2 entry of the
 * display's cache list (tt_opengl_cache_entry) holding the GL list name or
 * OPENGL_NO_LIST, and the bytes charged against the world's "video memory
 * limit". The resource goes through opengl_free_display_list (the
 * free_display_list action): after a failed list-only request, when the
 * display stops, or when the core releases the node.
 *
 * A drawing action asks opengl_lists_allowed first, then runs
 * opengl_use_display_list, which finds or makes node and resource, charges
 * the estimate, compiles the list when the set changed (the action's own
 * drawing recorded through a callback, GL_COMPILE only) and answers the
 * list to replay, or that the set is drawn directly, or that a list-only
 * request found nothing to replay.
 */
#pragma once

#include <cstdint>

#include "database/geometry_words.h"
#include "opengl/opengl_data.h"
#include "opengl/opengl_textures.h"
#include "update/display_lists.h"

struct tt_net_rendition;
struct tt_plane_list;
struct tt_object_header;
struct tt_display;

/* The name a resource holds when it has no GL list. */
constexpr uint32_t OPENGL_NO_LIST = OPENGL_UNKNOWN;
/* Driver tag of the OpenGL driver's nodes. */
constexpr uint8_t OPENGL_LIST_NODE_TAG = 0x4F;

/* Data-flag bits of strip, edge and marker records read by the list cache
 * and the drawing actions (tt_tristrip / tt_polyedge / tt_polymarker
 * data_flags), in one list:
 *   RECORD_DATA_REPLAY (0x8000)        list-only: replay the cached list or draw nothing;
 *   RECORD_DATA_NO_DISPLAY_LIST        never cache this set;
 *   RECORD_DATA_READY_LIST (0x20000)   an edge set carrying a list made elsewhere
 *                                      (tt_polyedge::ready_list; opengl_segments.h);
 *   RECORD_DATA_POINTS_AFTER_LINES     an edge set's run ends drawn as points after the lines;
 *   RECORD_DATA_COLOR_INDEX_SET        a strip set drawn through the colour-index action.
 * Node compile flags also carry OPENGL_LIST_TOO_LARGE. */
constexpr uint32_t RECORD_DATA_NO_DISPLAY_LIST = 0x80000;
constexpr uint32_t RECORD_DATA_POINTS_AFTER_LINES = 0x800000;
constexpr uint32_t RECORD_DATA_COLOR_INDEX_SET = 0x100000;
constexpr uint32_t OPENGL_LIST_TOO_LARGE = 0x10000000;
/* Flags whose change alone does not make a list stale. */
constexpr uint32_t OPENGL_LIST_IGNORED_FLAGS =
    OPENGL_LIST_TOO_LARGE | 0x20000u /* ready list */ | RECORD_DATA_REPLAY | RECORD_DATA_TRANSIENT |
    RECORD_DATA_PRIVATE;
static_assert(OPENGL_LIST_IGNORED_FLAGS == 0x10029800u, "flags ignored by the list comparison");

/* One node: the core's cache entry head, then the display's identity and
 * what the list was compiled from. The entry's handle is the node's
 * resource (tt_opengl_cache_entry of kind OPENGL_CACHE_LIST), or null. */
struct tt_opengl_list_node {
    tt_display_list entry;               // type 79, count 1 when made; handle = the resource
    uint8_t driver_tag;                  // OPENGL_LIST_NODE_TAG
    const void *display_identity;        // the display's driver object, compared as a pointer
    uint32_t compile_serial;             // the set's change serial at the last compile
    uint32_t compile_flags;              // the set's data flags at the last compile (| OPENGL_LIST_TOO_LARGE)
};

/* Which kind of set a request is for. */
enum class opengl_list_kind { strips, edges, markers };

/* What the cache needs of a set. */
struct tt_opengl_list_item {
    opengl_list_kind kind = opengl_list_kind::strips;
    tt_object_header **chain = nullptr;  // the set's display_lists
    uint32_t change_serial = 0;          // the set's change_serial
    uint32_t flags = 0;                  // the set's data_flags
    int64_t count = 0;                   // vertex indices (strips, edges) or points (markers)
    bool normals = false;                // vertex normals (strips: or face planes)
    const float *parameters = nullptr;   // texture parameters, or null
    int32_t parameter_width = 0;
    uint32_t parameter_flags = 0;        // strips: stored with the list
};

/* What opengl_use_display_list answers. */
enum class opengl_list_result {
    draw_directly,   // no list: draw the set directly (also the answer of the recording call itself)
    replay,          // call the list (name) once per cutting-plane set
    dropped,         // list-only request without a list to replay: nothing is drawn
};

/* Conditions 1 to 4 of list use: the rendition's "display lists" option,
 * no list being recorded on the display, lists usable on it (not kinds 3
 * and 4, nor BAD_DISPLAY_LIST), and the set's flags without
 * RECORD_DATA_NO_DISPLAY_LIST. */
bool opengl_lists_allowed(const tt_opengl_data *gl, const tt_net_rendition *rendition, uint32_t flags);

/* The bytes a set's list is charged, in 64 bits: per vertex index 16 (12
 * per point for markers), 12 more with normals, 4 x parameter width more
 * with parameters. */
int64_t opengl_list_estimate(const tt_opengl_list_item &item);

/* The node of `display` in a chain, or null. */
tt_opengl_list_node *opengl_find_list_node(tt_object_header *chain, const tt_display *display);

/* The GL list name of the node's resource, or OPENGL_NO_LIST. */
uint32_t opengl_list_name(const tt_opengl_list_node *node);

/* Records the set's drawing into the list being compiled. */
using opengl_list_recorder = void (*)(void *context);

/* The cache sequence for one set (lists allowed, see above): the list
 * base to 0; node and resource found or made (a new resource takes a list
 * name and is charged the estimate, or marked too large); a stale list
 * compiled by calling `record` between glNewList(GL_COMPILE) and
 * glEndList with the display's compiling flag set; in list-only mode a
 * list that would need compiling, or is missing, loses its resource and
 * the answer is dropped. `name` receives the list to replay. */
opengl_list_result opengl_use_display_list(tt_opengl_data *gl, const tt_net_rendition *rendition,
                                           const tt_opengl_list_item &item, opengl_list_recorder record,
                                           void *context, uint32_t *name);

/* Calls a list once per cutting-plane set of `sets` (once when null),
 * loading each set's planes first. */
void opengl_call_display_list(tt_opengl_data *gl, const tt_plane_list *sets, uint32_t name);

/* Finds or makes the display's node and resource of a set and frees the
 * resource through free_display_list (the list-only answer of a set GL
 * cannot draw). */
void opengl_drop_display_list(tt_opengl_data *gl, tt_object_header **chain);
