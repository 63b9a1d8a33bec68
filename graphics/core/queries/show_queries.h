/*
 * show_queries.h - what the show queries share among their units: the
 * kinds of object a key query accepts, the kind word of an object, the
 * result bound of the callers' text buffers and the installation of a
 * display's answers to the information requests.
 *
 * The show queries (show_keys, show_existence, show_system, show_color,
 * show_device) answer questions about objects and about the system that
 * belong to no single attribute. They read the database under the shared
 * side of the world's lock, taken by the outermost entry only
 * (outermost_section.h), and never change it.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_segment;
struct tt_display;

/* Whether a key query accepts the object: a live style reference,
 * geometry item, include or segment. */
bool show_accepts(const tt_object_header *object);

/* The live object a key names among the kinds show_accepts takes, or null.
 * A key that names no live object is never dereferenced (the key tables
 * answer null for it). */
tt_object_header *show_object_by_key(TC_Key key);

/* The kind word of an accepted object: a light by its kind ("distant
 * light", "local light", "spot light", "area light"), a cutting section of
 * more than one plane "cutting section", anything else its object type
 * name. Static text. */
const char *object_kind_word(const tt_object_header *object);

/* The light kind of a light item (0 distant, 1 local, 2 spot, 3 area), or
 * -1 for any other object. */
int32_t light_kind_of(const tt_object_header *object);

/* The one segment a pathname names, with a reference the caller releases
 * (outside any database section), or null when it names none or several.
 * The pathname walk needs the exclusive side of the lock, so the caller
 * holds no side when it asks; a thread that reads the database already
 * finds only ".", "^" and "@<key>". */
tt_segment *hold_one_segment(const char *pathname);

/* The "c string length" system option: the size of a caller's result
 * buffer, terminator included (at least 1). */
int32_t result_buffer_size();

/* Installs the display's answers to the device-information (29), window
 * geometry (34) and screen extent (37) requests into the empty slots of
 * the request handler's table (update/display_queries.h); slots already filled are
 * kept. The senders of those requests call it before they send. Not
 * thread-safe against a concurrent installer: the first call of a program
 * happens before it shares displays between threads. */
void install_display_answers();

/* Installs the display's answer to the screen extent of a segment
 * (request 37, queries/screen_extent.cpp) into the request handler's
 * table when its slot is empty; install_display_answers calls it. */
void install_screen_extent_answer();

/* The face, edge and vertex attribute kinds an existence count asks for,
 * each 0 (not asked) or non-zero, in the order of the search filter's
 * arrays (database/search_types.h): faces colour, normal, pattern,
 * visibility; edges colour, normal, pattern, weight, visibility; vertices
 * face colour, edge colour, marker colour, normal, parameter, symbol,
 * size, visibility. */
struct tt_part_kinds {
    int32_t faces[4];
    int32_t edges[5];
    int32_t vertices[8];
};

/* For a shell or mesh: the sum of its counters of the asked kinds (how
 * many faces, edges and vertices carry each). For a polycylinder: its
 * points with a face colour (vertex face colour asked), with an edge
 * colour (vertex edge colour asked) and its ends with a normal of their
 * own (face normal asked). 0 for any other item. */
int32_t count_item_parts(const tt_object_header *item, const tt_part_kinds &kinds);

/* For the open edge, vertex or face `index` (open kind OPEN_EDGE,
 * OPEN_VERTEX or OPEN_FACE) of a shell or mesh: how many of the asked
 * kinds that one sub-part carries itself. For a polycylinder: a point's
 * face and edge colours, an end's own normal (face 0 the start, face 1
 * the end). 0 for anything else or an index outside the item. */
int32_t count_open_part(const tt_object_header *item, uint32_t open_kind, int32_t index, const tt_part_kinds &kinds);

/* The levels (of the eight) of a shell's, mesh's or segment's
 * level-of-detail record that hold a live item. */
int32_t count_lod_levels(tt_object_header *object);

/* The live items of level `level` (1 to 8) of the record of `object`, at
 * most `limit` of them counted; the first one to *first. */
int32_t count_lod_items(tt_object_header *object, int32_t level, int32_t limit, tt_object_header **first);
