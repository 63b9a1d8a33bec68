/*
 * markup_edit_handlers.cpp - the markup edit handler set and its link.
 */
#include "redline/editing/markup_edit_handlers.h"

#include <cmath>
#include <iterator>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/markup_selection.h"
#include "platform/nevraview/options.h"
#include "platform/nevrautils/EContextMenu.h"
#include "platform/nevrautils/EMouseCursor.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/comment_activation.h"
#include "redline/addin/redline_addin.h"
#include "redline/commands/delete_commands.h"
#include "redline/commands/markup_command.h"
#include "redline/commands/select_command.h"
#include "redline/draw/markup_drawing.h"
#include "redline/editing/editor_factories.h"
#include "redline/editing/markup_kind.h"
#include "redline/editors/markup_editor.h"
#include "redline/model/review_model.h"

namespace {

/* The Delete key and the cursor shown over a handle. */
constexpr uint32_t kDeleteKey = 46;
constexpr unsigned int kHandleCursor = 404;
/* Selection flags of a dragged markup selection. */
constexpr uint32_t kDragSelectionFlags = 512;
constexpr uint32_t kDragSelectionMoreFlags = 0x20000;

// The same four ids have cases in OnViewerEvent. An id added here without a case there is ignored,
// and a case without an id here is not subscribed by this list.
constexpr int32_t kHandlerEvents[] = {nevraview::kEventMarkupChanged, nevraview::kEventViewer2003,
                                      nevraview::kEventMarkupCommand, nevraview::kEventViewer106};

ITolvarManager *graphics() { return TolvarUtils::Manager(); }

// A null pointer becomes the empty string, because building a std::string from null is undefined.
std::string text_of(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

// The key -1 stands for no item and is turned away before the manager is asked. ShowHandles relies
// on this test before it opens an item as a segment.
bool is_segment(ITolvarManager *m, TC_Key key)
{
    if (key == -1)
        return false;
    EString type;
    m->TC_Show_Key_Type(key, type);
    return text_of(type) == "segment";
}

/* The first item of kind in the open segment, -1 when none. */
TC_Key first_of(ITolvarManager *m, char const *kind)
{
    TC_Key found = -1;
    m->TC_Begin_Contents_Search(".", kind);
    EString type;
    TC_Key key = -1;
    // One find is enough, since only the first match is wanted. The search is ended below whether
    // or not something was found, so that begin and end stay paired.
    if (m->TC_Find_Contents(type, &key))
        found = key;
    m->TC_End_Contents_Search();
    return found;
}

/* Up to max marker positions of the open segment, in contents order. */
void read_markers(ITolvarManager *m, std::vector<float> &points, int max)
{
    m->TC_Begin_Contents_Search(".", "marker");
    EString type;
    TC_Key key = -1;
    int n = 0;
    // The count is tested before the find, so no further marker is fetched once max is reached.
    // Four markers add 12 floats to points.
    while (n < max && m->TC_Find_Contents(type, &key)) {
        float p[3] = {0, 0, 0};
        m->TC_Show_Marker(key, &p[0], &p[1], &p[2]);
        points.insert(points.end(), p, p + 3);
        ++n;
    }
    m->TC_End_Contents_Search();
}

// Points lie flat in the vector, three floats to a point, so point i starts at index 3 * i and the
// number of points is size / 3.
void push_point(std::vector<float> &points, float const *p) { points.insert(points.end(), p, p + 3); }

/* The first point of the open segment's first line; false when none. */
bool first_line_start(ITolvarManager *m, std::vector<float> &points)
{
    TC_Key const line = first_of(m, "line");
    if (line == -1)
        return false;
    float a[3], b[3];
    m->TC_Show_Line(line, &a[0], &a[1], &a[2], &b[0], &b[1], &b[2]);
    push_point(points, a);
    return true;
}

} // namespace

// Ties the handler set to its document and prepares the view for picking. A pointer move fills the
// hover fields and mKind, a press fills the selected fields and shows handles, and a drag makes an
// editor that does the actual change. Without a view no selection set is made here, which is why
// Highlight and Unhighlight test mSelectionSet. The pick settings made here are set again by
// PickItem before it picks, there without text.
MarkupEditHandlers::MarkupEditHandlers(EDocument *document)
    : mDocument(document), mAddIn(CurrentAddin()),
      mListener(CurrentEventSource(), &MarkupEditHandlers::OnViewerEvent, this, true)
{
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (!view)
        return;
    mSelectionSet = std::make_unique<ESelectionSet>(view);
    if (ITolvarManager *m = graphics()) {
        m->TC_Open_Segment_By_Key(view->GetViewKey());
        m->TC_Set_Driver_Options("selection proximity = 0.3");
        m->TC_Set_Heuristics("related selection limit=9");
        m->TC_Set_Selectability("everything=off,polylines,edges,text");
        m->TC_Close_Segment();
    }
}

// The editor goes first, then the hover highlight and the handle dots are taken out of the view.
// The cursor was set with this object as its owner, so it is cleared under the same pointer while
// that is still valid.
MarkupEditHandlers::~MarkupEditHandlers()
{
    DeleteEditor();
    Unhighlight(kHover, false);
    Unhighlight(kSelection, false);
    if (mCursorSet && mDocument)
        mDocument->UI()->MouseCursorMgr()->ClearMouseCursor(this);
}

void MarkupEditHandlers::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *self = static_cast<MarkupEditHandlers *>(context);
    // Any kind other than a notification concerns the subscription itself, and is passed on with
    // the list of ids instead of being read as an event.
    if (kind != ViewerEventListener::kNotify) {
        self->mListener.Subscription(kind, kHandlerEvents, sizeof kHandlerEvents / sizeof kHandlerEvents[0]);
        return;
    }
    if (!event)
        return;
    switch (event->Id()) {
    case nevraview::kEventMarkupChanged:
    case nevraview::kEventViewer2003:
        self->ResetSelection();
        return;
    case nevraview::kEventMarkupCommand:
        self->BeginTextEdit();
        return;
    case nevraview::kEventViewer106:
        self->DropEditor();
        return;
    default:
        return;
    }
}

// Keeps the pointer in two coordinate systems: the viewpoint point is what editors get for a drag,
// the window point is what picks and hit tests use. It must run before PickItem, which takes no
// position of its own and reads mWindow.
void MarkupEditHandlers::StorePositions(NevraEventInfo const &event)
{
    for (int i = 0; i < 3; ++i) {
        mViewpoint[i] = event.viewpoint_point[i];
        mWindow[i] = event.window_point[i];
    }
}

// Converts the pixel points (0, 0, 0) and (pixels, 0, 0) to viewpoint coordinates and measures the
// distance between them. Sizes made from it, the 4-pixel dots and the 9-pixel reach of a handle,
// therefore follow the zoom. Answers 0 when there is no manager or no view.
float MarkupEditHandlers::PixelLength(float pixels) const
{
    ITolvarManager *m = graphics();
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (!m || !view)
        return 0;
    float a[3] = {0, 0, 0}, b[3] = {pixels, 0, 0};
    m->TC_Open_Segment_By_Key(view->GetSceneKey());
    m->TC_Compute_Coordinates(".", "local pixels", a, "viewpoint", a);
    m->TC_Compute_Coordinates(".", "local pixels", b, "viewpoint", b);
    m->TC_Close_Segment();
    float const d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    return static_cast<float>(m->TC_Compute_Vector_Length(static_cast<void const *>(d)));
}

void MarkupEditHandlers::RefreshStates()
{
    if (mAddIn)
        mAddIn->RefreshCommandStates();
}

// Finds the markup under mWindow and leaves its kind in mKind, 0 for none. With select set the
// keys go to the selected fields, otherwise to the hover fields; the hover fields are cleared in
// both cases. Related picks are walked until one has a kind. A selecting pick answers true even
// when it finds nothing, while a hover pick answers false when item, owner, flag and kind are the
// same as before, so that the caller can leave the drawn highlight alone.
bool MarkupEditHandlers::PickItem(bool select)
{
    TC_Key const old_item = mHoverItem, old_owner = mHoverOwner;
    bool const old_markup = mHoverIsMarkup;
    int32_t const old_kind = mKind;
    mKind = 0;
    mHoverIsMarkup = false;
    mHoverItem = mHoverOwner = -1;
    if (select) {
        mSelectedIsMarkup = false;
        mSelectedItem = mSelectedOwner = -1;
    }
    ITolvarManager *m = graphics();
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (m && view) {
        m->TC_Open_Segment_By_Key(view->GetViewKey());
        m->TC_Set_Driver_Options("selection proximity = 0.3");
        m->TC_Set_Heuristics("related selection limit=9");
        m->TC_Set_Selectability("everything=off,polylines,edges");
        int32_t found = m->TC_Compute_Selection(".", ".", "v", mWindow[0], mWindow[1]);
        // The references choose the set of fields once, so that the loop below serves hover and
        // selection alike.
        TC_Key &item = select ? mSelectedItem : mHoverItem;
        TC_Key &owner = select ? mSelectedOwner : mHoverOwner;
        bool &is_markup = select ? mSelectedIsMarkup : mHoverIsMarkup;
        while (found && mKind == 0) {
            int32_t count = 0;
            m->TC_Show_Selection_Keys_Count(&count);
            // The first key is the picked item and the second its owner. A pick with fewer than
            // two keys cannot name both, so it is passed over and mKind stays 0.
            if (count >= 2) {
                std::vector<TC_Key> keys(static_cast<size_t>(count), -1);
                m->TC_Show_Selection_Keys(&count, keys.data());
                item = keys[0];
                owner = keys[1];
                m->TC_Show_Segment(keys[1], mPathname);
                std::string const path = text_of(mPathname);
                // The lookup works on a copy. A hover pick must not change mEditorType, which
                // belongs to the selected item and decides what editor a drag makes.
                int32_t type = mEditorType;
                mKind = MarkupKindOfPath(path, &type, FindOwningComment(keys[1]));
                if (select)
                    mEditorType = type;
                // For kinds below -1 the first two keys are not final: MarkupItemOfKeys looks
                // through the whole key list for the item and owner that belong to the markup.
                if (mKind < -1) {
                    TC_Key markup_item = -1, markup_owner = -1;
                    if (MarkupItemOfKeys(keys.data(), count, path, mKind, &markup_item, &markup_owner)) {
                        owner = markup_owner;
                        item = markup_item;
                        is_markup = true;
                    } else {
                        // The path is shorter than the name says: nothing
                        // of the markup lies in this pick.
                        mKind = 0;
                        item = owner = -1;
                    }
                }
            }
            if (mKind == 0)
                found = m->TC_Find_Related_Selection();
        }
        m->TC_Close_Segment();
    }
    if (!select && mHoverItem == old_item && mHoverOwner == old_owner && mHoverIsMarkup == old_markup &&
        mKind == old_kind)
        return false;
    // A shape of the current editor under the pointer overrides the pick. The kind becomes a
    // dimension and the hover item -1, so Highlight(false) finds no item to mark.
    if (mEditor && mEditor->HitTestShape(mWindow)) {
        mHoverItem = -1;
        mKind = kKindDimension;
    }
    return true;
}

// Takes away one of two independent marks. kHover empties the selection set; kSelection removes
// the handle points, their drawn dots, the markup selection and mSelectedKey, but leaves
// mSelectedItem and mSelectedOwner, from which MakeEditor still builds. Pass keep_type as true
// when an editor is to be made next from mEditorType, because otherwise that is reset to
// kNoEditorType.
void MarkupEditHandlers::Unhighlight(Which which, bool keep_type)
{
    ITolvarManager *m = graphics();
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
    if (!keep_type)
        mEditorType = kNoEditorType;
    mHandles.clear();
    mHandleCount = 0;
    // An editor of type 8 outlives its drag, since OnEndDrag keeps it, so it is deleted here when
    // its selection goes.
    if (mEditor && mEditor->ItemType() == 8)
        DeleteEditor();
    if (m && view && view->GetActiveSheetKey() != -1) {
        m->TC_Open_Segment_By_Key(view->GetActiveSheetKey());
        if (TolvarUtils::SegmentExists("filled_highlight"))
            m->TC_Delete_Segment("filled_highlight");
        m->TC_Close_Segment();
    }
    SelectMarkup(-1, 0);
    mSelectedKey = -1;
}

// Marks what the last pick found and does nothing when mKind is 0. For kKindCommentUnderscore the
// owner is marked instead of the item. A hover mark goes into the selection set, while a selection
// goes through SelectMarkup and may bring handles.
void MarkupEditHandlers::Highlight(bool select)
{
    if (mKind == 0)
        return;
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (select) {
        TC_Key const k = mKind == kKindCommentUnderscore ? mSelectedOwner : mSelectedItem;
        // Handles are made only for a comment of the current reviewer. Another reviewer's item is
        // still selected, but gets no points for HitHandle to find.
        if (view && IsCurrentReviewersComment(view, mSelectedOwner))
            ShowHandles(mSelectedItem);
        SelectMarkup(k, 0);
        mSelectedKey = k;
        return;
    }
    if (!mSelectionSet)
        return;
    if (mKind == kKindCommentUnderscore) {
        mSelectionSet->Select(mHoverOwner, 0, nullptr, false);
        mHighlightedKey = mHoverOwner;
        if (view)
            view->Update();
    } else if (mHoverItem != -1 && mKind != kKindImage) {
        mSelectionSet->Select(mHoverItem, 0, nullptr, false);
        if (view)
            view->Update();
    }
}

// Appends the points of the open item to mHandles according to mKind, and sets the mEditorType
// that belongs to that kind even when the geometry is missing. Kinds without a case leave both as
// they were. The caller must have checked the manager and that item is a segment, as ShowHandles
// does.
bool MarkupEditHandlers::ReadHandlePoints(TC_Key item)
{
    ITolvarManager *m = graphics();
    std::vector<float> &points = mHandles;
    m->TC_Open_Segment_By_Key(item);
    switch (mKind) {
    case kKindImage:
        read_markers(m, points, 4);
        if (!points.empty())
            push_point(points, &points[0]);
        mEditorType = 9;
        break;
    case kKindCurve: {
        TC_Key const curve = first_of(m, "nurbs curve");
        if (curve != -1) {
            int32_t degree = 0, count = 0, knots = 0;
            m->TC_Show_NURBS_Curve_Count(curve, &degree, &count, &knots);
            if (count > 0) {
                std::vector<float> control(3 * static_cast<size_t>(count)), weights(static_cast<size_t>(count));
                // The knot buffer has at least one element, so its data pointer can be passed on
                // even when the curve reports no knots.
                std::vector<float> knot(static_cast<size_t>(knots > 0 ? knots : 1));
                float start = 0, end = 0;
                m->TC_Show_NURBS_Curve(curve, &degree, &count, control.data(), weights.data(), knot.data(), &start,
                                       &end);
                // Only the inner control points become handles: a curve with 5 control points
                // gives points 1, 2 and 3, and one with 2 gives none.
                for (int32_t i = 1; i + 1 < count; ++i)
                    push_point(points, &control[3 * static_cast<size_t>(i)]);
            }
        }
        mEditorType = 4;
        break;
    }
    case kKindPolyline:
    case kKindRectangle: {
        TC_Key const line = first_of(m, "polyline");
        if (line != -1) {
            int32_t count = 0;
            m->TC_Show_Polyline_Count(line, &count);
            if (count > 0) {
                std::vector<float> all(3 * static_cast<size_t>(count));
                m->TC_Show_Polyline(line, &count, all.data());
                points.insert(points.end(), all.begin(), all.end());
            }
        }
        mEditorType = 3;
        break;
    }
    case kKindCircle: {
        TC_Key const circle = first_of(m, "circle");
        if (circle != -1) {
            float a[3], b[3], c[3];
            m->TC_Show_Circle(circle, a, b, c);
            push_point(points, a);
        }
        mEditorType = 1;
        break;
    }
    case kKindArc: {
        TC_Key const arc = first_of(m, "circular arc");
        if (arc != -1) {
            float a[3], b[3], c[3];
            m->TC_Show_Circular_Arc(arc, a, b, c);
            push_point(points, a);
            push_point(points, b);
            push_point(points, c);
        }
        mEditorType = 2;
        break;
    }
    case kKindLine: {
        TC_Key const line = first_of(m, "line");
        if (line != -1) {
            float a[3], b[3];
            m->TC_Show_Line(line, &a[0], &a[1], &a[2], &b[0], &b[1], &b[2]);
            push_point(points, a);
            push_point(points, b);
        }
        mEditorType = 0;
        break;
    }
    case kKindCloud: {
        read_markers(m, points, 4);
        bool leader = false;
        if (TolvarUtils::SegmentExists("leader_marker")) {
            m->TC_Open_Segment("leader_marker");
            // The leader segment can exist without a marker, so the size before and after reading
            // tells whether a point really came. If none did, the start of the first line takes
            // its place.
            size_t const before = points.size();
            read_markers(m, points, 1);
            leader = points.size() > before;
            m->TC_Close_Segment();
        }
        if (!leader)
            first_line_start(m, points);
        mEditorType = 5;
        break;
    }
    case kKindText: {
        read_markers(m, points, 1);
        if (points.empty())
            first_line_start(m, points);
        mEditorType = 6;
        break;
    }
    default:
        break;
    }
    m->TC_Close_Segment();
    return !points.empty();
}

// Rebuilds the handles of item and draws them as discs. The points are read as stored, then
// converted in place, so that after this call mHandles holds viewpoint coordinates, which
// HitHandle compares against. This holds with and without a sheet to draw on. An item that is not
// a segment resets mEditorType, so a following drag makes no editor for it.
void MarkupEditHandlers::ShowHandles(TC_Key item)
{
    mHandles.clear();
    mHandleCount = 0;
    ITolvarManager *m = graphics();
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (!m || !view || !is_segment(m, item)) {
        mEditorType = kNoEditorType;
        return;
    }
    ReadHandlePoints(item);
    int const count = static_cast<int>(mHandles.size() / 3);
    // An image's outline repeats its first corner; only the corners are
    // handles.
    mHandleCount = mKind == kKindImage && count == 5 ? 4 : count;
    TC_Key const sheet = view->GetActiveSheetKey();
    if (sheet == -1) {
        // Nowhere to draw: the handles still answer the pointer.
        for (int i = 0; i < mHandleCount; ++i) {
            m->TC_Open_Segment_By_Key(view->GetSceneKey());
            m->TC_Compute_Coordinates(".", "world", &mHandles[3 * i], "viewpoint", &mHandles[3 * i]);
            m->TC_Close_Segment();
        }
        return;
    }
    float const d = PixelLength(4);
    m->TC_Open_Segment_By_Key(sheet);
    // The dots get a segment of their own under the sheet, which lets Unhighlight take them all
    // away by deleting that one name.
    m->TC_Open_Segment("filled_highlight");
    m->TC_Set_Color_By_Value("edges", "RGB", 0, 0, 0);
    m->TC_Set_Color_By_Value("faces", "RGB", 1, 1, 0);
    m->TC_Set_Line_Weight(2.0);
    m->TC_Set_Edge_Weight(2.0);
    m->TC_Set_Visibility("faces=on,edges=on,cutting planes=off");
    m->TC_Set_Visibility("lighting=off");
    // The dots use the front tenth of the depth range, so that the model does not hide them.
    m->TC_Set_Rendering_Options("depth range=(0, 0.1), no simple shadow");
    if (mKind == kKindImage && count == 5) {
        uint32_t const colour = NevraOptions::GetOptions().markupColor;
        m->TC_Set_Line_Weight(2.0);
        // The colour holds red in its lowest byte, then green, then blue: 0x0080FF gives red 1.0,
        // green about 0.5 and blue 0.
        m->TC_Set_Color_By_Value("lines", "RGB", (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                                 ((colour >> 16) & 0xFF) / 255.0);
        // The outline must be inserted before the loop below, which overwrites the corners in
        // mHandles with viewpoint coordinates; the polyline needs them as they were read.
        m->TC_Insert_Polyline(5, mHandles.data());
    }
    for (int i = 0; i < mHandleCount; ++i) {
        float *p = &mHandles[3 * i];
        m->TC_Compute_Coordinates(".", "world", p, "viewpoint", p);
        // Three points on a circle of radius d around the handle, shifted by d in z. For a handle
        // at (10, 20, 5) and d = 2 they are (12, 20, 3), (10, 22, 3) and (8, 20, 3). They are then
        // converted back, because the circle is inserted in world coordinates.
        float a[3] = {p[0] + d, p[1], p[2] - d};
        float b[3] = {p[0], p[1] + d, p[2] - d};
        float c[3] = {p[0] - d, p[1], p[2] - d};
        m->TC_Compute_Coordinates(".", "viewpoint", a, "world", a);
        m->TC_Compute_Coordinates(".", "viewpoint", b, "world", b);
        m->TC_Compute_Coordinates(".", "viewpoint", c, "world", c);
        m->TC_Insert_Circle(a, b, c);
    }
    m->TC_Close_Segment();
    m->TC_Close_Segment();
}

// Tells whether the pointer is on a handle and leaves its index in mHandleIndex, 0 when there is
// none, so the index means something only after a true answer. When handles overlap, the lowest
// index wins.
bool MarkupEditHandlers::HitHandle(NevraEventInfo const &event)
{
    mHandleIndex = 0;
    if (mHandleCount == 0)
        return false;
    ITolvarManager *m = graphics();
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (!m || !view)
        return false;
    float const r = PixelLength(9);
    float p[3] = {event.world_point[0], event.world_point[1], event.world_point[2]};
    m->TC_Open_Segment_By_Key(view->GetSceneKey());
    // The handles are kept in viewpoint coordinates, so the pointer's world point is brought into
    // the same system before comparing.
    m->TC_Compute_Coordinates(".", "world", p, "viewpoint", p);
    m->TC_Close_Segment();
    for (int i = 0; i < mHandleCount; ++i) {
        float const *h = HandlePoint(i);
        // The test is a square around the handle and ignores depth: with r = 9 a pointer 8 away in
        // x and 8 in y hits, one exactly 9 away in either does not.
        if (std::fabs(h[0] - p[0]) < r && std::fabs(h[1] - p[1]) < r) {
            mHandleIndex = i;
            return true;
        }
    }
    return false;
}

// The order matters. The pick comes first and sets the kind and the selected keys; Unhighlight
// then clears the old selection and resets mEditorType; Highlight finally sets the type again
// through ShowHandles. For another reviewer's item ShowHandles does not run, so the type stays
// kNoEditorType and a drag makes no editor.
void MarkupEditHandlers::SelectUnderCursor()
{
    // Read before Unhighlight clears both values, since the redraw below also has to happen when a
    // selection only goes away.
    bool const selected_before = mSelectedKey != -1 || mHandleCount > 0;
    PickItem(true);
    Unhighlight(kHover, false);
    Unhighlight(kSelection, false);
    Highlight(true);
    // The handle dots (or their going) show at once, and the window is
    // drawn whole with them: they lie outside the quick moves, and the
    // picture quick moves are drawn over must hold them. With no item
    // selected before or now there are none to show or take away: a
    // press beside the markup (a drag turning the camera, a tool's first
    // press) draws nothing of its own.
    if (selected_before || mSelectedKey != -1 || mHandleCount > 0) {
        RedrawWholeView(mDocument ? mDocument->GetView() : nullptr);
        if (ITolvarManager *m = graphics())
            m->TC_Update_Display();
    }
    mHighlightedKey = -1;
    mPrevSelectedIsMarkup = mSelectedIsMarkup;
}

// Builds an editor for the selected item with its owner as parent, so a pick must have filled
// those fields before. It answers null when the factory slot is empty or there is no view, and the
// maker may answer null too, so callers test the result.
EModifyMarkup *MarkupEditHandlers::MakeEditor(int32_t type)
{
    MarkupEditorMaker make = EditingEditorFactories().makeMarkupEditor;
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (!make || !view)
        return nullptr;
    return make(mSelectedOwner, view, type, mSelectedItem, mAddIn);
}

// The pointer is set to null because the handlers take a non-null mEditor as a sign that an edit
// is in hand.
void MarkupEditHandlers::DeleteEditor()
{
    delete mEditor;
    mEditor = nullptr;
}

void MarkupEditHandlers::DropEditor() { DeleteEditor(); }

// Answers whether the pointer is over a handle or markup. When another handler took the move, the
// highlight and the cursor set here are withdrawn. Handles are tested before the model, so a dot
// lying over an item shows the handle cursor and leaves the hover state untouched.
bool MarkupEditHandlers::OnMouseMove(NevraEventInfo &event, bool handled)
{
    EDocUI_MouseCursor_Mgr *cursors = mDocument ? mDocument->UI()->MouseCursorMgr() : nullptr;
    if (handled) {
        Unhighlight(kHover, false);
        mHighlightedKey = -1;
        if (cursors)
            cursors->ClearMouseCursor(this);
        mCursorSet = false;
        return false;
    }
    StorePositions(event);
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
    // Nothing changed under the pointer, so the highlight stays as drawn and only the answer is
    // given.
    if (!PickItem(false))
        return mKind != 0;
    // The old hover mark goes when nothing is hit or when it belongs to something else, unless it
    // is on the selected key. Highlight records a key only for kKindCommentUnderscore. For other
    // items mHighlightedKey stays -1, which differs from two valid hover keys, so their mark is
    // removed whenever the hover changes.
    if ((mHighlightedKey == -1 || mHighlightedKey != mSelectedKey) &&
        (mKind == 0 || (mHighlightedKey != mHoverOwner && mHighlightedKey != mHoverItem))) {
        Unhighlight(kHover, false);
        mHighlightedKey = -1;
    }
    // What is selected already gets no hover mark on top.
    if (mSelectedKey != mHoverOwner && mSelectedKey != mHoverItem && mKind != 0)
        Highlight(false);
    mPrevHoverIsMarkup = mHoverIsMarkup;
    return mKind != 0;
}

// The link registers this for the left and the right button, so a right click also sets the mKind
// and mSelectedOwner that OnContextMenu reads.
bool MarkupEditHandlers::OnClick(NevraEventInfo &event)
{
    SelectMarkup(-1, 0);
    StorePositions(event);
    SelectUnderCursor();
    return mKind != 0;
}

bool MarkupEditHandlers::OnDoubleClick(NevraEventInfo &event)
{
    StorePositions(event);
    PickItem(true);
    // The type found by the pick is kept aside, because Highlight can change mEditorType through
    // ShowHandles, down to kNoEditorType for an item that is not a segment. It is put back below
    // before the editor is chosen.
    int32_t const type = mEditorType;
    if (mKind != 0) {
        if (!(mEditor && mEditor->HitTest(mWindow))) {
            Unhighlight(kSelection, true);
            Highlight(true);
        }
    }
    mHighlightedKey = -1;
    mPrevSelectedIsMarkup = mSelectedIsMarkup;
    mEditorType = type;
    if (!mEditor && mEditorType != kNoEditorType)
        mEditor = MakeEditor(mEditorType);
    if (!mEditor)
        return false;
    mEditor->EditText(this, 0);
    return true;
}

// The editor that opened the text dialog must still be held when the dialog closes: it takes over
// the text first and is deleted after that. If it was dropped in between, the dialog's result is
// ignored.
void MarkupEditHandlers::SheetDialogDismissed(ESheetDialog *dialog)
{
    if (!mEditor)
        return;
    mEditor->ApplyTextDialog(dialog);
    DeleteEditor();
}

// A press can start three things: a handle drag with a new editor, a drag of a dimension, or the
// selection of an item, whose editor OnDrag makes later. Handles come first, so that a press on a
// dot does not pick what lies beneath it.
bool MarkupEditHandlers::OnBeginDrag(NevraEventInfo &event)
{
    StorePositions(event);
    // The press is kept in pixels, because OnDrag measures its threshold on the screen and not in
    // model units.
    for (int i = 0; i < 3; ++i)
        mPress[i] = event.pixel_point[i];
    SelectMarkup(-1, 0);
    if (HitHandle(event)) {
        // The type is kept, because the next line makes the editor from it.
        Unhighlight(kSelection, true);
        mEditor = MakeEditor(mEditorType);
        if (mEditor) {
            mEditor->BeginDrag(mViewpoint, event);
            mEditing = true;
        }
        return true;
    }
    // A press on the shape of the current editor goes on with that editor; any other press picks
    // anew, which may also delete it.
    if (!(mEditor && mEditor->HitTestShape(mWindow))) {
        SelectUnderCursor();
        RefreshStates();
    }
    if (mKind == kKindDimension) {
        if (!mEditor)
            mEditor = MakeEditor(8);
        if (!mEditor)
            return mKind != 0;
        mEditor->BeginDrag(mViewpoint, event);
    } else if (mKind != 0) {
        TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
        TC_Key const key = mKind == kKindCommentUnderscore ? mSelectedOwner : mSelectedItem;
        if (view)
            view->SetCurrentSelection(
                new EMarkupSelection(key, event.world_point, kDragSelectionFlags, kDragSelectionMoreFlags), true,
                nullptr);
    }
    return mKind != 0;
}

// Without an editor the drag waits until the pointer is more than 3 pixels from the press in x or
// y: from 100, a move to 103 does nothing and one to 104 makes the editor. Small movements during
// a click therefore change nothing, and the answer is false until then.
bool MarkupEditHandlers::OnDrag(NevraEventInfo &event)
{
    if (!mEditor && mEditorType != kNoEditorType &&
        (std::fabs(event.pixel_point[0] - mPress[0]) > 3 || std::fabs(event.pixel_point[1] - mPress[1]) > 3)) {
        Unhighlight(kSelection, true);
        mEditor = MakeEditor(mEditorType);
        if (mEditor) {
            mEditor->SetMoveWhole();
            // The drag starts at the press and not at the present pointer, so the pixels spent on
            // reaching the threshold are not lost. The editor expects viewpoint coordinates, hence
            // the conversion.
            float press[3] = {mPress[0], mPress[1], mPress[2]};
            if (ITolvarManager *m = graphics()) {
                m->TC_Open_Segment_By_Key(mDocument->GetView()->GetSceneKey());
                m->TC_Compute_Coordinates(".", "local pixels", press, "viewpoint", press);
                m->TC_Close_Segment();
            }
            mEditor->BeginDrag(press, event);
        }
    }
    if (!mEditor)
        return false;
    StorePositions(event);
    mEditor->Drag(mViewpoint, event);
    return true;
}

void MarkupEditHandlers::ShowSelectionNow()
{
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (!view)
        return;
    RedrawWholeView(view);
    view->Update();
}

bool MarkupEditHandlers::OnEndDrag(NevraEventInfo &event)
{
    if (!mEditor)
        return false;
    StorePositions(event);
    // The key the editor answers replaces the selected item, so that the handles shown below are
    // read from that item.
    mSelectedItem = mEditor->EndDrag(mViewpoint, event);
    // Whatever the editor, an item moved or reshaped is a change a save
    // keeps.
    MarkModelChanged(mDocument);
    // A dimension editor stays for further drags and goes when its selection is cleared.
    if (mEditor->ItemType() == 8)
        return true;
    DeleteEditor();
    mEditing = false;
    // The item ends drawn as selected: its handle dots show at once, with
    // the whole window drawn again as a click's selection draws it.
    Highlight(true);
    ShowSelectionNow();
    return true;
}

// Leaves the editor without calling EndDrag and without marking the model as changed, then shows
// the selection again. An editor of type 8 is kept, as after a finished drag.
bool MarkupEditHandlers::OnCancelDrag()
{
    if (!mEditor)
        return false;
    if (mEditor->ItemType() != 8) {
        DeleteEditor();
        mEditing = false;
        Highlight(true);
        ShowSelectionNow();
    }
    return true;
}

bool MarkupEditHandlers::OnKeyDown(NevraEventInfo &event)
{
    // The low byte of the flags is read as a signed number: 0x01 is above zero and lets the key
    // pass by, while 0 and 0x80, which reads as -128, go on to the delete.
    if (static_cast<int8_t>(event.flags & 0xFF) > 0 || event.key != kDeleteKey || mSelectedKey == -1)
        return false;
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    if (mSelectedOwner != -1 && view && !IsCurrentReviewersComment(view, mSelectedOwner)) {
        // Another reviewer's markup stays, as in the review tree: the
        // user is told why.
        SayOnlyItsReviewerDeletes();
        return true;
    }
    // The key is copied first, because Unhighlight sets mSelectedKey to -1. The marks are removed
    // before the command deletes the item they refer to.
    TC_Key const key = mSelectedKey;
    Unhighlight(kHover, false);
    Unhighlight(kSelection, false);
    ECmdDeleteMarkup command(mDocument, key);
    RunCommand(command);
    mSelectedKey = -1;
    return true;
}

bool MarkupEditHandlers::OnContextMenu(NevraEventInfo &)
{
    if (mKind == 0 || mSelectedOwner == -1)
        return false;
    TolvarView *view = mDocument ? mDocument->GetView() : nullptr;
    bool const own = view && IsCurrentReviewersComment(view, mSelectedOwner);
    EContextMenu menu;
    auto add = [&](int32_t id, uint32_t text) {
        if (mAddIn)
            mAddIn->StateTable().UIEnable(id, true);
        // A command the frame has no id for keeps the add-in's own.
        int32_t const frame_id = FrameCommandId(mAddIn, id);
        menu.AppendItem(ResourceString(text), static_cast<unsigned int>(frame_id != 0 ? frame_id : id));
    };
    bool added = false, edit_added = false;
    add(33083, 33084);
    added = true;
    // The text entry appears for the reviewer's own text, cloud or dimension. The dimension is
    // tested first when the caption is chosen, then type 6, and type 5 is what remains.
    if (own && (mEditorType == 6 || mEditorType == 5 || mKind == kKindDimension)) {
        add(33113, mKind == kKindDimension ? 33117 : mEditorType == 6 ? 33114 : 33115);
        edit_added = true;
    }
    bool spacer = false;
    if (own) {
        if (added) {
            menu.AppendSpacer();
            spacer = true;
        }
        add(33022, 33031);
        if ((added || edit_added) && !spacer)
            menu.AppendSpacer();
        add(33024, 515);
    }
    ViewerFrame *frame = CurrentFrame();
    // Without a frame the menu is opened with a null window handle.
    menu.DoPopupAtCurrentMousePosition(frame ? frame->GetWindow() : platform::kNullHandle);
    return true;
}

// Removes what is drawn first, then forgets the keys. Unhighlight leaves the item and owner keys
// standing, so they are set to -1 here.
void MarkupEditHandlers::ResetSelection()
{
    Unhighlight(kHover, false);
    Unhighlight(kSelection, false);
    mHoverItem = mHoverOwner = mHighlightedKey = -1;
    mSelectedItem = mSelectedOwner = mSelectedKey = -1;
    mHoverIsMarkup = mPrevHoverIsMarkup = mSelectedIsMarkup = mPrevSelectedIsMarkup = false;
}

// Serves the text command by reusing the current editor or making one. A dimension asks for type 8
// directly, since ReadHandlePoints sets no type for that kind. The editor is kept afterwards, for
// SheetDialogDismissed to finish with.
void MarkupEditHandlers::BeginTextEdit()
{
    int32_t const type = mKind == kKindDimension ? 8 : mEditorType;
    if (!mEditor && type != kNoEditorType)
        mEditor = MakeEditor(type);
    if (mEditor)
        mEditor->EditText(this, 0);
}

MarkupEditHandlerLink::MarkupEditHandlerLink(EDocument *document)
    : mDocument(document), mHandlers(std::make_unique<MarkupEditHandlers>(document)),
      mListener(CurrentEventSource(), &MarkupEditHandlerLink::OnViewerEvent, this, true)
{
}

void MarkupEditHandlerLink::SetUnfinishedAside(bool aside)
{
    if (EModifyMarkup *editor = mHandlers ? mHandlers->Editor() : nullptr)
        editor->SetUnfinishedAside(aside);
}

// The dispatchers hold plain pointers to the handler set, so it is taken out of all that are still
// alive before mHandlers frees it. The calls here must match those in OnViewerEvent one for one,
// or a dispatcher would keep a dangling pointer.
MarkupEditHandlerLink::~MarkupEditHandlerLink()
{
    MarkupEditHandlers *h = mHandlers.get();
    for (EOpEventDispatcher *dispatcher : mDispatchers.Live()) {
        dispatcher->RemoveMoveHandler(h);
        dispatcher->RemoveDragHandler(kDispatchLeft, h);
        dispatcher->RemoveClickHandler(kDispatchLeft, h);
        dispatcher->RemoveClickHandler(kDispatchRight, h);
        dispatcher->RemoveKeyPressHandler(h);
        dispatcher->RemoveContextMenuHandler(h);
    }
}

void MarkupEditHandlerLink::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *self = static_cast<MarkupEditHandlerLink *>(context);
    if (kind != ViewerEventListener::kNotify) {
        self->mListener.Subscription(kind, DispatcherList::kEvents, std::size(DispatcherList::kEvents));
        return;
    }
    // Take answers null for a dispatcher that is noted already, so a repeated announcement does
    // not add the handlers twice.
    EOpEventDispatcher *dispatcher = self->mDispatchers.Take(event, self->mDocument);
    if (!dispatcher)
        return;
    MarkupEditHandlers *h = self->mHandlers.get();
    dispatcher->AddMoveHandler(h);
    dispatcher->AddDragHandler(kDispatchLeft, h);
    dispatcher->AddClickHandler(kDispatchLeft, h);
    dispatcher->AddClickHandler(kDispatchRight, h);
    dispatcher->AddKeyPressHandler(h);
    dispatcher->AddContextMenuHandler(h);
}
