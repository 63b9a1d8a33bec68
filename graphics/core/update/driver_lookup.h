/*
 * driver_lookup.h - finding the display that serves a segment, and a
 * segment's window.
 *
 * A display exists where a segment carries a driver attribute (type 12,
 * tt_driver). Queries that need a display (text extents, screen extents,
 * selection, font searches, computed transforms) find the driver record
 * that serves a segment here, and find it started or brought up to date:
 * a display is started only by an update, so the started forms ask for
 * pending displays to be started and the updated forms run an update.
 * Nothing is reported; every failure is a null result.
 *
 * Every search reads under the shared side of the database lock, which
 * it takes itself (a thread that holds either side holds it again).
 * Starting a display changes the database: the start routines take the
 * exclusive side, which a thread that reads the database cannot take, so
 * from inside an update or a query the started forms find only what is
 * started already. An update asked for from here goes through the public
 * update entry points, which follow their own rules. The records answered
 * are not held, except by hold_started_driver.
 */
#pragma once

#include <cstdint>

struct tt_driver;
struct tt_object_header;
struct tt_segment;
struct tt_window_fields;

/* The live driver record of the one segment `pathname` designates (null
 * or empty: as the pathname grammar reads it), or null. The designated
 * segment goes to *segment (null when the pathname designates none or
 * several). */
tt_driver *find_driver_attribute(const char *pathname, tt_segment **segment);

/* True for a driver record whose request handler is no longer its entry
 * function, i.e. whose display has been made; the nearest-driver searches
 * pass over records that are not. */
bool driver_is_set_up(const tt_driver *driver);

/* The live, set-up driver record of the designated segment or of its
 * nearest owner that has one, up to the root; null when none. The
 * designated segment goes to *segment as for find_driver_attribute. */
tt_driver *find_nearest_driver(const char *pathname, tt_segment **segment);

/* The same search along a path of entries as key_path_to_segments
 * (attributes/net_lookup.h) gives them: `count` entries, outermost first,
 * the last one possibly a geometry item (its owner is searched instead).
 * The path's segments are searched from the innermost outwards, then the
 * owner chain above the outermost. The innermost segment goes to
 * *segment (null for an empty path). */
tt_driver *find_nearest_driver_by_path(tt_object_header *const *entries, int32_t count, tt_segment **segment);

/* Started forms: the driver record found as above, when it has been
 * started (DRIVER_STARTED), else null. When no record is found and the
 * root has a change pending, pending displays are started and the search
 * repeated; a record neither started nor dead gets the pending displays
 * started before its state is read. find_started_driver looks at the
 * designated segment only; the net form and the path form search
 * outwards. */
tt_driver *find_started_driver(const char *pathname);
tt_driver *find_net_started_driver(tt_segment **segment, const char *pathname);

/* find_started_driver's record, started, alive and held (one reference the
 * caller releases), for a caller that goes on using it after the lock is
 * left; null when there is none. */
tt_driver *hold_started_driver(const char *pathname);
tt_driver *find_started_driver_by_path(tt_object_header *const *entries, int32_t count, tt_segment **segment);

/* Updated forms: the driver record found by the nearest-driver search of
 * the pathname, or along the path, when its display has been brought up
 * to date at least once (DRIVER_UPDATING), else null. When no record is
 * found and the root has a change pending, every display is updated
 * (TC_Update_Display) and the search repeated; a record neither updated
 * nor dead has its display updated first: a display marked isolated
 * (SEGMENT_ISOLATED, which every-display updates pass over) alone through
 * its segment's pathname (TC_Update_One_Display), any other with every
 * display. The designated (innermost) segment goes to *segment. */
tt_driver *find_net_updated_driver(tt_segment **segment, const char *pathname);
tt_driver *find_updated_driver_by_path(tt_object_header *const *entries, int32_t count, tt_segment **segment);

/* The segment's window: its own window record, else the window of the
 * last style (among its style references) whose source carries one,
 * found recursively through that source's styles; on a display segment
 * whose driver keeps its own window, the driver's window. Null when the
 * segment has none. Answers the window fields. */
tt_window_fields *find_segment_window(tt_segment *segment);
