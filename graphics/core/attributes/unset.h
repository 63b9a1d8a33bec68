/*
 * unset.h - removing attributes: a whole attribute of one type from the
 * open segment (TC_UnSet_ entries), single named options from the record
 * of one type (TC_UnSet_One_ entries), and the local values that a single
 * edge, vertex, face or region of a shell or mesh carries while one is
 * open.
 *
 * Removal goes through the same reconciliation and change marks as
 * setting, and like setting it reports nothing: what is not there, or may
 * not be removed (the root segment keeps its attributes; a streaming
 * segment is left alone), stays as it is.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_option_list;
struct tt_segment;

/* Change mark of a shell whose face lost a local visibility while it was
 * locally visible (with triangle strips). */
constexpr uint32_t MARK_FACE_VISIBILITY_REMOVED = 0x194939B;

/* User-option modes of a removal request. */
constexpr int32_t UNSET_USER_OPTIONS = 0;
constexpr int32_t UNSET_UNICODE_OPTIONS = 2;

/* What a TC_UnSet_One_ entry asks: the type, the parsed names (option
 * list, or colour-target list for type 5) and for type 29 the mode. */
struct tt_unset_request {
    int32_t type;
    const tt_option_list *list;
    int32_t user_option_mode;
};

/* Removes the attribute of `type` from the open segment (with nothing
 * open, "?picture" as the store opens it). Takes the exclusive side of
 * the database lock itself. */
void unset_attribute(int type);

/* Removes the live record of `type` from the segment unless the segment
 * is the root or streaming. The caller holds the exclusive side. */
void unset_segment_attribute(tt_segment *segment, int type);

/* The TC_UnSet_One_ dispatcher: acts by the open item's kind; frees the
 * list in every case. */
void unset_one_attribute(int type, tt_option_list *list, int32_t user_option_mode);

/* Edits the live record of the request's type on `target` (a segment or a
 * geometry item) in place, deleting it when nothing is left. The caller
 * holds the exclusive side. */
void unset_named_options(tt_object_header *target, const tt_unset_request &request);

/* Clears, at the open vertex of a shell, mesh or polycylinder, the colours
 * of the targets named (0x200 marker, 0x8 edge, 0x1 or 0x2 face). The
 * caller holds the exclusive side. */
void unset_vertex_colors(uint32_t targets);
