/*
 * pair_evaluation.h - measuring a pair of picks: dispatch on the two kind
 * codes to the evaluator of that pair (point, edge, hole, face in the
 * combinations a user can pick), which fills the pair result and sets the
 * picks' reported points.
 *
 * GUI thread only.
 */
#pragma once

#include "graphics/core/include/tolvar.h"
#include "platform/base/export.h"

class EPairResult;
class EPickItem;
class TolvarView;

/* What a dimension holds while it evaluates its picks. */
struct EPairContext {
    bool preview = false;  // the second pick is only hovered
    EPickItem *first = nullptr;
    EPickItem *second = nullptr;
    EPairResult *pair = nullptr;
    bool isDrawing = false;
    TolvarView *view = nullptr;
    TC_Key pickKey = -1;   // the segment the second pick hit
};

/* Stores the picks, the pair result, the pick key and the drawing flag in
 * context (view and preview flag are the caller's), initialises the pair
 * result and measures the pair. A hole with nothing after it gives the hole
 * values; a hole in any other pair is measured as a point at its centre,
 * which becomes its reported point, and its axis is offered as the plane
 * normal. Pairs no evaluator takes leave the pair result initialised.
 * Null picks or a null pair result: nothing happens. */
REDLINE_EXPORT void EvaluatePair(EPickItem *pick1, EPairContext *context, EPickItem *pick2, EPairResult *pair,
                                 TC_Key pick_key, bool is_drawing);
