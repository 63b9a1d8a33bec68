/*
 * windows.h - the window attribute (type 8), which makes a segment a
 * sub-window of its parent's window, and the window frame attribute
 * (type 6), which says whether a frame is drawn around it.
 *
 * A window is given in its parent window's coordinates, where the parent
 * spans -1 to 1 both ways. The window record also holds the damage regions
 * that change marks accumulate for it (change_marks.h): the module installs
 * the reader through which the marks find them. The net window of nested
 * windows is the innermost one mapped into the outermost's coordinates.
 */
#pragma once

#include <cstdint>

#include "database/change_marks.h"
#include "runtime/object.h"

struct tt_segment;

/* The window record: the extent (left, right, bottom, top) and the damage
 * regions the marks keep; zero but the extent when it is made. */
struct tt_window {
    tt_object_header header;
    tt_window_fields fields;
};

/* The window frame record: -1 on, 0 off. */
struct tt_window_frame {
    tt_object_header header;
    int32_t value;
};

/* Snaps an extent to the parent's edges: a left or bottom edge strictly
 * between -1.0001 and -1 becomes -1, a right or top edge strictly between
 * 1 and 1.0001 becomes 1. Answers false when the result is empty (right
 * not above left or top not above bottom). */
bool check_window_extent(tt_window_region *extent);

/* What TC_Set_Window hands the window builder: the checked extent, and
 * where the builder notes the segment when it had no window before (so
 * that the setter brings it to the front once the record is stored). */
struct tt_window_setting {
    tt_window_region extent;
    tt_segment *gained;
};

/* Builders. Window data: a tt_window_setting *; no change when the old
 * record has equal edges. Frame data: a const int32_t * (-1 or 0); no
 * change when the old record has the same word. */
tt_object_header *build_window(tt_segment *owner, tt_object_header *old, const void *data);
tt_object_header *build_window_frame(tt_segment *owner, tt_object_header *old, const void *data);

/* The window fields of a window record; null for any other record. */
tt_window_fields *window_record_fields(tt_object_header *record);

/* The net merge of windows: the first contributing record is copied
 * (extent only), each later one replaces it mapped into its coordinates:
 * bound = centre + half size x local bound, per axis. */
tt_object_header *merge_window(tt_object_header *net, const tt_object_header *local, const uint32_t *locks);
