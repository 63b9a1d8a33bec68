/*
 * shape_commands.cpp - the insert commands of arcs, circles, lines,
 * rectangles and curves.
 */
#include "redline/commands/shape_commands.h"

#include <algorithm>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"

namespace {

// A null source yields the origin, so the commands hold defined coordinates even when a pointer is
// missing.
void copy_point(float *to, float const *from)
{
    for (int i = 0; i < 3; ++i)
        to[i] = from ? from[i] : 0.0f;
}

/* Opens the model segment and the item at path below it (made when
 * missing); false, with nothing open, when either cannot be. */
bool open_item(ITolvarManager *manager, EDocument *document, EString const &path)
{
    if (!manager || IsNoSegmentPath(path) || !OpenModelSegment(manager, document))
        return false;
    manager->TC_Open_Segment(path.GetAsUTF8());
    return true;
}

// Undoes open_item: the item is closed first, then the model segment. Call it once after a true
// result and not after false.
void close_item(ITolvarManager *manager)
{
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

// Without a view the shape is still written; only the update is left out.
void redraw(EDocument *document)
{
    if (TolvarView *view = ViewOf(document))
        view->Update();
}

} // namespace

ECmdInsertArc::ECmdInsertArc(EDocument *document, TC_Key item, float const *first, float const *second,
                             float const *third, bool arc)
    : NevraTolvarCommand(document), mPath(MakeRelativeSegmentPath(document, item)), mArc(arc)
{
    copy_point(mFirst, first);
    copy_point(mSecond, second);
    copy_point(mThird, third);
}

void ECmdInsertArc::Execute()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!open_item(manager, GetDocument(), mPath))
        return;
    // Flushing everything takes the item's attributes as well as its geometry, so the visibility
    // has to be set after it.
    manager->TC_Flush_Contents(".", "everything");
    manager->TC_Set_Visibility("edges=on,faces=off");
    if (mArc)
        manager->TC_Insert_Circular_Arc(mFirst, mSecond, mThird);
    else
        manager->TC_Insert_Circle(mFirst, mSecond, mThird);
    close_item(manager);
    redraw(GetDocument());
}

// Takes the path as given, where the arc and polyline commands derive theirs from a key.
ECmdInsertLine::ECmdInsertLine(EDocument *document, EString const &path, float const *first, float const *second)
    : NevraTolvarCommand(document), mPath(path)
{
    copy_point(mFirst, first);
    copy_point(mSecond, second);
}

void ECmdInsertLine::Execute()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!open_item(manager, GetDocument(), mPath))
        return;
    // Only the line goes: the arrow heads in the item's subsegments stay.
    manager->TC_Flush_Geometry(".");
    manager->TC_Insert_Line(mFirst[0], mFirst[1], mFirst[2], mSecond[0], mSecond[1], mSecond[2]);
    close_item(manager);
    redraw(GetDocument());
}

// A null pointer or a count of 0 or less becomes 0, so that mCount and the size of mPoints agree.
ECmdInsertPolyline::ECmdInsertPolyline(int count, EDocument *document, TC_Key item, float const *points,
                                       bool polyline)
    : NevraTolvarCommand(document), mCount(points && count > 0 ? count : 0), mPolyline(polyline),
      mPath(MakeRelativeSegmentPath(document, item))
{
    // Four points copy 12 floats. The cast to size_t comes before the multiplication by 3, which
    // could overflow an int for a large count.
    if (mCount > 0)
        mPoints.assign(points, points + 3 * static_cast<size_t>(mCount));
}

void ECmdInsertPolyline::Execute()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!open_item(manager, GetDocument(), mPath))
        return;
    manager->TC_Flush_Contents(".", "everything");
    if (mPolyline) {
        manager->TC_Set_Line_Pattern("(----)");
        manager->TC_Insert_Polyline(mCount, mPoints.data());
    } else {
        // Set after the flush, which would otherwise remove it again; the line pattern of the
        // other branch depends on the same order.
        manager->TC_Set_Rendering_Options("general curve=view dependent");
        // Degree 2, with null for both weights and knots; the curve runs over the parameter range
        // 0 to 1.
        manager->TC_Insert_NURBS_Curve(2, mCount, mPoints.data(), nullptr, nullptr, 0.0, 1.0);
    }
    close_item(manager);
    // A polyline is redrawn by its caller.
    if (!mPolyline)
        redraw(GetDocument());
}
