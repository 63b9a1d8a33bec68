/*
 * markup_kind.h - what a picked segment is to the markup edit handlers,
 * read from its pathname, and where in a pick's key path the item and its
 * owner lie.
 *
 * Kinds: a comment's review number (-1 for a comment whose name has "_"
 * after "comment"), -2 text, -3 cloud, -4 line, -5 arc, -6 circle,
 * -7 rectangle, -8 polyline, -9 curve, -10 comment icon, -11 anything in
 * a dimension's "measurements" segment, -12 image; 0 for anything else.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <string>

#include "tolvar.h"

/* Kind codes of picked markup. */
enum : int32_t {
    kKindNone = 0,
    kKindCommentUnderscore = -1,
    kKindText = -2,
    kKindCloud = -3,
    kKindLine = -4,
    kKindArc = -5,
    kKindCircle = -6,
    kKindRectangle = -7,
    kKindPolyline = -8,
    kKindCurve = -9,
    kKindIcon = -10,
    kKindDimension = -11,
    kKindImage = -12,
};

/* The editor type that stands for no editor. */
constexpr int32_t kNoEditorType = 99;

/* The kind of the segment with the full pathname; owning_comment is the
 * comment that holds it (-1 outside any comment: the markup item names
 * then count for nothing). editor_type (may be null) is set to the editor
 * type of an item kind and left as it was otherwise. */
REDLINE_EXPORT int32_t MarkupKindOfPath(std::string const &pathname, int32_t *editor_type, TC_Key owning_comment);

/* The item and owner indices into a pick's key path for kind: 1 and 2;
 * both 2 for an icon; for a dimension the segment just below the
 * "measurements" segment of pathname and the one above it. */
REDLINE_EXPORT void MarkupPickIndices(std::string const &pathname, int32_t kind, int *item_index, int *owner_index);

/* The item and owner that a pick whose key path is keys[0..count) found
 * for a markup kind (below -1): false, nothing set, when either index
 * lies at or past count. */
REDLINE_EXPORT bool MarkupItemOfKeys(TC_Key const *keys, int count, std::string const &pathname, int32_t kind,
                                     TC_Key *item, TC_Key *owner);
