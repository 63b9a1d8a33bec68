/*
 * markup_editors.cpp - the factory of the markup editors.
 */
#include "redline/editors/markup_editors.h"

#include "redline/editors/arc_editors.h"
#include "redline/editors/box_editors.h"
#include "redline/editors/dimension_editor.h"
#include "redline/editors/line_editors.h"
#include "redline/editors/picture_editors.h"
#include "redline/editors/text_box_editor.h"
#include "redline/model/review_model.h"

// Picks the editor class for a markup item by its type number and hands the new object to the
// caller. Two tests come before anything is allocated, so a refusal leaves nothing to free: the
// item key must be real, and the comment that owns the parent must belong to the current review.
// Callers have to expect null.
EModifyMarkup *CreateMarkupEditor(TC_Key parent, TolvarView *view, int32_t type, TC_Key item, RedlineAddIn *addin)
{
    if (item == -1)
        return nullptr;
    // Markup of another reviewer's review is only looked at.
    if (ReviewOfComment(view, FindOwningComment(parent)) != FindCurrentReview(view))
        return nullptr;
    EModifyMarkup *editor = nullptr;
    switch (type) {
    case 0: editor = new EModifyLine(view, addin, item, parent); break;
    case 1: editor = new EModifyCircle(view, addin, item, parent); break;
    case 2: editor = new EModifyArc(view, addin, item, parent); break;
    case 3: editor = new EModifyPolyline(view, addin, item, parent); break;
    case 4: editor = new EModifyCurve(view, addin, item, parent); break;
    case 5: editor = new EModifyCloud(view, addin, item, parent); break;
    case 6: editor = new EModifyTextBox(view, addin, item, parent); break;
    case 8: editor = new EModifyDimension(view, addin, item, parent); break;
    case 9: editor = new EModifyImage(view, addin, item, parent); break;
    default: return nullptr; // 7 (icons) and the rest
    }
    // The base starts with type 99, and the number is stored after construction, so no editor
    // constructor can read it from ItemType.
    editor->SetItemType(type);
    return editor;
}
