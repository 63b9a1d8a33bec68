/*
 * searches.h - the enumerations of the database: segments matching a
 * pathname specification, the contents of segments filtered by type
 * words, the open segments, the defined fonts and the textures.
 *
 * Every enumeration follows one protocol. A Begin_ entry collects every
 * answer at once into a search list of counted references and pushes the
 * list on the calling thread's stack of its kind; Find_ entries hand the
 * items out one by one, a count entry reports how many were collected,
 * and the End_ entry releases what is left and pops the list. Searches of
 * one kind nest; searches of different kinds are independent. The five
 * stacks live in the thread context, so Find_, Reverse_, the counts and
 * End_ work on thread-private lists without the database lock. A thread
 * that ends with searches still begun gives their references back.
 *
 * The contents collector is shared with TC_Flush_Contents (which deletes
 * what a search would return) and, run in counting mode, with the
 * existence queries.
 *
 * Relies on the search-type filter (database/search_types), the pathname
 * walker (database/pathnames), the open stack and reference counting.
 */
#pragma once

#include <cstdint>

#include "database/search_types.h"
#include "runtime/object.h"

struct tt_segment;
struct tt_thread_context;

/* The kinds of search, one stack each. */
enum tt_search_kind : int32_t {
    SEARCH_KIND_SEGMENTS = 0,
    SEARCH_KIND_CONTENTS = 1,
    SEARCH_KIND_OPEN_SEGMENTS = 2,
    SEARCH_KIND_FONTS = 3,
    SEARCH_KIND_TEXTURES = 4,
    SEARCH_KIND_COUNT = 5,
};

/* The pseudo items of the open sub-parts of a shell, mesh or
 * polycylinder: they name a kind, not an object. */
#define TT_PSEUDO_KINDS(X)                                                                   \
    X(PSEUDO_COLOR, "color") X(PSEUDO_VISIBILITY, "visibility") X(PSEUDO_EDGE_PATTERN, "edge pattern") \
    X(PSEUDO_EDGE_WEIGHT, "edge weight") X(PSEUDO_FACE_PATTERN, "face pattern")                         \
    X(PSEUDO_MARKER_SIZE, "marker size") X(PSEUDO_MARKER_SYMBOL, "marker symbol")                       \
    X(PSEUDO_NORMAL, "normal") X(PSEUDO_PARAMETER, "parameter") X(PSEUDO_FACE, "face")                  \
    X(PSEUDO_EDGE, "edge") X(PSEUDO_VERTEX, "vertex")
#define TT_PSEUDO_ENUM(name, text) name,
enum tt_pseudo_kind : int32_t { TT_PSEUDO_KINDS(TT_PSEUDO_ENUM) PSEUDO_KIND_COUNT };
#undef TT_PSEUDO_ENUM
static_assert(PSEUDO_KIND_COUNT == 12, "twelve pseudo kinds");

/* The name a pseudo item hands out ("" outside the list). */
const char *pseudo_kind_name(int32_t kind);

/* One collected item: a counted reference to an object, or (object null)
 * a pseudo item naming the kind `pseudo`. */
struct tt_search_item {
    tt_search_item *next;
    tt_object_header *object;  // one reference, or null for a pseudo item
    int32_t pseudo;            // tt_pseudo_kind of a pseudo item; -1 otherwise
};

/* One begun search: the search begun before it (the stack link), the
 * items not handed out yet in order, and how many were collected. */
struct tt_search_list {
    tt_search_list *previous;
    tt_search_item *head;
    tt_search_item **tail;   // the cell the next item is appended at
    int32_t count;           // items collected; handing them out leaves it
    // The font search's names from the display's driver, handed out after
    // the items: the search's own copies (pool), the next one to hand out,
    // and a counted reference to the driver while names are left.
    tt_counted_text *driver_names;
    int32_t driver_name_count;
    int32_t next_driver_name;
    struct tt_driver *font_driver;
};

/* A thread's searches: the innermost list of each kind (pool block hung
 * on the thread context). */
struct tt_search_state {
    tt_search_list *stacks[SEARCH_KIND_COUNT];
};

/* ---- the protocol ---- */

/* Pushes an empty search list of `kind` on the calling thread's stack and
 * answers it. Arranges that the lists go back when the thread ends. */
tt_search_list *push_search_list(tt_thread_context *context, tt_search_kind kind);

/* The innermost list of `kind` of the context, or null. */
tt_search_list *current_search_list(tt_thread_context *context, tt_search_kind kind);

/* Releases every item left in the innermost list of `kind` (and a font
 * search's driver names and driver reference), frees the list and pops
 * it; nothing when no search of that kind is begun. */
void end_search_list(tt_thread_context *context, tt_search_kind kind);

/* Appends `object` to `list` with one reference taken (under the world's
 * reference-count section), and counts it. */
void append_search_object(tt_search_list *list, tt_object_header *object);

/* Appends a pseudo item of `kind` and counts it. */
void append_search_pseudo(tt_search_list *list, tt_pseudo_kind kind);

/* Unlinks the first item of the list, or null when none is left; the
 * caller frees it with free_search_item. */
tt_search_item *take_search_item(tt_search_list *list);

/* Releases the item's reference (the object is freed when that was the
 * last) and frees the node. */
void free_search_item(tt_search_item *item);

/* Ends every search of every kind of the context (a thread that goes, a
 * context torn down): each reference is released, each list freed. */
void free_thread_searches(tt_thread_context *context);

/* ---- the contents collector (contents_search.cpp) ---- */

/* Whether a filter asks for everything: an empty specification, or
 * "everything" with nothing after it. */
bool filter_asks_everything(const tt_search_filter *filter);

/* Appends to `list` what the filter selects in `segment` (the segment
 * collector: self, attributes, geometry with string cursors, includes
 * and subsegments with the streaming continuation, includers and
 * stylers, the level-of-detail record, display lists). The caller holds
 * the database lock (either side). */
void collect_segment_contents(tt_segment *segment, const tt_search_filter *filter, tt_search_list *list);

/* Appends to `list` what the filter selects in the calling thread's open
 * item when that is not a segment (a geometry item, an edge, vertex or
 * face of it, a level of detail; a region gives nothing). Answers false,
 * appending nothing, when the innermost open item is a segment or nothing
 * is open. The caller holds the database lock (either side). */
bool collect_open_item_contents(tt_thread_context *context, const tt_search_filter *filter, tt_search_list *list);

/* The counting form of the segment collector over one segment: "self"
 * and "interesting" count one, every item the collector would list counts
 * one, a level-of-detail record one per level holding geometry, display
 * lists one per item holding any (a shell or mesh, its levels included, a
 * polycylinder, an image) and one for the segment's own. With
 * "first match" the walk stops at the first count. The caller holds the
 * database lock (either side). */
int32_t count_segment_contents(tt_segment *segment, const tt_search_filter *filter);

/* The live records of an attribute list (a segment's or a geometry
 * item's) that the filter selects, by kind or through the settings listed
 * after the kind's word; every live record when `everything`. With
 * "first match" the count stops at 1. */
int32_t count_attribute_records(tt_object_header *first, const tt_search_filter *filter, bool everything);

/* The cache chains of a geometry item that hold a live display list: each
 * strip, edge and marker set of a shell or mesh (its levels' included),
 * the face and the edge chain of a polycylinder, the usage records of an
 * image. 0 for other items and null. */
int32_t count_display_list_holders(tt_object_header *item);

/* Whether the pathname specification of a contents search means "the
 * open item": empty or "." with blanks ignored (null counts as empty). */
bool names_open_item(const char *pathname);
