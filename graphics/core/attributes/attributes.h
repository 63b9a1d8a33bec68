/*
 * attributes.h - attribute records, attribute lists, the attribute store
 * through which every Set_ entry point changes an attribute, and
 * streaming mode.
 *
 * Every attribute of the scene is a database object on the attribute list
 * of the segment or geometry item that carries it. Its one-byte type code
 * (0 to 36, object.h) is also its place in the list: a list is sorted by
 * type code and holds at most one live record of each type; records
 * flagged deleted may still be linked while something holds them, and
 * every walk passes over them.
 *
 * A Set_ entry point parses its argument and hands the store a type code,
 * a builder and the parsed data. The store finds the target (the open
 * segment, the open geometry item, or "?picture" when nothing is open),
 * finds the live record of that type already there, lets the builder make
 * the new record from it, links the new record in front of the old one,
 * reconciles the segment's derived state (reconcile.h), marks the change
 * and deletes the old record (delete.h).
 *
 * Streaming mode makes attributes set after geometry apply only to what is
 * inserted afterwards: the segment grows a chain of nameless streaming
 * subsegments, one more each time an attribute follows geometry.
 *
 * Callers run inside an entry point and hold the exclusive side of the
 * database lock in full threading mode; the store takes no lock itself.
 */
#pragma once

#include <cstdint>
#include <optional>

#include "database/segments.h"
#include "runtime/object.h"
#include "runtime/hooks.h"
#include "runtime/world.h"
#include "tolvar.h"

struct tt_segment;
struct tt_condition_list;

/* The head of every attribute record: the object header, whose type code
 * is the attribute type, whose owner is the segment or geometry item that
 * carries the list, and whose change-flag word is CHANGED_NEW_RECORD when the store
 * links the record (CHANGED_EDITED_RECORD added when an unset edits it in place, CHANGED_BELOW
 * when it is deleted). The type's own fields follow. */
struct tt_attribute {
    tt_object_header header;
};

/* Header flag bits an attribute type keeps for itself: the builder sets
 * them and the store leaves them as the builder made them (every other bit
 * of the flags byte is cleared when the record is linked). */
constexpr uint8_t ATTRIBUTE_OUT_OF_PLANE = 0x04;   // matrices, text path: the record leaves z = 0
constexpr uint8_t CAMERA_OFF_AXIS = 0x04;          // cameras: not looking straight along z
// OBJECT_COMPACT (object.h): rendering options: the shared form (rendering_options.h)
constexpr uint8_t ATTRIBUTE_OWN_FLAGS = ATTRIBUTE_OUT_OF_PLANE | CAMERA_OFF_AXIS | OBJECT_COMPACT;

/* The metafile attribute (type 23): 28 words, zero but the last (-1). The
 * root's start-up default is the only record of the type. */
constexpr int METAFILE_WORDS = 28;
struct tt_metafile {
    tt_object_header header;
    int32_t words[METAFILE_WORDS];
};

/* ---- the builder protocol ----
 * A builder is called with the segment that will carry the record (for a
 * geometry target, the item's owner segment), the live record of the same
 * type now on the target list (or null) and the entry point's parsed data.
 * It answers a new record from the pool with its own fields filled (the
 * store fills the header), or null for "no change": the store then changes
 * nothing at all. */
using tt_attribute_builder = tt_object_header *(*)(tt_segment *segment, tt_object_header *old, const void *data);

/* What travels from set_attribute to the store. */
struct tt_set_request {
    uint8_t type;
    tt_attribute_builder builder;
    const void *data;
};

/* The attribute types a geometry item of the given type accepts while it
 * is open, as a mask with bit t for type t; every type for a code outside
 * 37..60. */
uint32_t accepted_attribute_mask(int geometry_type);

/* Sets an attribute on the calling thread's open item: the open segment,
 * the open geometry item (when its type accepts the attribute), or, with
 * nothing open, "?picture" opened in streaming mode by
 * ensure_open_segment. An open edge, vertex, face, level of detail or
 * region takes nothing here. The automatic opening runs entry points that
 * take the database lock themselves, and the lock is not re-entrant: an
 * entry point that holds the exclusive side around this call runs
 * ensure_open_segment before taking it when nothing is open. */
void set_attribute(int type, tt_attribute_builder builder, const void *data);

/* The frame every entry point that sets attributes through the store
 * takes around set_attribute or set_attribute_by_pathname: the exclusive
 * side of the database lock (threading mode 2) with the continuous update
 * held off while the store works. When the frame ends the lock is
 * released first and the continuous update runs after, because the
 * display update takes the shared side of the lock and would otherwise
 * wait on its own thread. */
class tt_attribute_setter_section {
public:
    tt_attribute_setter_section();
    ~tt_attribute_setter_section();
    tt_attribute_setter_section(const tt_attribute_setter_section &) = delete;
    tt_attribute_setter_section &operator=(const tt_attribute_setter_section &) = delete;

private:
    std::optional<tt_exclusive_database_section> lock_;
    tt_world *world_;
};

/* The store: sets the request on `target` (a segment or a geometry item).
 * A streaming segment passes every type but window frame, window pattern,
 * window, driver and driver options on to its current streaming segment,
 * starting a new nested one when the current one already holds something.
 * No result. */
void set_segment_attribute(tt_object_header *target, const tt_set_request &request);

/* Calls the store with a geometry item as target, unless the item's type
 * does not accept the attribute type. */
void set_geometry_attribute(tt_object_header *geometry, tt_attribute_builder builder, const void *data, int type);

/* The QSet_ form: runs the store on every segment the pathname
 * specification names ("." the open segment, "^" or ".." its parent). */
void set_attribute_by_pathname(int type, const char *pathname, tt_attribute_builder builder, const void *data);

/* What the Set_ and QSet_ forms of an attribute entry share: with a
 * pathname, set_attribute_by_pathname; without, set_attribute on the open
 * item, opening "?picture" first when nothing is open. Runs inside its own
 * tt_attribute_setter_section. */
void set_attribute_at(const char *pathname, int type, tt_attribute_builder builder, const void *data);

/* With nothing open, and only until a segment was first created or opened
 * by pathname: opens "?picture", switches it to streaming mode and flags
 * the entry as opened by the system. True when it did so; false otherwise
 * (something is open, a segment was made already, or the open failed). */
bool ensure_open_segment();

/* The builder of the streaming-mode attribute; `data` points to the
 * requested on flag (int32_t, non-zero on). Answers null when the request
 * changes nothing or is refused: the same flag as the old record; "on" for
 * a segment already streaming or holding a live subsegment; "off" for a
 * streaming segment. Switching on sets SEGMENT_STREAMING and makes the
 * segment its own current streaming segment. */
tt_object_header *build_streaming_mode(tt_segment *segment, tt_object_header *old, const void *data);

/* The builder of the metafile attribute's default record (no data). */
tt_object_header *build_default_metafile(tt_segment *segment, tt_object_header *old, const void *data);

/* The live record of `type` on an attribute list, or null. */
tt_object_header *find_live_attribute(tt_object_header *list, int type);

/* The attribute list head of a segment or geometry item; null for any
 * other object. */
tt_object_header **attribute_list_of(tt_object_header *object);

/* Writes "on" or "off" for the streaming-mode record in force on the open
 * segment (its insertion target, climbing enclosing streaming segments);
 * leaves the buffer untouched when there is none. */
void show_streaming_mode(char *buffer);

/* ---- driver options ----
 * The driver code answers whether a driver-options record names
 * "isolated" and with which value, starts pending displays, and moves a
 * driver between the system's driver lists. Until it installs these the
 * store does not move drivers. */
void set_driver_list_hooks(const tt_driver_list_hooks *hooks);

/* ---- window colours in streaming mode ----
 * The colour code answers whether its data names the window or window
 * contrast targets and, if so, makes a second data holding only those
 * targets (freed with the second routine). */
void set_window_color_hooks(const tt_window_color_hooks *hooks);
