/*
 * stamp_edit_handlers.cpp - the stamp edit handler set, its link and the
 * picture pass's entry.
 */
#include "redline/editing/stamp_edit_handlers.h"

#include <cmath>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/markup_selection.h"
#include "platform/nevraview/options.h"
#include "platform/nevrautils/EMouseCursor.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/keys.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/comment_activation.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/redline_addin.h"
#include "redline/commands/delete_commands.h"
#include "redline/commands/markup_command.h"
#include "redline/editing/editor_factories.h"
#include "redline/editing/picture_pass.h"
#include "redline/editors/markup_editor.h"
#include "redline/model/review_model.h"
#include "redline/operators/stamp_operator.h"

namespace {

constexpr uint32_t kDeleteKey = 46;
constexpr unsigned int kHandleCursor = 404;
// Scratch segment under the scene that ConvertInStampSpace creates and deletes again on each call.
constexpr char const kStampSpace[] = "EModifyStamp";

// The events the link subscribes to. OnViewerEvent has a branch for each, so a new entry needs one
// there too.
constexpr int32_t kLinkEvents[] = {nevraview::kEventOperatorDispatcher, nevraview::kEventDocumentSaving};

ITolvarManager *graphics() { return TolvarUtils::Manager(); }

std::string text_of(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

} // namespace

// Without a view the selection set stays null and no pick options are set, which is why later code
// tests both mSelectionSet and the view.
StampEditHandlers::StampEditHandlers(EDocument *document)
    : mDocument(document), mProjection("orthographic"), mAddIn(CurrentAddin())
{
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (!view)
        return;
    mSelectionSet = std::make_unique<ESelectionSet>(view);
    SetPickOptions();
}

// The editors go before the highlights. Unhighlight(kSelection) calls DeleteEditors again, which
// is harmless because the pointers are null by then. The cursor is cleared only if this object had
// set it.
StampEditHandlers::~StampEditHandlers()
{
    DeleteEditors();
    Unhighlight(kHover);
    Unhighlight(kSelection);
    if (mCursorSet && mDocument)
        mDocument->UI()->MouseCursorMgr()->ClearMouseCursor(this);
}

// Needs a document with a view, which the constructor checks before calling. These are the
// starting values on the view's segment; PickItem sets its own on each pick and leaves text out.
void StampEditHandlers::SetPickOptions()
{
    ITolvarManager *m = graphics();
    if (!m)
        return;
    m->TC_Open_Segment_By_Key(mDocument->GetView()->GetViewKey());
    m->TC_Set_Driver_Options("selection proximity = 0.3");
    m->TC_Set_Heuristics("related selection limit=9");
    m->TC_Set_Selectability("everything=off,polylines,edges,text");
    m->TC_Close_Segment();
}

// Model type 1 decides three things: which editor is made, whether the stamp's own camera is used,
// and whether Highlight calls SelectMarkup. A missing document or model counts as not type 1.
bool StampEditHandlers::ModelTypeOne() const
{
    TolvarModel *model = mDocument ? mDocument->GetModel() : nullptr;
    return model && model->GetNevraType() == 1;
}

// The whole path is tested, not just the last name, so a segment nested inside "stamp_3" counts as
// a stamp too.
bool StampEditHandlers::IsStampSegment(TC_Key key)
{
    ITolvarManager *m = graphics();
    if (key == -1 || !m)
        return false;
    EString path;
    m->TC_Show_Segment(key, path);
    return text_of(path).find("stamp_") != std::string::npos;
}

// The window point feeds PickItem, and the viewpoint point feeds the editors' drags.
void StampEditHandlers::StorePositions(NevraEventInfo const &event)
{
    for (int i = 0; i < 3; ++i) {
        mViewpoint[i] = event.viewpoint_point[i];
        mWindow[i] = event.window_point[i];
    }
}

// Picks at the stored window point, so StorePositions must run first. With select the result goes
// to the selected pair, otherwise to the hover pair, but mKind is shared and the hover fields are
// reset in both cases. Returns false only for a hover pick that gave the same result as before; a
// selecting pick returns true even when it hit nothing.
bool StampEditHandlers::PickItem(bool select)
{
    TC_Key const old_item = mHoverItem, old_owner = mHoverOwner;
    bool const old_found = mHoverFound;
    int32_t const old_kind = mKind;
    mKind = 0;
    mHoverFound = false;
    mHoverItem = mHoverOwner = -1;
    if (select)
        mSelectedItem = mSelectedOwner = -1;
    ITolvarManager *m = graphics();
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (m && view) {
        m->TC_Open_Segment_By_Key(view->GetViewKey());
        m->TC_Set_Driver_Options("selection proximity = 0.3");
        m->TC_Set_Heuristics("related selection limit=9");
        m->TC_Set_Selectability("everything=off,polylines,edges");
        int32_t found = m->TC_Compute_Selection(".", ".", "v", mWindow[0], mWindow[1]);
        TC_Key &item = select ? mSelectedItem : mHoverItem;
        TC_Key &owner = select ? mSelectedOwner : mHoverOwner;
        // Goes through the related hits until one lies in a stamp. Hits with fewer than two keys
        // are skipped, as the owner is read from the second. If none is a stamp, the keys still
        // hold the last hit tried, so callers must test mKind rather than the keys.
        while (found && mKind == 0) {
            int32_t count = 0;
            m->TC_Show_Selection_Keys_Count(&count);
            if (count >= 2) {
                std::vector<TC_Key> keys(static_cast<size_t>(count), -1);
                m->TC_Show_Selection_Keys(&count, keys.data());
                item = keys[0];
                owner = keys[1];
                m->TC_Show_Segment(keys[1], mPathname);
                mKind = IsStampSegment(owner) ? 1 : 0;
                if (!select)
                    mHoverFound = true;
                // The item is set to the segment's key, not that of the geometry hit, because
                // ShowHandles opens it as a segment.
                item = keys[1];
            }
            if (mKind == 0)
                found = m->TC_Find_Related_Selection();
        }
        m->TC_Close_Segment();
    }
    if (!select && mHoverItem == old_item && mHoverOwner == old_owner && mHoverFound == old_found &&
        mKind == old_kind)
        return false;
    if (mStampEditor)
        mHoverItem = -1;
    return true;
}

// The handlers own both editors. Nulling the pointers makes repeated calls harmless and makes
// Editor() report that no edit is running.
void StampEditHandlers::DeleteEditors()
{
    delete mStampEditor;
    mStampEditor = nullptr;
    delete mImageEditor;
    mImageEditor = nullptr;
}

// The hover half empties the selection set and redraws only if it held something. The selection
// half drops handles, editors, drawing and markup selection, but does not itself reset
// mSelectedItem or mKind; SelectUnderCursor relies on that, as it picks first and clears the old
// highlight afterwards.
void StampEditHandlers::Unhighlight(Which which)
{
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (which == kHover) {
        if (mSelectionSet && mSelectionSet->GetSize() > 0) {
            mSelectionSet->DeSelectAll();
            if (view)
                view->Update();
        }
        mHighlightedKey = -1;
        return;
    }
    mHandleCount = 0;
    DeleteEditors();
    ITolvarManager *m = graphics();
    if (m && view && view->GetActiveSheetKey() != -1) {
        m->TC_Open_Segment_By_Key(view->GetActiveSheetKey());
        if (TolvarUtils::SegmentExists("filled_highlight"))
            m->TC_Delete_Segment("filled_highlight");
        m->TC_Close_Segment();
    }
    SelectMarkup(-1, 0);
    mSelectedKey = -1;
}

// With no handles HitHandle answers false, so the next press picks afresh instead of grabbing a
// dot that is no longer drawn.
void StampEditHandlers::ClearSelection()
{
    mHandleCount = 0;
    mSelectedKey = -1;
}

// Does nothing when the last pick hit no stamp. mSelectedKey records the stamp that is really
// highlighted, and it is the key OnKeyDown deletes.
void StampEditHandlers::Highlight()
{
    if (mKind == 0)
        return;
    ShowHandles(mSelectedItem);
    if (!ModelTypeOne())
        SelectMarkup(mSelectedItem, 0);
    mSelectedKey = mSelectedItem;
    if (TolvarView *view = mDocument ? mDocument->GetView() : nullptr)
        view->Update();
}

// In model type 1 the scene segment itself does the conversion. Otherwise a scratch segment is
// given the stamp's camera, so that the points are converted through that camera and not the
// scene's. mCamera, mCameraField and mProjection must therefore be filled first, as ShowHandles
// does.
void StampEditHandlers::ConvertInStampSpace(char const *from, char const *to, float (*points)[3], int count)
{
    ITolvarManager *m = graphics();
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (!m || !view)
        return;
    m->TC_Open_Segment_By_Key(view->GetSceneKey());
    if (ModelTypeOne()) {
        for (int i = 0; i < count; ++i)
            m->TC_Compute_Coordinates(".", from, points[i], to, points[i]);
        m->TC_Close_Segment();
        return;
    }
    m->TC_Open_Segment(kStampSpace);
    m->TC_Flush_Segment(".");
    m->TC_Set_Camera(mCamera[0], mCamera[1], mCamera[2], mProjection.GetAsUTF8() ? mProjection.GetAsUTF8() : "",
                     mCameraField[0], mCameraField[1]);
    for (int i = 0; i < count; ++i)
        m->TC_Compute_Coordinates(".", from, points[i], to, points[i]);
    m->TC_Close_Segment();
    // The second close matches the opening of the scene. The scene is then opened again to delete
    // the scratch segment, which must not be open itself at that point.
    m->TC_Close_Segment();
    m->TC_Open_Segment_By_Key(view->GetSceneKey());
    if (TolvarUtils::SegmentExists(kStampSpace))
        m->TC_Delete_Segment(kStampSpace);
    m->TC_Close_Segment();
}

// Reads the stamp's camera and corner markers, converts the corners for hit testing and draws
// outline and dots. The camera has to come first because each conversion below depends on it.
void StampEditHandlers::ShowHandles(TC_Key item)
{
    mHandleCount = 0;
    ITolvarManager *m = graphics();
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (item == -1 || !m || !view)
        return;
    // Cleared so that no camera values of the previously selected stamp remain.
    for (auto &row : mCamera)
        row[0] = row[1] = row[2] = 0;
    mCameraField[0] = mCameraField[1] = 0;
    mProjection = EString("orthographic");
    int corners = 0;
    if (mKind != 0) {
        m->TC_Open_Segment_By_Key(item);
        if (!ModelTypeOne())
            m->TC_Show_Net_Camera(mCamera[0], mCamera[1], mCamera[2], &mCameraField[0], &mCameraField[1],
                                  mProjection);
        m->TC_Begin_Contents_Search(".", "marker");
        EString type;
        TC_Key key = -1;
        // The corners are the first four markers in search order; further ones are ignored, as
        // mHandles has room for four corners and the closing point.
        while (corners < 4 && m->TC_Find_Contents(type, &key)) {
            m->TC_Show_Marker(key, &mHandles[corners][0], &mHandles[corners][1], &mHandles[corners][2]);
            ++corners;
        }
        m->TC_End_Contents_Search();
        m->TC_Close_Segment();
        // The fifth point repeats the first, so that the polyline of five points closes the
        // outline.
        for (int i = 0; i < 3; ++i)
            mHandles[4][i] = mHandles[0][i];
    }
    mHandleCount = corners;
    // Measures how long four pixels are in viewpoint units. That length d becomes the dots'
    // radius, so they come out the same size on screen at whatever zoom they are drawn.
    float pixels[2][3] = {{0, 0, 0}, {4, 0, 0}};
    ConvertInStampSpace("local pixels", "viewpoint", pixels, 2);
    float const diff[3] = {pixels[1][0] - pixels[0][0], pixels[1][1] - pixels[0][1], pixels[1][2] - pixels[0][2]};
    float const d = static_cast<float>(m->TC_Compute_Vector_Length(static_cast<void const *>(diff)));
    TC_Key const sheet = view->GetActiveSheetKey();
    if (sheet == -1) {
        // Nowhere to draw; the corners still answer the pointer.
        ConvertInStampSpace("world", "viewpoint", mHandles, mHandleCount);
        return;
    }
    // The world coordinates are copied before the next conversion overwrites mHandles in place:
    // the drawing needs world points, while HitHandle compares viewpoint points.
    float outline[5][3];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j)
            outline[i][j] = mHandles[i][j];
    ConvertInStampSpace("world", "viewpoint", mHandles, mHandleCount);
    float dots[4][3][3];
    for (int i = 0; i < mHandleCount; ++i) {
        float const *p = mHandles[i];
        // Three points on a circle of radius d around the corner: right, top and left. For a
        // corner at x 10, y 5 and d 0.2 they are (10.2, 5), (10, 5.2) and (9.8, 5), each with z
        // lowered by d. They are worked out in viewpoint space and then converted back to world
        // for drawing.
        float const a[3][3] = {{p[0] + d, p[1], p[2] - d}, {p[0], p[1] + d, p[2] - d}, {p[0] - d, p[1], p[2] - d}};
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                dots[i][k][j] = a[k][j];
        ConvertInStampSpace("viewpoint", "world", dots[i], 3);
    }
    m->TC_Open_Segment_By_Key(sheet);
    // The insertions below add to what this segment already holds. Each path to Highlight has gone
    // through Unhighlight(kSelection) first, which deletes the old drawing.
    m->TC_Open_Segment("filled_highlight");
    m->TC_Set_Color_By_Value("edges", "RGB", 0, 0, 0);
    m->TC_Set_Color_By_Value("faces", "RGB", 1, 1, 0);
    m->TC_Set_Line_Weight(2.0);
    m->TC_Set_Edge_Weight(2.0);
    m->TC_Set_Visibility("faces=on,edges=on,cutting planes=off");
    m->TC_Set_Visibility("lighting=off");
    m->TC_Set_Rendering_Options("depth range=(0, 0.1), no simple shadow");
    m->TC_Set_Heuristics("exclude bounding");
    // The world points were computed through the stamp's camera, so they must be drawn with the
    // same one to land on the stamp.
    if (!ModelTypeOne())
        m->TC_Set_Camera(mCamera[0], mCamera[1], mCamera[2], mProjection.GetAsUTF8() ? mProjection.GetAsUTF8() : "",
                         mCameraField[0], mCameraField[1]);
    // The colour holds red in the lowest byte, then green, then blue: 0xFF8000 gives red 0, green
    // 128/255 and blue 1.
    uint32_t const colour = NevraOptions::GetOptions().markupColor;
    m->TC_Set_Line_Weight(2.0);
    m->TC_Set_Color_By_Value("lines", "RGB", (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                             ((colour >> 16) & 0xFF) / 255.0);
    m->TC_Insert_Polyline(5, &outline[0][0]);
    for (int i = 0; i < mHandleCount; ++i)
        m->TC_Insert_Circle(dots[i][0], dots[i][1], dots[i][2]);
    m->TC_Close_Segment();
    m->TC_Close_Segment();
}

// Nine pixels in viewpoint units, measured anew on each call so that it follows the zoom. It is
// larger than the four-pixel dots, which makes them easier to grab. The result 0 matches nothing,
// because HitHandle compares with a strict less-than.
float StampEditHandlers::HandleRadius() const
{
    ITolvarManager *m = graphics();
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (!m || !view)
        return 0;
    float a[3] = {0, 0, 0}, b[3] = {9, 0, 0};
    m->TC_Open_Segment_By_Key(view->GetSceneKey());
    m->TC_Compute_Coordinates(".", "local pixels", a, "viewpoint", a);
    m->TC_Compute_Coordinates(".", "local pixels", b, "viewpoint", b);
    m->TC_Close_Segment();
    float const d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    return static_cast<float>(m->TC_Compute_Vector_Length(static_cast<void const *>(d)));
}

// Tests a square around each corner in viewpoint x and y and ignores z. With r 0.09 and a corner
// at (1, 1), a pointer at (1.05, 0.95) hits and one at (1.10, 1) misses. The first match wins.
// mHandleIndex is 0 after a miss as well, so only the return value tells a hit.
bool StampEditHandlers::HitHandle(NevraEventInfo const &event)
{
    mHandleIndex = 0;
    if (mHandleCount == 0)
        return false;
    ITolvarManager *m = graphics();
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (!m || !view)
        return false;
    float const r = HandleRadius();
    float p[3] = {event.world_point[0], event.world_point[1], event.world_point[2]};
    m->TC_Open_Segment_By_Key(view->GetSceneKey());
    m->TC_Compute_Coordinates(".", "world", p, "viewpoint", p);
    m->TC_Close_Segment();
    for (int i = 0; i < mHandleCount; ++i) {
        if (std::fabs(mHandles[i][0] - p[0]) < r && std::fabs(mHandles[i][1] - p[1]) < r) {
            mHandleIndex = i;
            return true;
        }
    }
    return false;
}

// The order matters: the pick sets the new item, the old highlight is removed, and then the new
// one is drawn. A click on empty space leaves mKind 0, so the old handles go and Highlight draws
// none.
void StampEditHandlers::SelectUnderCursor()
{
    PickItem(true);
    Unhighlight(kHover);
    Unhighlight(kSelection);
    Highlight();
    if (mKind != 0) {
        if (ITolvarManager *m = graphics())
            m->TC_Update_Display();
    }
    mHighlightedKey = -1;
}

// Makes no editor when no maker is registered or there is no view, so callers must check Editor().
// An earlier editor must be gone already, since its pointer would be overwritten; both callers run
// Unhighlight(kSelection) first, which deletes it.
void StampEditHandlers::MakeEditor()
{
    StampEditorMaker make = EditingEditorFactories().makeStampEditor;
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (!make || !view)
        return;
    bool const image = ModelTypeOne();
    EModifyMarkup *editor = make(image, view, mSelectedItem, mSelectedOwner, mAddIn);
    (image ? mImageEditor : mStampEditor) = editor;
}

bool StampEditHandlers::OnMouseMove(NevraEventInfo &event, bool handled)
{
    EDocUI_MouseCursor_Mgr *cursors = mDocument ? mDocument->UI()->MouseCursorMgr() : nullptr;
    // Another handler has taken the event, so the hover state and the cursor are given up.
    if (handled) {
        Unhighlight(kHover);
        mHighlightedKey = -1;
        if (cursors)
            cursors->ClearMouseCursor(this);
        mCursorSet = false;
        return false;
    }
    StorePositions(event);
    // Handles come before picking: over a dot the event is claimed and the hover pick is skipped.
    if (HitHandle(event)) {
        if (cursors)
            cursors->SetMouseCursor(EMouseCursor(kHandleCursor, RedlineResources()), this);
        mCursorSet = true;
        return true;
    }
    if (mCursorSet) {
        if (cursors)
            cursors->ClearMouseCursor(this);
        mCursorSet = false;
    }
    // Nothing changed under the pointer, so the highlight needs no work; the event is still
    // claimed while over a stamp.
    if (!PickItem(false))
        return mKind != 0;
    if ((mHighlightedKey == -1 || mHighlightedKey != mSelectedKey) &&
        (mKind == 0 || (mHighlightedKey != mHoverOwner && mHighlightedKey != mHoverItem))) {
        Unhighlight(kHover);
        mHighlightedKey = -1;
    }
    return mKind != 0;
}

bool StampEditHandlers::OnClick(NevraEventInfo &event)
{
    StorePositions(event);
    SelectUnderCursor();
    if (mAddIn)
        mAddIn->RefreshCommandStates();
    return mKind != 0;
}

// A press on a handle starts an edit at once. A press elsewhere only selects, and OnDrag may turn
// it into a move of the whole stamp. The pixel position is kept for OnDrag's distance test.
bool StampEditHandlers::OnBeginDrag(NevraEventInfo &event)
{
    for (int i = 0; i < 3; ++i)
        mPress[i] = event.pixel_point[i];
    StorePositions(event);
    if (!HitHandle(event)) {
        SelectUnderCursor();
        if (mAddIn)
            mAddIn->RefreshCommandStates();
        return mKind != 0;
    }
    // Removes the handles for the length of the drag. mSelectedItem still names the stamp, and
    // MakeEditor passes it on.
    Unhighlight(kSelection);
    MakeEditor();
    if (EModifyMarkup *editor = Editor()) {
        editor->BeginDrag(mViewpoint, event);
        mEditing = true;
    }
    return true;
}

bool StampEditHandlers::OnDrag(NevraEventInfo &event)
{
    if (mSelectedItem == -1)
        return false;
    // The drag must pass three pixels on either axis before an editor is made, so a slightly shaky
    // click does not move the stamp. After a press at x 100, 103 is not enough and 104 is.
    if (!Editor() && mKind != 0 &&
        (std::fabs(event.pixel_point[0] - mPress[0]) > 3 || std::fabs(event.pixel_point[1] - mPress[1]) > 3)) {
        // Kept across Unhighlight, so that MakeEditor surely gets the stamp that was pressed.
        TC_Key const item = mSelectedItem;
        Unhighlight(kSelection);
        mSelectedItem = item;
        MakeEditor();
        if (EModifyMarkup *editor = Editor()) {
            // mViewpoint has not yet taken this event's point, so the edit begins at the position
            // stored earlier, and the Drag call below brings it to the current one. The movement
            // made before the threshold is not lost.
            editor->SetMoveWhole();
            editor->BeginDrag(mViewpoint, event);
        }
    }
    if (mKind == 0)
        return false;
    EModifyMarkup *editor = Editor();
    // Below the threshold the drag is still claimed, because it began on a stamp.
    if (!editor)
        return true;
    for (int i = 0; i < 3; ++i)
        mViewpoint[i] = event.viewpoint_point[i];
    editor->Drag(mViewpoint, event);
    return true;
}

bool StampEditHandlers::OnEndDrag(NevraEventInfo &event)
{
    EModifyMarkup *editor = Editor();
    if (!editor)
        return false;
    // The editor returns the key to select from now on. It must be read before DeleteEditors, and
    // Highlight then shows the handles at the stamp's new place.
    mSelectedItem = editor->EndDrag(mViewpoint, event);
    DeleteEditors();
    mEditing = false;
    Highlight();
    return true;
}

bool StampEditHandlers::OnCancelDrag()
{
    if (!Editor())
        return false;
    // The editor is deleted without EndDrag, and the handles come back on the item that was
    // selected before.
    DeleteEditors();
    mEditing = false;
    Highlight();
    return true;
}

bool StampEditHandlers::OnKeyDown(NevraEventInfo &event)
{
    // The low byte of the flags is read as a signed number and only positive values are refused:
    // 0x02 stops the key, 0x80 reads as -128 and does not.
    if (static_cast<int8_t>(event.flags & 0xFF) > 0 || event.key != kDeleteKey || mSelectedItem == -1 || mKind == 0)
        return false;
    // Saved first, because Unhighlight(kSelection) sets mSelectedKey to -1. The handles and
    // editors are gone before the command deletes the stamp.
    TC_Key const key = mSelectedKey;
    Unhighlight(kHover);
    Unhighlight(kSelection);
    ECmdDeleteMarkup command(mDocument, key);
    RunCommand(command);
    mSelectedKey = -1;
    return true;
}

// Members are built in the order the class declares them, so the handlers exist before the
// listener can deliver an event. The listener is also destroyed before them.
StampEditHandlerLink::StampEditHandlerLink(EDocument *document)
    : mDocument(document), mHandlers(std::make_unique<StampEditHandlers>(document)),
      mListener(CurrentEventSource(), &StampEditHandlerLink::OnViewerEvent, this, true)
{
}

StampEditHandlerLink::~StampEditHandlerLink()
{
    // The dispatchers hold plain pointers to the handlers, so these must be taken off before
    // mHandlers is destroyed.
    EDocOperatorMgr *operators = mDocument ? mDocument->GetOperatorMgr() : nullptr;
    StampEditHandlers *h = mHandlers.get();
    for (EOpEventDispatcher *dispatcher : mDispatchers) {
        // Only a dispatcher still on the stack is alive (see
        // MarkupEditHandlerLink).
        if (!operators || !operators->Holds(dispatcher))
            continue;
        dispatcher->RemoveMoveHandler(h);
        dispatcher->RemoveDragHandler(kDispatchLeft, h);
        dispatcher->RemoveClickHandler(kDispatchLeft, h);
        dispatcher->RemoveKeyPressHandler(h);
    }
}

// Static, as the listener takes a plain function; the link arrives through context. Calls of a
// kind other than kNotify ask for the subscription to be changed and carry no event to handle.
void StampEditHandlerLink::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *self = static_cast<StampEditHandlerLink *>(context);
    if (kind != ViewerEventListener::kNotify) {
        self->mListener.Subscription(kind, kLinkEvents, sizeof kLinkEvents / sizeof kLinkEvents[0]);
        return;
    }
    if (!event)
        return;
    // Handled without comparing documents here, because PicturePass makes that check itself.
    if (event->Id() == nevraview::kEventDocumentSaving) {
        self->PicturePass(event->Payload<EDocument *>());
        return;
    }
    if (event->Id() != nevraview::kEventOperatorDispatcher)
        return;
    auto const announcement = event->Payload<NevraDispatcherAnnouncement>();
    if (announcement.document != self->mDocument || !announcement.dispatcher)
        return;
    EOpEventDispatcher *dispatcher = announcement.dispatcher;
    StampEditHandlers *h = self->mHandlers.get();
    dispatcher->AddMoveHandler(h);
    dispatcher->AddDragHandler(kDispatchLeft, h);
    dispatcher->AddClickHandler(kDispatchLeft, h);
    dispatcher->AddKeyPressHandler(h);
    // Remembered so that the destructor can remove the handlers again.
    self->mDispatchers.push_back(dispatcher);
}

// An unfinished stamp operation on the link's own document is ended first, before the argument is
// compared; the pass itself runs only for the link's document.
void StampEditHandlerLink::PicturePass(EDocument *document)
{
    EDocOperatorMgr *operators = mDocument ? mDocument->GetOperatorMgr() : nullptr;
    NevraOperator *current = operators ? operators->GetOperator() : nullptr;
    if (current && current->GetOperatorID() == StampOperatorId()) {
        auto *stamp = static_cast<EOpStamp *>(current);
        if (stamp->StampsKey() != -1) {
            // As Escape does: the unplaced stamp goes, and the tool.
            NevraEventInfo escape;
            escape.key = platform::ui::kKeyEscape;
            stamp->OnKeyDown(escape);
            // The key handling may already have left the operator. Only the pointers are compared,
            // so an operator that is gone is neither used nor exited a second time.
            if (operators->GetOperator() == current)
                operators->ExitCurrentOperator();
        }
    }
    if (document != mDocument || !mDocument || !mDocument->GetView())
        return;
    // Done before the scan, which deletes the handle drawing: otherwise HitHandle would go on
    // answering for dots that are not there.
    mHandlers->ClearSelection();
    // The scan's destructor runs when this function returns, after both scans, and does the final
    // cleanup and redraw.
    EPictureScan scan(mDocument->GetView());
    scan.ScanStamps();
    scan.ScanCommentImages();
}
