/*
 * markup_editors.h - the factory of the markup editors: the editor that
 * changes an existing markup item of a given type.
 *
 * Types, chosen by the edit handlers from the item's name prefix:
 * 0 "line_", 1 "circle_", 2 "arc_", 3 "rectangle_" and "polyline_",
 * 4 "curve_", 5 "cloud_", 6 "text_", 7 "icon" (not editable),
 * 8 "measurements" (stored dimensions), 9 "image_". Stamps get their
 * editor from the stamp edit handlers (picture_editors.h).
 *
 * GUI thread only.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include "tolvar.h"

class EModifyMarkup;
class RedlineAddIn;
class TolvarView;

/* A new editor (owned by the caller) of the item segment item, held by
 * the segment parent, on view, with its type stored; none for an item key
 * of -1, for an item of a comment outside the current reviewer's review,
 * for type 7 and for a type outside 0 to 9. Type 8 gives none until the
 * dimension editor exists. */
REDLINE_EXPORT EModifyMarkup *CreateMarkupEditor(TC_Key parent, TolvarView *view, int32_t type, TC_Key item,
                                                 RedlineAddIn *addin);
