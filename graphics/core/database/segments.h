/*
 * segments.h - the segment record, the order of a segment's contents, the
 * name index, instance records, and the creation and resolution of
 * segments by pathname.
 *
 * The scene is a tree of segments under the root "/". A segment's
 * contents list holds its includes (newest first) and then its subsegments
 * in ascending name order, nameless ones first, so walks in name order need
 * no sorting. A segment with many subsegments gets a name index (splay
 * trees) the first time a linear lookup passes more than 128 of them.
 *
 * Relies on object headers and keys (object.h), the pool, the pathname
 * parser (pathnames.h) and the open stack (open_stack.h). Lookups by name
 * far outnumber creations.
 */
#pragma once

#include <cstdint>

#include "database/change_words.h"
#include "runtime/object.h"

struct tt_bounding;
struct tt_name_index;
struct tt_instance;
struct tt_path_token;
struct tt_condition_list;
struct tt_segment;
struct tt_thread_context;

/* Flags byte of a new segment. */
constexpr uint8_t SEGMENT_HEADER_FLAGS = OBJECT_TRACKS_BOUNDS;


/* Linear scans that pass more subsegments than this build a name tree,
 * unless the "debug" system option forbids name trees
 * (name_trees_allowed, segments.cpp). */
constexpr int32_t NAME_TREE_THRESHOLD = 128;

/* Number of geometry types (37 to 60) in the per-type first-item table. */
constexpr int GEOMETRY_TYPE_COUNT = 24;

struct tt_condition_list;

/* A style reference (type 0): makes its owner (the styled segment) take
 * the attributes of its source. Laid out like an include from the source
 * on, so that the referrers list of a segment links both through the same
 * fields. The record holds one reference of its source. */
struct tt_style_reference {
    tt_object_header header;            // owner: the styled segment
    tt_object_header *source;           // the style source segment
    void *unused;
    tt_object_header *referrer_next;    // place in the source's referrers list
    tt_object_header **referrer_back;
    int32_t reserved;
    tt_condition_list *conditions;      // null for an unconditional style
};

/* The record of a segment (type 62). */
struct tt_segment {
    tt_object_header header;          // owner: the parent segment, or the system record for the root
    tt_object_header *contents;       // includes, then subsegments in name order
    tt_instance *instances;           // the instances standing for this segment
    void *driver_cache;               // draw-side data, made by the update
    tt_name_index *name_index;        // or null
    uint32_t segment_flags;           // SEGMENT_...
    int32_t priority;                 // drawing order among siblings; 0 when none was set
    tt_bounding *bounds;              // the segment's bound, null until computed
    tt_bounding *geometry_bounds;     // the bound of its own geometry
    tt_object_header *geometry;       // sorted by geometry type
    tt_object_header **first_of_type; // GEOMETRY_TYPE_COUNT entries, or null
    tt_object_header *attributes;     // sorted by type code
    tt_object_header *referrers;      // includes and style references naming this segment
    tt_object_header *deleted_geometry;  // geometry deleted since the last update
    uint32_t contains;                // kinds of content at or below the segment
    uint32_t name_hash;               // segment_name_hash of the name, set with it
    tt_counted_text name;             // length 0 for a nameless segment
    int16_t light_count;              // subtree counters
    int16_t cutting_plane_count;
    int16_t transparency_count;
    int16_t simple_shadow_count;
    tt_object_header *lods;           // levels-of-detail record (type 63), or null
    void *display_lists;              // display-list cache entries of the drivers, or null
};

/* An include (type 61): makes a segment appear a second time inside its
 * includer. Readers take the segment through include_target, since an
 * include made by copying holds an instance in its place. */
struct tt_include {
    tt_object_header header;               // owner: the includer
    tt_object_header *included;            // the segment (or an instance standing for it); one reference
    tt_instance *instances;                // the instances standing for this include
    tt_object_header *referrer_next;       // place in the included segment's referrers list
    tt_object_header **referrer_back;
    int32_t priority;
    tt_condition_list *conditions;         // null for an unconditional include
};

/* An instance record (type 66): stands for a segment once for each path
 * through includes. Its owner is the parent instance (null at the top). */
struct tt_instance {
    tt_object_header header;       // key -1
    tt_object_header *children;    // instances of the contents, in contents order
    tt_instance *instance_next;    // next instance of the same segment or include
    tt_instance **instance_back;
    tt_object_header *stands_for;  // the segment or include; one reference
};

/* The streaming-mode attribute (type 36) of a segment in streaming mode:
 * where insertions go. */
struct tt_streaming_mode {
    tt_object_header header;
    tt_segment *current;  // the current streaming segment (the segment itself when switched on)
    int32_t on;           // 1 on, 0 off
};

/* Nodes of a segment's name index. */
struct tt_name_node {
    tt_name_node *left;
    tt_name_node *right;
    tt_object_header *item;  // a subsegment, or in the order tree an include
    int32_t index_key;       // 0 in the name tree; the priority in the order tree
};

/* The name index: the name tree holds the named, not deleted subsegments
 * ordered by name; the order tree every not deleted include and subsegment
 * ordered by priority, then nameless before named (nameless by address,
 * named by name). Each search splays the node found to the root. */
struct tt_name_index {
    tt_name_node *name_root;
    tt_name_node *order_root;
    bool name_tree_built;   // an empty name tree may still be built
    bool order_tree_built;
};

/* ---- small helpers ---- */

/* Whether an object is a segment, and the segment view of one (null for
 * anything else, null included). */
inline bool is_segment(const tt_object_header *object) { return object && object->type == TYPE_SEGMENT; }
inline tt_segment *as_segment(tt_object_header *object)
{
    return is_segment(object) ? reinterpret_cast<tt_segment *>(object) : nullptr;
}

/* The live streaming-mode record on a segment's own attribute list, or
 * null (the list is sorted by type, and type 36 comes last). */
inline tt_streaming_mode *streaming_mode_of(tt_segment *segment)
{
    for (tt_object_header *a = segment->attributes; a && a->type <= TYPE_STREAMING_MODE; a = a->next)
        if (a->type == TYPE_STREAMING_MODE && live(a))
            return reinterpret_cast<tt_streaming_mode *>(a);
    return nullptr;
}

/* The segment an include or instance stands for (an include holding an
 * instance answers the instance's segment); a segment answers itself. */
tt_segment *include_target(tt_object_header *item);

/* Three-way comparison of counted texts: the common length as strncmp,
 * then the shorter first; an empty text sorts before any other. */
int compare_counted_strings(const tt_counted_text &a, const tt_counted_text &b);

/* The hash a segment keeps of its name (32-bit FNV-1a of the bytes), so
 * that a scan of a parent's contents compares bytes only where length and
 * hash agree. Whoever sets a segment's name sets name_hash with it. */
uint32_t segment_name_hash(const tt_counted_text &name);

/* The root segment, made (owner: the system record) when `make` is set and
 * there is none yet; null otherwise. */
tt_segment *root_segment(bool make);

/* Number of owners between the segment and the system record (0 for the
 * root). */
int32_t segment_depth(const tt_segment *segment);

/* ---- name index (segment_names.cpp) ---- */

/* Whether the segment's name index has its name tree, its order tree. */
inline bool has_name_tree(const tt_segment *segment) { return segment->name_index && segment->name_index->name_tree_built; }
inline bool has_order_tree(const tt_segment *segment)
{
    return segment->name_index && segment->name_index->order_tree_built;
}

/* The name of a contents item: a segment's name; empty for any other
 * item. */
const tt_counted_text &subsegment_name(const tt_object_header *item);

/* Enters a segment just made (priority 0) in its parent's name tree (when
 * it has a name) and order tree, where the parent has them. */
void name_index_add_new_segment(tt_segment *parent, tt_segment *segment);

/* Searches the name tree: the subsegment of that name, or null; on a miss
 * *predecessor (when given) is the subsegment of the greatest name below
 * the sought one, or null. The tree is splayed. */
tt_segment *name_tree_find(tt_segment *parent, const tt_counted_text &name, tt_segment **predecessor);

/* Builds the name tree of a segment from its contents (a no-op when it
 * has one). */
void build_name_tree(tt_segment *parent);

/* Takes an item out of both trees of its owner's name index. */
void name_index_remove(tt_segment *parent, tt_object_header *item);

/* Takes an item out of the order tree only (a rename leaves the name
 * tree itself). */
void order_tree_remove(tt_segment *parent, tt_object_header *item);

/* Builds the order tree of a segment from its contents (a no-op when it
 * has one): includes that were not brought forward take priority 0, and
 * every live include and subsegment enters under its priority. */
void build_order_tree(tt_segment *parent);

/* The highest priority in the order tree; 0 when it is empty or not
 * built. */
int32_t highest_order_priority(tt_segment *parent);

/* Enters an item in the trees its parent's index has: the name tree when
 * it is a named segment, the order tree under its priority. */
void name_index_enter(tt_segment *parent, tt_object_header *item);

/* Frees a segment's name index with its nodes. */
void free_name_index(tt_segment *segment);

/* ---- creation and resolution ---- */

/* False while the "debug" system option holds DEBUG_NO_NAME_TREES. */
bool name_trees_allowed();

/* Makes a segment named `name` (null or empty: nameless) and links it at
 * `link` (the parent's contents head cell or an item's next field) in the
 * parent's contents. It enters the parent's name index when there is one,
 * gives it instance records under every instance of the parent (after the
 * instances of `neighbour`, the item it follows) when make_instances is
 * set, and marks the parent as changed below. Answers the new segment. */
tt_segment *make_segment(tt_object_header **link, const tt_counted_text *name, tt_object_header *neighbour,
                         tt_segment *parent, bool make_instances);

/* Resolves a validated single-segment specification from `start` (null:
 * the open segment for relative parts), making the segments it names that
 * do not exist. Answers the segment, or null (a streaming-mode parent, a
 * key that names no segment; in the latter case the segments made on the
 * way are removed again). */
tt_segment *resolve_segment_path(const tt_path_token *first, const tt_path_token *continuation, tt_segment *start);

/* Finds or makes the segment of a pathname. An empty text makes a nameless
 * subsegment of the open segment. Sets the system record's
 * segment_created flag after a pathname parsed or a nameless segment was
 * made. Holds the exclusive side of the database lock while it works. */
tt_segment *create_segment_by_path(const char *text);

/* Where a subsegment named `name` goes in `parent`'s contents, found as
 * the creating resolver finds it but without making anything: answers the
 * existing subsegment of that name, or null with *link set to the cell to
 * link a new one at and *examined to the item examined last. An empty name
 * places it after the last include. Builds the parent's name tree for the
 * lookups after this one when its scan for the place, or (while no front
 * items stand among the contents) its search for the name, passed more
 * than NAME_TREE_THRESHOLD subsegments. */
tt_segment *find_subsegment_place(tt_segment *parent, const tt_counted_text &name, tt_object_header ***link,
                                  tt_object_header **examined);

/* Callback of resolve_containing_segment: source segment, containing
 * segment, the item to insert after (null: at the head), the item before
 * that (null when none), the new name (null to keep the source's), -1 when
 * a subsegment of that name already exists there (else 0), user data.
 * A non-zero answer is the resolver's result. */
using tt_containing_callback = int32_t (*)(tt_segment *source, tt_segment *containing, tt_object_header *after,
                                           tt_object_header *before_after, const tt_counted_text *new_name,
                                           int32_t exists, void *data);

/* For renaming, moving and copying: resolves the containing segment of
 * `destination` and calls `callback` for each segment `source` names.
 * Answers the callback's non-zero answer (-1 when two were non-zero), 0,
 * or -1 when the destination does not resolve. */
int32_t resolve_containing_segment(const char *source, const char *destination, tt_containing_callback callback,
                                   void *data);

/* ---- instances ---- */

/* Makes the instance tree for `item` (a segment, include or instance) at
 * the head of the list at `cell`, under `parent` (an instance or null):
 * one instance for the item and, below it, one for each not deleted
 * include and subsegment of what it stands for, in contents order. */
tt_instance *create_instances(tt_object_header **cell, tt_object_header *item, tt_instance *parent);

/* Gives a new segment instance records under every instance of its
 * parent: after the instances of `after` (the item it follows) when that is
 * given and not deleted, else at the head of each parent instance's
 * children. */
void extend_instances_for_new_segment(tt_object_header *after, tt_segment *parent, tt_segment *segment);

/* Moves each instance of `item` directly behind the instance of `sibling`
 * under the same parent instance (after the item moved behind its sibling
 * in the contents). */
void reorder_instance_records(tt_object_header *item, tt_object_header *sibling);
