/*
 * stamp_operator.cpp - the stamp's numbering, its clamped outline and its
 * placement.
 */
#include "redline/operators/stamp_operator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "mdreader/EBitmap.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/pane_messages.h"
#include "redline/commands/markup_command.h"
#include "redline/commands/picture_commands.h"
#include "redline/draw/markup_drawing.h"
#include "redline/operators/image_operator.h"
#include "redline/operators/markup_operator.h"

namespace {

// Places one picture as a numbered item under a shared segment, either interactively or at a
// requested position. Loading the picture creates an empty item first; pointer moves then compute
// a clamped centre in mCentre, and the release converts that centre to world coordinates and fills
// the item. PlaceStampAt skips the outline and takes its position from the request. The placing
// paths and Escape end in Leave, and a key of -1 or an empty item name marks what has not been
// made.
constexpr char kOutline[] = "line";
constexpr char kStampPrefix[] = "stamp_";
constexpr uint32_t kEscape = 27;
/* The pointer closer than this to an edge of the window hides the
 * outline. */
constexpr float kEdgeMargin = 8.0f;

ITolvarManager *manager() { return TolvarUtils::Manager(); }

std::string text_of(EString const &text)
{
    // Constructing a std::string from a null pointer is undefined, so null text becomes an empty
    // string.
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

} // namespace

EOpStamp::EOpStamp(TolvarView *view, TC_Key parent)
    : NevraOperator(StampOperatorId()), mView(view), mDocument(DocumentOfView(view)), mParentKey(parent)
{
    // With no parent mStampsKey stays -1, and the methods that open the stamps segment test for
    // that value.
    ITolvarManager *m = manager();
    if (!m || parent == -1)
        return;
    m->TC_Open_Segment_By_Key(parent);
    mStampsKey = m->TC_KOpen_Segment("stamps");
    // Applies to the segment that is open, so it has to come before the first close.
    m->TC_Set_Heuristics("exclude bounding");
    m->TC_Close_Segment();
    m->TC_Close_Segment();
}

// The outline is removed through mView, so the view must outlive this operator.
EOpStamp::~EOpStamp() { DeleteOutline(); }

int32_t EOpStamp::GetOperatorID() { return StampOperatorId(); }

// Walks the direct subsegments and keeps the largest number that follows the prefix. Names
// stamp_1, stamp_2 and stamp_7 give 7, so the caller makes stamp_8 and no existing item is
// reopened. The search must be ended and the segment closed before returning.
int EOpStamp::FindHighestStampNumber(char const *prefix, TC_Key segment)
{
    ITolvarManager *m = manager();
    if (!m || !prefix || segment == -1)
        return 0;
    int highest = 0;
    m->TC_Open_Segment_By_Key(segment);
    m->TC_Begin_Contents_Search(".", "subsegments");
    EString type;
    TC_Key key = -1;
    while (m->TC_Find_Contents(type, &key)) {
        EString path;
        m->TC_Show_Segment(key, path);
        // The subsegment's own name: a prefix higher up the path (a
        // parent named stamp_sheet, say) must not count.
        std::string name = text_of(path);
        // Without a slash rfind returns npos, and npos + 1 wraps to 0, which keeps the whole name.
        name = name.substr(name.rfind('/') + 1);
        size_t const at = name.find(prefix);
        if (at == std::string::npos)
            continue;
        // atoi yields 0 when no digits follow the prefix, so a name such as stamp_x leaves the
        // maximum unchanged.
        highest = std::max(highest, std::atoi(name.c_str() + at + std::char_traits<char>::length(prefix)));
    }
    m->TC_End_Contents_Search();
    m->TC_Close_Segment();
    return highest;
}

bool EOpStamp::PlaceStampFromFile(EString const &path)
{
    mPicture = std::make_unique<EBitmap>(path);
    if (!mPicture->IsValid()) {
        // No empty stamp for a picture that cannot be placed.
        mPicture.reset();
        ReportUnreadablePicture(path);
        Leave();
        return false;
    }
    ITolvarManager *m = manager();
    // True reports that the picture loaded; without a stamps segment no item is made and mItemKey
    // stays as it was.
    if (!m || mStampsKey == -1)
        return true;
    SetCursor(MarkupCursor(kPicturePlaceCursor));
    int const number = FindHighestStampNumber(kStampPrefix, mStampsKey) + 1;
    char name[32];
    // The prefix takes 6 characters and an int at most 11, so 32 bytes hold any name with its
    // terminator.
    std::snprintf(name, sizeof name, "%s%i", kStampPrefix, number);
    mItemName = EString(name);
    m->TC_Open_Segment_By_Key(mStampsKey);
    mItemKey = m->TC_KOpen_Segment(name);
    m->TC_Close_Segment();
    m->TC_Close_Segment();
    return true;
}

void EOpStamp::PlaceStampAt(StampRequest const &request)
{
    if (!mPicture || !mPicture->IsValid())
        return;
    if (mDocument && mDocument->GetNevraType() == 1) {
        ECmdInsertImageMarkup command(mDocument, mItemKey, request.x, request.y, 0, mPicture.get(), request.height,
                                      request.width);
        RunCommand(command);
    } else {
        // The request is in window coordinates while the stamp command is given a world point, so
        // the position is converted in place with the window-space segment open.
        float point[3] = {request.x, request.y, 0};
        if (ITolvarManager *m = manager(); m && mView) {
            m->TC_Open_Segment_By_Key(mView->GetWindowspaceKey());
            m->TC_Compute_Coordinates(".", "local window", point, "world", point);
            m->TC_Close_Segment();
        }
        ECmdInsertStamp command(mDocument, mItemKey, point[0], point[1], point[2], mPicture.get());
        RunCommand(command);
    }
    MarkStampsChanged(mDocument);
    Leave();
}

int EOpStamp::OnNoButtonDownAndMove(NevraEventInfo &event)
{
    if (mPicture && mPicture->IsValid())
        ShowStampOutline(event);
    return 1;
}

void EOpStamp::ShowStampOutline(NevraEventInfo &event)
{
    ITolvarManager *m = manager();
    if (!m || !mView || !mPicture)
        return;
    float const px = event.pixel_point[0], py = event.pixel_point[1], pz = event.pixel_point[2];
    // The lower right corner of the window, (1, -1), turned into pixels gives the window's width
    // and height; pixel y grows downwards.
    float corner[3] = {1, -1, 0};
    ConvertViewPoint(mView, "local window", corner, "local pixels", corner);
    float const W = corner[0], H = corner[1];
    // Tests the raw pointer, not the clamped centre: the margin decides only whether the outline
    // is drawn, and mCentre is updated in either case.
    bool const inside = px >= kEdgeMargin && px <= W - kEdgeMargin && py >= kEdgeMargin && py <= H - kEdgeMargin;
    float const b = float(mPicture->GetWidth()) / 2, e = float(mPicture->GetHeight()) / 2;
    // Kept inside the window; a stamp larger than the window keeps its
    // left and top edges in view.
    float const x = std::min(W - b, px), y = std::min(H - e, py);
    mCentre[0] = x <= b ? b : x;
    mCentre[1] = y <= e ? e : y;
    mCentre[2] = pz;
    float const cx = mCentre[0], cy = mCentre[1];
    float const outline[4][3] = {{cx - b, cy + e, pz}, {cx + b, cy + e, pz}, {cx + b, cy - e, pz}, {cx - b, cy - e, pz}};
    for (int i = 0; i < 4; ++i)
        ConvertViewPoint(mView, "local pixels", outline[i], "outer window", mOutline[i]);
    std::copy(mOutline[0], mOutline[0] + 3, mOutline[4]);
    m->TC_Open_Segment_By_Key(mView->GetWindowspaceKey());
    m->TC_Open_Segment(kOutline);
    // Flushed on every move, so the old outline also disappears when the pointer enters the margin
    // and nothing new is inserted.
    m->TC_Flush_Contents(".", "everything");
    if (inside)
        m->TC_Insert_Polyline(5, &mOutline[0][0]);
    m->TC_Close_Segment();
    m->TC_Close_Segment();
    mOutlineShown = inside;
    mView->Update();
}

int EOpStamp::OnLButtonUp(NevraEventInfo &)
{
    if (!mPicture || !mPicture->IsValid())
        return 0;
    DeleteOutline();
    Place();
    MarkStampsChanged(mDocument);
    Leave();
    return 1;
}

void EOpStamp::Place()
{
    // Uses the centre from the last outline computation instead of the release position, so the
    // stamp lands where the clamped outline stood.
    float point[3] = {mCentre[0], mCentre[1], mCentre[2]};
    ConvertViewPoint(mView, "local pixels", point, "world", point);
    if (mDocument && mDocument->GetNevraType() == 1) {
        ECmdInsertImageMarkup command(mDocument, mItemKey, point[0], point[1], point[2], mPicture.get(), 0, 0);
        RunCommand(command);
    } else {
        ECmdInsertStamp command(mDocument, mItemKey, point[0], point[1], point[2], mPicture.get());
        RunCommand(command);
    }
}

int EOpStamp::OnKeyDown(NevraEventInfo &event)
{
    if (event.key != kEscape)
        return 0;
    ITolvarManager *m = manager();
    // The name is empty until an item has been made, so Escape before that deletes nothing.
    if (m && mStampsKey != -1 && !mItemName.IsEmpty()) {
        m->TC_Open_Segment_By_Key(mStampsKey);
        std::string const name = text_of(mItemName);
        // The name is looked up relative to the open segment, which is why the stamps segment is
        // opened first.
        if (TolvarUtils::SegmentExists(name.c_str()))
            m->TC_Delete_Segment(name.c_str());
        m->TC_Close_Segment();
        if (mView)
            mView->Update();
    }
    mItemKey = -1;
    DeleteOutline();
    Leave();
    return 0;
}

void EOpStamp::DeleteOutline()
{
    ITolvarManager *m = manager();
    if (!m || !mView)
        return;
    m->TC_Open_Segment_By_Key(mView->GetWindowspaceKey());
    // Both the release and the destructor come through here, so the outline may already be gone.
    if (TolvarUtils::SegmentExists(kOutline))
        m->TC_Delete_Segment(kOutline);
    m->TC_Close_Segment();
    mView->Update();
}

// Does nothing unless this is the current operator, which also covers a stamp placed without
// interaction. Callers make this their last step and touch no member afterwards, since leaving can
// lead to deletion.
void EOpStamp::Leave()
{
    EDocOperatorMgr *operators = mDocument ? mDocument->GetOperatorMgr() : nullptr;
    if (!operators || operators->GetOperator() != this)
        return;
    // Called from inside this operator: its deletion waits for the scope.
    EDocOperatorMgr::EventScope scope(operators);
    operators->ExitCurrentOperator();
}
