/*
 * editor_factories.h - where the edit handlers get their editors from.
 *
 * The handler sets make an editor for every gesture through these slots:
 * the markup editor of an item type (0 line, 1 circle, 2 arc, 3 rectangle
 * or polyline, 4 curve, 5 cloud, 6 text, 8 dimension, 9 image) and the
 * stamp editor (an image editor in documents of model type 1). An empty
 * slot, or one that answers null, makes no editor: the gesture then does
 * nothing. They start as the editors of redline/editors.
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

typedef EModifyMarkup *(*MarkupEditorMaker)(TC_Key parent, TolvarView *view, int32_t type, TC_Key item,
                                            RedlineAddIn *addin);
/* image set: the image editor of a model of type 1, else the stamp
 * editor. */
typedef EModifyMarkup *(*StampEditorMaker)(bool image, TolvarView *view, TC_Key item, TC_Key parent,
                                           RedlineAddIn *addin);

struct EditorFactories {
    MarkupEditorMaker makeMarkupEditor = nullptr;
    StampEditorMaker makeStampEditor = nullptr;
};

/* The one table of the library. */
REDLINE_EXPORT EditorFactories &EditingEditorFactories();
/* The editors of redline/editors: CreateMarkupEditor, and the stamp or
 * image editor. */
REDLINE_EXPORT EditorFactories DefaultEditorFactories();
