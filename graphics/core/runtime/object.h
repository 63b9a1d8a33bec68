/*
 * object.h - the common head of every database object, the object type
 * codes, keys and the key tables, and reference counting.
 *
 * Every object of the scene database (segments, includes, geometry items,
 * attributes, definitions, events, the entries of a thread's open stack)
 * begins with a tt_object_header and carries one of 92 type codes. Callers
 * hold keys, never pointers:
 *   - -1 names nothing;
 *   - internal keys (below -1) are given to every object when it is made.
 *     They index a table of live objects (slot index plus a generation), so
 *     a key whose object is gone, or that was never given, is answered as
 *     "no such key" and nothing is dereferenced;
 *   - user keys (0 and above) are given by renumbering and found through two
 *     chained hash tables of the system record: one scoped by the owning
 *     segment, one global.
 * An object lives while its reference count is above 0; the last release
 * frees it through generic_object_free, which walks long chains of single
 * holders without recursion.
 *
 * Relies on the memory pool (memory_pool.h) and the system record
 * (world.h). Key lookups far outnumber insertions; insertions keep every
 * bucket chain at about eight entries by doubling the table.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/word_checks.h"
#include "tolvar.h"

struct tt_world;

/* Object type codes (the type byte of the header), from one list giving
 * the code, its name and the text the system prints for it (error reports,
 * "%t" of the formatter). Codes are consecutive from 0; the checks below
 * tie the list to OBJECT_TYPE_COUNT and to the kind ranges. */
#define TT_OBJECT_TYPES(X) \
    X(TYPE_STYLE, 0, "style") \
    X(TYPE_RENDERING_OPTIONS, 1, "rendering options") \
    X(TYPE_SELECTABILITY, 2, "selectability") \
    X(TYPE_VISIBILITY, 3, "visibility") \
    X(TYPE_COLOR_MAP, 4, "color map") \
    X(TYPE_COLOR, 5, "color") \
    X(TYPE_WINDOW_FRAME, 6, "window frame") \
    X(TYPE_WINDOW_PATTERN, 7, "window pattern") \
    X(TYPE_WINDOW, 8, "window") \
    X(TYPE_CALLBACK, 9, "callback") \
    X(TYPE_CAMERA, 10, "camera") \
    X(TYPE_CLIP_REGION, 11, "clip region") \
    X(TYPE_DRIVER, 12, "driver") \
    X(TYPE_DRIVER_OPTIONS, 13, "driver options") \
    X(TYPE_EDGE_PATTERN, 14, "edge pattern") \
    X(TYPE_EDGE_WEIGHT, 15, "edge weight") \
    X(TYPE_FACE_PATTERN, 16, "face pattern") \
    X(TYPE_HANDEDNESS, 17, "handedness") \
    X(TYPE_HEURISTICS, 18, "heuristics") \
    X(TYPE_LINE_PATTERN, 19, "line pattern") \
    X(TYPE_LINE_WEIGHT, 20, "line weight") \
    X(TYPE_MARKER_SIZE, 21, "marker size") \
    X(TYPE_MARKER_SYMBOL, 22, "marker symbol") \
    X(TYPE_METAFILE, 23, "metafile") \
    X(TYPE_MODELLING_MATRIX, 24, "modelling matrix") \
    X(TYPE_TEXT_ALIGNMENT, 25, "text alignment") \
    X(TYPE_TEXT_FONT, 26, "text font") \
    X(TYPE_TEXT_PATH, 27, "text path") \
    X(TYPE_TEXT_SPACING, 28, "text spacing") \
    X(TYPE_USER_OPTIONS, 29, "user options") \
    X(TYPE_USER_VALUE, 30, "user value") \
    X(TYPE_TEXTURE_MATRIX, 31, "texture matrix") \
    X(TYPE_TEXTURE_DEFINITIONS, 32, "texture definitions") \
    X(TYPE_GLYPH_DEFINITIONS, 33, "glyph definitions") \
    X(TYPE_LINE_PATTERN_DEFINITIONS, 34, "line pattern definitions") \
    X(TYPE_CONDITIONS, 35, "conditions") \
    X(TYPE_STREAMING_MODE, 36, "streaming mode") \
    X(TYPE_CUTTING_PLANE, 37, "cutting plane") \
    X(TYPE_LIGHT, 38, "light") \
    X(TYPE_SHELL, 39, "shell") \
    X(TYPE_MESH, 40, "mesh") \
    X(TYPE_GRID, 41, "grid") \
    X(TYPE_NURBS_SURFACE, 42, "nurbs surface") \
    X(TYPE_CYLINDER, 43, "cylinder") \
    X(TYPE_POLYCYLINDER, 44, "polycylinder") \
    X(TYPE_SPHERE, 45, "sphere") \
    X(TYPE_POLYGON, 46, "polygon") \
    X(TYPE_CIRCLE, 47, "circle") \
    X(TYPE_CIRCULAR_CHORD, 48, "circular chord") \
    X(TYPE_CIRCULAR_WEDGE, 49, "circular wedge") \
    X(TYPE_ELLIPSE, 50, "ellipse") \
    X(TYPE_LINE, 51, "line") \
    X(TYPE_POLYLINE, 52, "polyline") \
    X(TYPE_NURBS_CURVE, 53, "nurbs curve") \
    X(TYPE_CIRCULAR_ARC, 54, "circular arc") \
    X(TYPE_ELLIPTICAL_ARC, 55, "elliptical arc") \
    X(TYPE_IMAGE, 56, "image") \
    X(TYPE_MARKER, 57, "marker") \
    X(TYPE_TEXT, 58, "text") \
    X(TYPE_STRING_CURSOR, 59, "string cursor") \
    X(TYPE_MISSING_GEOMETRY, 60, "missing geometry") \
    X(TYPE_INCLUDE, 61, "include") \
    X(TYPE_SEGMENT, 62, "segment") \
    X(TYPE_LODS, 63, "lods") \
    X(TYPE_OPEN_LIST, 64, "open list") \
    X(TYPE_WORLD, 65, "world") \
    X(TYPE_INSTANCE, 66, "instance") \
    X(TYPE_ALIAS, 67, "alias") \
    X(TYPE_CALLBACK_NAME, 68, "callback name") \
    X(TYPE_COLOR_DEF, 69, "color def") \
    X(TYPE_ERROR_HANDLER, 70, "error handler") \
    X(TYPE_EXIT_HANDLER, 71, "exit handler") \
    X(TYPE_FONT, 72, "font") \
    X(TYPE_TEXTURE, 73, "texture") \
    X(TYPE_WAKEUP, 74, "wakeup") \
    X(TYPE_OPTION_TYPE, 75, "option type") \
    X(TYPE_TRIM_POLYLINE, 76, "trim polyline") \
    X(TYPE_TRIM_NURBS_CURVE, 77, "trim nurbs curve") \
    X(TYPE_TRIM_COLLECTION, 78, "trim collection") \
    X(TYPE_DISPLAY_LIST, 79, "display list") \
    X(TYPE_CONTOUR, 80, "contour") \
    X(TYPE_BUTTON_EVENT, 81, "button event") \
    X(TYPE_LOCATION_EVENT, 82, "location event") \
    X(TYPE_SELECTION_EVENT, 83, "selection event") \
    X(TYPE_SPECIAL_EVENT, 84, "special event") \
    X(TYPE_STRING_EVENT, 85, "string event") \
    X(TYPE_WAKEUP_EVENT, 86, "wakeup event") \
    X(TYPE_NORMAL, 87, "normal") \
    X(TYPE_PARAMETER, 88, "parameter") \
    X(TYPE_FACE, 89, "face") \
    X(TYPE_EDGE, 90, "edge") \
    X(TYPE_VERTEX, 91, "vertex")

#define TT_OBJECT_TYPE_ENUM(name, code, text) name = code,
enum tt_object_type : uint8_t { TT_OBJECT_TYPES(TT_OBJECT_TYPE_ENUM) };
#undef TT_OBJECT_TYPE_ENUM

#define TT_OBJECT_TYPE_ONE(name, code, text) +1
constexpr int OBJECT_TYPE_COUNT = 0 TT_OBJECT_TYPES(TT_OBJECT_TYPE_ONE);
#undef TT_OBJECT_TYPE_ONE
namespace object_types_check {
#define TT_OBJECT_TYPE_CODE(name, code, text) code,
constexpr int codes[] = {TT_OBJECT_TYPES(TT_OBJECT_TYPE_CODE)};
#undef TT_OBJECT_TYPE_CODE
constexpr bool consecutive()
{
    for (int i = 0; i < OBJECT_TYPE_COUNT; ++i)
        if (codes[i] != i)
            return false;
    return true;
}
static_assert(consecutive(), "object type codes run 0, 1, 2 ... in list order");
static_assert(OBJECT_TYPE_COUNT == TYPE_VERTEX + 1, "the last type closes the list");
} // namespace object_types_check

/* The kind ranges of the list. */
constexpr int FIRST_ATTRIBUTE_TYPE = TYPE_STYLE;
constexpr int LAST_ATTRIBUTE_TYPE = TYPE_STREAMING_MODE;
constexpr int FIRST_GEOMETRY_TYPE = TYPE_CUTTING_PLANE;
constexpr int LAST_GEOMETRY_TYPE = TYPE_MISSING_GEOMETRY;
constexpr int FIRST_EVENT_TYPE = TYPE_BUTTON_EVENT;
constexpr int LAST_EVENT_TYPE = TYPE_WAKEUP_EVENT;

/* The bit of an attribute type in a mask of attribute types (bit t for
 * type t: lock words, accepted-attribute masks, own-type sets). */
constexpr uint32_t attribute_type_bit(int type) { return 1u << type; }

constexpr bool is_attribute_type(int type) { return type >= FIRST_ATTRIBUTE_TYPE && type <= LAST_ATTRIBUTE_TYPE; }
constexpr bool is_geometry_type(int type) { return type >= FIRST_GEOMETRY_TYPE && type <= LAST_GEOMETRY_TYPE; }

/* Bits of the header's flags byte, from one list; the check below keeps
 * one name per single bit. */
#define TT_OBJECT_FLAG_BITS(X)                                                                      \
    X(OBJECT_DELETED, 0x01)          /* deleted; other holders may still read it */                \
    X(OBJECT_FRONT, 0x02)            /* brought to the front / explicit priority */                \
    X(OBJECT_DRIVER_MARK, 0x10)      /* segments: kept by the driver of the segment */             \
    X(OBJECT_TRACKS_BOUNDS, 0x20)    /* segments: carries a bounding volume (every new segment) */ \
    X(OBJECT_COMPACT, 0x40)          /* type-specific short or borrowed form; opened implicitly */ \
    X(OBJECT_POINTS_NOT_OWNED, 0x80) /* lines and polylines: point array borrowed */
#define TT_DEFINE_OBJECT_FLAG(name, value) constexpr uint8_t name = value;
TT_OBJECT_FLAG_BITS(TT_DEFINE_OBJECT_FLAG)
#undef TT_DEFINE_OBJECT_FLAG
namespace object_flags_check {
#define TT_OBJECT_FLAG_VALUE(name, value) value,
constexpr uint8_t values[] = {TT_OBJECT_FLAG_BITS(TT_OBJECT_FLAG_VALUE)};
#undef TT_OBJECT_FLAG_VALUE
static_assert(sizeof values == 6, "object flags: update the users of the list");
static_assert(word_checks::single_distinct_bits(values), "each object flag is one bit with one name");
} // namespace object_flags_check

/* Key values. */
constexpr TC_Key NO_KEY = -1;
constexpr bool is_user_key(TC_Key key) { return key >= 0; }
constexpr bool is_internal_key(TC_Key key) { return key < -1; }

/* A counted text: characters in pool memory followed by a NUL, and the
 * length without the NUL. An empty text has length 0 and may have no
 * characters at all (text null). */
struct tt_counted_text {
    char *text;
    int32_t length;
};

/* A counted 16-bit text, laid out like tt_counted_text. */
struct tt_counted_wide_text {
    char16_t *text;
    int32_t length;
};

/* The first fields of every database object. */
struct tt_object_header {
    tt_object_header *next;   // next object of the list holding this one; null at the end
    tt_object_header **back;  // the cell that points to this object: the list head or the predecessor's next
    int32_t reference_count;  // holders; 1 while linked in its list; freed at 0
    uint8_t type;             // tt_object_type
    uint8_t flags;            // OBJECT_DELETED ...
    tt_object_header *owner;  // owning segment (geometry item for its attributes; the world for the root,
                              // definitions and open-stack entries)
    union {
        uint32_t change_flags; // word A: segments, geometry, attributes: change-flag word
        uint32_t open_kind;    // word A of an open-stack entry: what it opens
    };
    union {
        uint32_t previous_changes;  // word B: segments, geometry, includes, attributes
        tt_object_header *opened;   // word B of an open-stack entry: the object it opens
    };
    TC_Key key;           // the user key when one is given, else the internal key
    TC_Key internal_key;  // the internal key, fixed for the object's life
};

/* True for an object that exists and is not flagged deleted (a deleted
 * object may still be read by holders that have not let go). */
inline bool live(const tt_object_header *object) { return object && !(object->flags & OBJECT_DELETED); }

/* Name of each type code, as TC_Show_Key_Type answers it. */
struct tt_type_name {
    const char *name;
    int32_t length;
};
extern const tt_type_name object_type_names[OBJECT_TYPE_COUNT];

/* Answers the type name of `type`, or "" for a code outside the table. */
const char *object_type_name(int type);

/* ---- internal keys ----
 * An internal key is 0x80000000 | generation << 24 | slot index: the slot
 * index has 24 bits (at most 16,777,214 live objects; the index 0xFFFFFF is
 * never used so that no key is -1) and the generation 7 bits.
 *
 * Guarantee: once its object is freed, an internal key answers "no such
 * key" until the system is reset (TC_Reset_System voids every key it gave).
 * A freed slot comes back with the next generation; a slot freed at its
 * last generation (127) is retired and never given out again, so no key
 * ever comes round to name a second object. Freed slots are reused oldest
 * first. The price is one table slot (16 bytes) per 128 objects made
 * through it; only a system that makes more than 2^31 objects between
 * resets runs out of slots, which is reported as exhausted memory. */
constexpr int INTERNAL_KEY_INDEX_BITS = 24;
constexpr uint32_t INTERNAL_KEY_INDEX_MASK = (1u << INTERNAL_KEY_INDEX_BITS) - 1;
constexpr uint32_t INTERNAL_KEY_GENERATION_MASK = 0x7F;
constexpr uint32_t INTERNAL_KEY_MAX_SLOTS = INTERNAL_KEY_INDEX_MASK; // 0xFFFFFF itself is never used
constexpr uint32_t INTERNAL_KEY_CHUNK_SLOTS = 4096;
constexpr uint32_t INTERNAL_KEY_CHUNK_COUNT = (INTERNAL_KEY_MAX_SLOTS + INTERNAL_KEY_CHUNK_SLOTS - 1) / INTERNAL_KEY_CHUNK_SLOTS;

struct tt_internal_key_slot {
    tt_object_header *object;  // the live object, or null while the slot is free
    uint32_t generation;       // bumped each time the slot is freed; a slot freed at the last one is retired
    uint32_t next_free;        // next slot of the free queue (index + 1; 0 ends it)
};

/* The table behind internal keys. Chunks never move once made, so a lookup
 * racing with a growing table never reads freed memory. */
struct tt_internal_key_table {
    tt_internal_key_slot *chunks[INTERNAL_KEY_CHUNK_COUNT];
    uint32_t slots_made;  // slots handed out at least once
    uint32_t free_head;   // oldest free slot (index + 1; 0 when none)
    uint32_t free_tail;   // newest free slot (index + 1; 0 when none)
    uint32_t live_count;  // objects holding a slot
};

/* ---- user key tables ---- */

struct tt_key_entry {
    tt_key_entry *next;
    tt_object_header *object;
};

/* A chained hash table of user keys: a power-of-two bucket array from the
 * pool, made with 512 buckets on the first insertion and doubled before an
 * insertion that finds more than eight entries per bucket. */
struct tt_key_table {
    tt_key_entry **buckets;
    int32_t bucket_count;
    int32_t entry_count;
};

constexpr int32_t KEY_TABLE_INITIAL_BUCKETS = 512;
constexpr int32_t KEY_TABLE_LOAD_LIMIT = 8;

/* h(x): the high 16 bits of x exclusive-or the low 16 bits, each
 * sign-extended to 32 bits. */
int32_t key_hash(uint32_t x);

/* ---- making objects ---- */

/* Fills the header of a new object: reference count 1, the type, no flags,
 * the owner, no links, and a fresh internal key, which is also its key.
 * Other fields are left as they are. When no internal key can be given
 * (every slot in use) the system reports a fatal error and stops. */
void init_object_header(tt_object_header *object, uint8_t type, tt_object_header *owner);

/* Takes `size` zeroed bytes from the pool and initialises them as a new
 * object with init_object_header. `size` must cover the whole record; the
 * record is returned to the pool with the same size by its type's release
 * routine. Never answers null (exhausted memory is a fatal report). */
tt_object_header *new_object(size_t size, uint8_t type, tt_object_header *owner);

/* ---- finding objects by key ---- */

/* The object named by `key`, or null:
 *   - -1: null;
 *   - below -1: the live object of that internal key, or null when the key
 *     names no live object;
 *   - 0 and above: the owner-scoped table under `owner` (or, when owner is
 *     null, under the segment of the calling thread's innermost open-stack
 *     entry when that entry opens a segment), then the global table. */
tt_object_header *find_object_by_key(tt_object_header *owner, TC_Key key);

/* As find_object_by_key with no owner, but answers null unless the
 * object's type lies in first_type..last_type. */
tt_object_header *find_object_by_key_of_type(TC_Key key, int first_type, int last_type);

/* The live object of an internal key, or null. */
tt_object_header *find_internal_key_object(TC_Key key);

/* True when the owner-scoped table holds an object owned by `owner` whose
 * key equals object's key (the object itself counts); false when owner is
 * the system record or the table was never made. */
bool key_used_in_owner_scope(tt_object_header *owner, tt_object_header *object);

/* Gives `object` the user key `key` (>= 0): removes its current user key,
 * stores the new one and enters it in the owner-scoped table (keyed by its
 * owner) or in the global table. The newest entry of a key wins a lookup. */
void insert_user_key(tt_object_header *object, TC_Key key, bool owner_scoped);

/* Takes the object's user key out of the table that holds it (owner-scoped
 * first, unless the owner is the system record, then global). The key
 * field is left as it is; callers that keep the object set it back to the
 * internal key. Does nothing for an object without a user key. */
void remove_user_key(tt_object_header *object);

/* ---- reference counting ---- */

/* Adds one holder (under the world's reference-count section in threading
 * modes 1 and 2). */
void add_reference(tt_object_header *object);

/* Drops one holder; at 0 the object is freed with generic_object_free after
 * the section is left. A null object does nothing. */
void release_reference(tt_object_header *object);

/* Links `object` at `cell` of an object list (the list head or a
 * predecessor's next field): the object the cell held follows it. */
void link_object_at(tt_object_header **cell, tt_object_header *object);

/* Takes `object` out of its list and clears its links. An object on no list
 * (a null back) is left exactly as it is, next included. */
void unlink_listed_object(tt_object_header *object);

/* Releases each object of a chain linked by next (each next is read before
 * its object is released). */
void release_object_chain(tt_object_header *first);

/* Objects whose count reached 0 while another object was being freed;
 * generic_object_free frees them in turn, so that no chain of holders
 * deepens the call stack. */
struct tt_release_list {
    tt_object_header *head;
};

/* Drops one holder of `held` on behalf of an object being freed. At 0 the
 * object is put on `pending` (through its back field, which a dead object no
 * longer needs) instead of being freed at once. A null object does nothing. */
void release_held(tt_release_list *pending, tt_object_header *held);

/* The per-type part of freeing: releases what the object holds (through
 * release_held) and returns the record itself to the pool with its size.
 * The object's internal key is already gone and its user key removed. */
using tt_release_routine = void (*)(tt_object_header *object, tt_release_list *pending);

/* Installs the release routine of a type and answers the one it replaces;
 * the module that makes objects of the type installs it before it makes
 * the first one. Types without a routine are not freed (the system record,
 * and records whose memory some other record owns). */
tt_release_routine set_release_routine(int type, tt_release_routine routine);

/* Installs a release routine while the program's static objects are made:
 * `static const tt_release_registration r(TYPE_X, free_x);` in the module
 * that makes objects of type X. */
struct tt_release_registration {
    tt_release_registration(int type, tt_release_routine routine) { set_release_routine(type, routine); }
};

/* Gives back the internal key of an object whose memory is about to be
 * reused without generic_object_free (records that another record owns).
 * Its key then names nothing. */
void release_internal_key(tt_object_header *object);

/* Frees an object whose reference count reached 0: gives back its internal
 * key, takes its user key out of the tables, runs its type's release
 * routine, then frees whatever that put on the pending list, iteratively. */
void generic_object_free(tt_object_header *object);

/* True when `driver` is on one of the system record's two driver lists
 * (defined with the driver record, attributes/driver.cpp). */
bool driver_is_registered(const tt_object_header *driver);
