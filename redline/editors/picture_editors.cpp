/*
 * picture_editors.cpp - the image and stamp editors: the corners from the
 * markers, the handle, the outline while dragging, and the rewrite of the
 * picture's mesh and markers.
 */
#include "redline/editors/picture_editors.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/draw/markup_drawing.h"

namespace {

// The image outline lives under the window-space segment and the stamp's under the scene segment,
// hence the different flags given to DeletePreview.
constexpr char kImagePreview[] = "EModifyImage";
// This segment has two uses: the visible outline, and the scratch segment StampConvert makes and
// deletes. A conversion therefore removes an outline on show.
constexpr char kStampSegment[] = "EModifyStamp";

void copy3(float const *from, float *to) { std::copy(from, from + 3, to); }

/* The outline of the rectangle spanned by dragged and opposite: 0 and 4
 * the opposite corner, 2 the dragged one, 1 and 3 the other two (1 with
 * 3's depth). */
void outline(float const *dragged, float const *opposite, float (*points)[3])
{
    copy3(opposite, points[0]);
    copy3(dragged, points[2]);
    // Dragged (4, 3) and opposite (0, 0) give the points (0, 0), (4, 0), (4, 3), (0, 3), (0, 0).
    // Both added corners take the dragged corner's depth.
    points[3][0] = opposite[0], points[3][1] = dragged[1], points[3][2] = dragged[2];
    points[1][0] = dragged[0], points[1][1] = opposite[1], points[1][2] = points[3][2];
    copy3(opposite, points[4]);
}

/* The corners of the box of points in view terms: 0 top-left, 1
 * top-right, 2 bottom-right, 3 bottom-left, 4 again 0. */
void box_corners(float const (*points)[3], int count, float (*corners)[3], float &width, float &height)
{
    // Without points the box stays all zero, with width and height 0.
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            // The first point replaces the zeros, so a box away from the origin is not stretched
            // to it.
            lo[k] = i ? std::min(lo[k], points[i][k]) : points[i][k];
            hi[k] = i ? std::max(hi[k], points[i][k]) : points[i][k];
        }
    // The corners all get the lowest depth, which makes the rectangle flat in view terms.
    float const z = lo[2];
    float const box[5][3] = {{lo[0], hi[1], z}, {hi[0], hi[1], z}, {hi[0], lo[1], z}, {lo[0], lo[1], z},
                             {lo[0], hi[1], z}};
    std::copy(&box[0][0], &box[0][0] + 15, &corners[0][0]);
    width = hi[0] - lo[0];
    height = hi[1] - lo[1];
}

/* Up to max marker positions of the segment. */
int read_markers(TC_Key segment, float (*points)[3], int max)
{
    // Answers how many rows of points were filled; the rows after that are left as the caller set
    // them.
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || segment == -1)
        return 0;
    int read = 0;
    manager->TC_Open_Segment_By_Key(segment);
    manager->TC_Begin_Contents_Search(".", "marker");
    EString type;
    TC_Key key = -1;
    while (read < max && manager->TC_Find_Contents(type, &key)) {
        manager->TC_Show_Marker(key, &points[read][0], &points[read][1], &points[read][2]);
        ++read;
    }
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();
    return read;
}

/* With the item segment open: its meshes give way to the 2 by 2 mesh of
 * the rectangle c (c[0] to c[3], the outline's corners) in the order
 * bottom-right, bottom-left, top-right, top-left that the opposite
 * corner's label gives, with its texture parameters; each of the first
 * four markers gives way to one at the next corner. */
void rewrite_picture(ITolvarManager *manager, float const (*c)[3], int opposite)
{
    // Keys are gathered first and deleted after the search has ended, so the contents do not
    // change under a running search.
    std::vector<TC_Key> doomed;
    manager->TC_Begin_Contents_Search(".", "mesh");
    EString type;
    TC_Key key = -1;
    while (manager->TC_Find_Contents(type, &key))
        doomed.push_back(key);
    manager->TC_End_Contents_Search();
    for (TC_Key k : doomed)
        manager->TC_Delete_By_Key(k);

    // The row is the label of the opposite corner, with 0 top-left to 3 bottom-left as in
    // box_corners. For row 0, c[0] is top-left, c[1] top-right, c[2] bottom-right and c[3]
    // bottom-left, so 2, 3, 1, 0 reads bottom-right, bottom-left, top-right, top-left. The other
    // rows reach the same order from their own corner, which keeps the texture upright.
    static int const order[4][4] = {{2, 3, 1, 0}, {3, 2, 0, 1}, {0, 1, 3, 2}, {1, 0, 2, 3}};
    float mesh[12];
    // The double remainder keeps the row within 0 to 3 for a negative label too: -1 becomes 3.
    for (int i = 0; i < 4; ++i)
        copy3(c[order[((opposite % 4) + 4) % 4][i]], mesh + 3 * i);
    TC_Key const made = manager->TC_KInsert_Mesh(2, 2, mesh);
    // One pair per mesh vertex: bottom-right (0, 0), bottom-left (1, 0), top-right (0, 1),
    // top-left (1, 1).
    static float const parameters[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    for (int i = 0; i < 4; ++i)
        manager->TC_MSet_Vertex_Parameters(made, i, 1, 2, parameters + 2 * i);

    std::vector<TC_Key> markers;
    manager->TC_Begin_Contents_Search(".", "marker");
    while (markers.size() < 4 && manager->TC_Find_Contents(type, &key))
        markers.push_back(key);
    manager->TC_End_Contents_Search();
    // The markers end up in outline order, not in label order. That does no harm to the next drag,
    // because box_corners works from their extents and names the corners anew.
    for (size_t i = 0; i < markers.size(); ++i) {
        manager->TC_Delete_By_Key(markers[i]);
        manager->TC_Insert_Marker(c[i][0], c[i][1], c[i][2]);
    }
}

} // namespace

// ---- image ----

EModifyImage::EModifyImage(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent)
    : EModifyMarkup(view, addin, item, parent)
{
}

// Cleans up after a gesture that never reached EndDrag. The item needs no repair, since Drag
// changes just the fields and the preview.
EModifyImage::~EModifyImage()
{
    if (mBegun && !mEnded)
        DeletePreview(kImagePreview, true);
}

// Sets up two forms of the rectangle: world corners, which EndDrag compares with, and window
// corners, which the preview draws. The box is built in viewpoint coordinates, so top, left and
// the rest mean what the user sees.
void EModifyImage::BeginDrag(float const *point, NevraEventInfo &)
{
    float markers[4][3] = {};
    mMarkerCount = read_markers(mItemKey, markers, 4);
    float view_markers[4][3];
    for (int i = 0; i < mMarkerCount; ++i)
        Convert("world", markers[i], "viewpoint", view_markers[i]);
    float view_corners[5][3] = {};
    box_corners(view_markers, mMarkerCount, view_corners, mWidth, mHeight);
    for (int i = 0; i < 5; ++i) {
        Convert("viewpoint", view_corners[i], "world", mCorners[i]);
        Convert("viewpoint", view_corners[i], "outer window", mScreen[i]);
    }
    double distance = 0;
    int const nearest = NearestPoint(point, view_corners[0], 5, 1e16, &distance);
    // A handle is taken within a tenth of the picture's width: at width 2, a pointer more than 0.2
    // from the nearest corner moves the whole picture.
    mMoving = distance > std::fabs(0.1 * mWidth) || nearest == 4 || nearest < 0;
    // A move has no handle of its own; it carries corner 0 and its opposite, 2, which together
    // span the rectangle.
    mHandle = mMoving ? 0 : nearest;
    if (mMoving)
        copy3(point, mDragOrigin);
    mOpposite = (mHandle + 2) % 4;
    copy3(mCorners[mHandle], mDragged);
    copy3(mScreen[mHandle], mDraggedWindow);
    copy3(mCorners[mOpposite], mOppositePoint);
    copy3(mScreen[mOpposite], mOppositeWindow);
    // From here mScreen is in outline order, starting at the opposite corner, while mCorners keeps
    // the label order of box_corners.
    outline(mDraggedWindow, mOppositeWindow, mScreen);
    mBegun = true;
    UpdateDisplay();
}

void EModifyImage::DrawPreview()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    manager->TC_Open_Segment_By_Key(mView->GetWindowspaceKey());
    manager->TC_Open_Segment(kImagePreview);
    // The previous outline is emptied out, so a single rectangle shows at a time.
    manager->TC_Flush_Segment(".");
    manager->TC_Insert_Polyline(5, mScreen[0]);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    UpdateDisplay();
}

// Keeps the world and window forms of both corners in step, then builds the outline from the
// window form.
void EModifyImage::Drag(float const *point, NevraEventInfo &)
{
    if (mMoving) {
        // Both corners take the same step in viewpoint coordinates, so the picture keeps its size.
        // Comparing p with mDragged picks the window corner that belongs to it.
        for (float *p : {mDragged, mOppositePoint}) {
            float v[3];
            Convert("world", p, "viewpoint", v);
            for (int k = 0; k < 3; ++k)
                v[k] += point[k] - mDragOrigin[k];
            Convert("viewpoint", v, "world", p);
            Convert("viewpoint", v, "outer window", p == mDragged ? mDraggedWindow : mOppositeWindow);
        }
        // The step is already added to the corners, so the next one has to be measured from this
        // pointer position.
        copy3(point, mDragOrigin);
    } else {
        float v[3], previous[3];
        Convert("world", mDragged, "viewpoint", previous);
        copy3(point, v);
        // The pointer steers x and y; the corner keeps the depth it had.
        v[2] = previous[2];
        Convert("viewpoint", v, "world", mDragged);
        Convert("viewpoint", v, "outer window", mDraggedWindow);
    }
    outline(mDraggedWindow, mOppositeWindow, mScreen);
    DrawPreview();
}

// The pointer passed here is not used: the state of the last Drag is what gets written. The
// preview goes first, so the early returns leave none behind.
TC_Key EModifyImage::EndDrag(float const *, NevraEventInfo &)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    DeletePreview(kImagePreview, true);
    mEnded = true;
    if (!manager || mItemKey == -1)
        return mItemKey;
    // A corner that sits on one of the starting corners means nothing to write: on its own place
    // it was not moved, on another the rectangle would have no area. A move of the whole picture
    // is not tested this way.
    if (!mMoving)
        for (int i = 0; i < 4; ++i)
            if (mDragged[0] == mCorners[i][0] && mDragged[1] == mCorners[i][1])
                return mItemKey;
    float c[5][3];
    // The corners come back from the outline in mScreen, in the order rewrite_picture expects.
    for (int i = 0; i < 5; ++i) {
        float v[3];
        Convert("outer window", mScreen[i], "viewpoint", v);
        Convert("viewpoint", v, "world", c[i]);
    }
    manager->TC_Open_Segment_By_Key(mItemKey);
    rewrite_picture(manager, c, mOpposite);
    manager->TC_Close_Segment();
    UpdateDisplay();
    FinishItemEdit(this);
    return mItemKey;
}

// ---- stamp ----

EModifyStamp::EModifyStamp(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent)
    : EModifyMarkup(view, addin, item, parent)
{
}

EModifyStamp::~EModifyStamp()
{
    if (mBegun && !mEnded)
        DeletePreview(kStampSegment, false);
}

// Converts under the stamp's own camera, not the scene's, by setting that camera on a scratch
// segment. mStampCamera must have been read first. Calling this removes the stamp outline, which
// has the same segment name.
void EModifyStamp::StampConvert(char const *from, float const *point, char const *to, float *out)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    // Working on a copy lets point and out be the same array, as BeginDrag does with its markers.
    float p[3] = {point[0], point[1], point[2]};
    if (!manager || !mView) {
        copy3(p, out);
        return;
    }
    Camera const &c = mStampCamera;
    manager->TC_Open_Segment_By_Key(mView->GetSceneKey());
    manager->TC_Open_Segment(kStampSegment);
    manager->TC_Flush_Segment(".");
    manager->TC_Set_Camera(c.position, c.target, c.up, "orthographic", c.width, c.height);
    if (!manager->TC_Compute_Coordinates(".", from, p, to, p))
        p[0] = point[0], p[1] = point[1], p[2] = point[2];
    manager->TC_Close_Segment();
    manager->TC_Delete_Segment(kStampSegment);
    manager->TC_Close_Segment();
    copy3(p, out);
}

// The pointer arrives in the scene's viewpoint coordinates; the window is the system both cameras
// share, so the way leads through it.
void EModifyStamp::PointerToStamp(float const *point, float *out)
{
    float window[3];
    Convert("viewpoint", point, "outer window", window);
    StampConvert("outer window", window, "viewpoint", out);
}

// Reads the stamp's camera before the first StampConvert, as each later conversion depends on it.
// All corners are then kept in the stamp's own view coordinates until they are drawn or written.
void EModifyStamp::BeginDrag(float const *point, NevraEventInfo &)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    EString projection;
    Camera &s = mSceneCamera;
    manager->TC_Open_Segment_By_Key(mView->GetSceneKey());
    manager->TC_Show_Net_Camera(s.position, s.target, s.up, &s.width, &s.height, projection);
    if (TolvarUtils::SegmentExists(kStampSegment))
        manager->TC_Delete_Segment(kStampSegment);
    manager->TC_Close_Segment();
    Camera &c = mStampCamera;
    if (mItemKey != -1) {
        manager->TC_Open_Segment_By_Key(mItemKey);
        manager->TC_Show_Net_Camera(c.position, c.target, c.up, &c.width, &c.height, projection);
        manager->TC_Close_Segment();
    }

    float markers[5][3] = {};
    mMarkerCount = read_markers(mItemKey, markers, 5);
    for (int i = 0; i < mMarkerCount; ++i)
        StampConvert("world", markers[i], "viewpoint", markers[i]);
    box_corners(markers, mMarkerCount, mPoints, mWidth, mHeight);

    float pointer[3];
    PointerToStamp(point, pointer);
    double distance = 0;
    int const nearest = NearestPoint(pointer, mPoints[0], 4, 1e16, &distance);
    // The reach of a corner is a twentieth of the width here: 0.1 for a stamp of width 2.
    mMoving = distance > std::fabs(0.05 * mWidth) || nearest == 4 || nearest < 0;
    mHandle = mMoving ? 0 : nearest;
    if (mMoving)
        copy3(pointer, mDragOrigin);
    mOpposite = (mHandle + 2) % 4;
    copy3(mPoints[mHandle], mDragged);
    copy3(mPoints[mOpposite], mOppositePoint);
    mBegun = true;
    UpdateDisplay();
}

// Turns mPoints from the label order BeginDrag left into outline order. EndDrag writes mPoints, so
// this must follow each change of the two corners.
void EModifyStamp::Outline()
{
    outline(mDragged, mOppositePoint, mPoints);
}

// Finds the window's extent in the stamp's view and treats x and y separately. It changes mDragged
// and mOppositePoint but not mPoints, so Outline has to follow.
void EModifyStamp::KeepInWindow()
{
    float const window[4][3] = {{-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}};
    float lo[2] = {0, 0}, hi[2] = {0, 0};
    for (int i = 0; i < 4; ++i) {
        float v[3];
        StampConvert("local window", window[i], "viewpoint", v);
        for (int k = 0; k < 2; ++k) {
            lo[k] = i ? std::min(lo[k], v[k]) : v[k];
            hi[k] = i ? std::max(hi[k], v[k]) : v[k];
        }
    }
    float const size[2] = {mWidth, mHeight};
    for (int k = 0; k < 2; ++k) {
        float const low = std::min(mDragged[k], mOppositePoint[k]);
        float const high = std::max(mDragged[k], mOppositePoint[k]);
        float shift = 0;
        // When the stamp sticks out on both sides, the low edge wins.
        if (low < lo[k])
            shift = lo[k] - low;
        else if (high > hi[k])
            shift = hi[k] - high;
        if (shift == 0)
            continue;
        // Against the edge, with the size the stamp had at the start.
        bool const dragged_low = mDragged[k] <= mOppositePoint[k];
        // With the window from -1 to 1 and a size of 0.5, a stamp from -1.2 to -0.7 is put at -1
        // to -0.5, and one from 0.8 to 1.3 at 0.5 to 1. Using the starting size keeps rounding
        // from adding up over many moves.
        float const edge_low = low + shift;
        (dragged_low ? mDragged : mOppositePoint)[k] = shift > 0 ? edge_low : hi[k] - size[k];
        (dragged_low ? mOppositePoint : mDragged)[k] = shift > 0 ? edge_low + size[k] : hi[k];
    }
}

void EModifyStamp::Drag(float const *point, NevraEventInfo &)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    float pointer[3];
    PointerToStamp(point, pointer);
    // EndDrag writes nothing unless this is set, so a plain click leaves the stamp as it was.
    mChanged = true;
    if (mMoving) {
        for (float *p : {mDragged, mOppositePoint})
            for (int k = 0; k < 3; ++k)
                p[k] += pointer[k] - mDragOrigin[k];
        copy3(pointer, mDragOrigin);
    } else {
        mDragged[0] = pointer[0];
        mDragged[1] = pointer[1];
        // The opposite corner is named again by where the pointer lies
        // from it, so that the picture never mirrors.
        bool const right = pointer[0] >= mOppositePoint[0];
        bool const above = pointer[1] >= mOppositePoint[1];
        // A pointer to the right of and above the fixed corner makes that corner bottom-left, 3;
        // right and below gives top-left, 0; left and above gives bottom-right, 2; left and below
        // gives top-right, 1.
        mOpposite = right ? (above ? 3 : 0) : (above ? 2 : 1);
    }
    Outline();
    if (mMoving) {
        KeepInWindow();
        Outline();
    }
    float world[5][3];
    // All conversions are done before the outline segment is opened, because StampConvert deletes
    // the segment of that name.
    for (int i = 0; i < 5; ++i)
        StampConvert("viewpoint", mPoints[i], "world", world[i]);
    Camera const &c = mStampCamera;
    manager->TC_Open_Segment_By_Key(mView->GetSceneKey());
    manager->TC_Open_Segment(kStampSegment);
    manager->TC_Flush_Segment(".");
    // The world points were computed under this camera, so the outline needs the same one to
    // appear under the pointer.
    manager->TC_Set_Camera(c.position, c.target, c.up, "orthographic", c.width, c.height);
    manager->TC_Set_Rendering_Options("depth range=(0, 0.1)");
    manager->TC_Insert_Polyline(5, world[0]);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    UpdateDisplay();
}

// Without a Drag, mPoints would still be in label order, which rewrite_picture does not expect;
// the test of mChanged returns before that.
TC_Key EModifyStamp::EndDrag(float const *, NevraEventInfo &)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    mEnded = true;
    if (!mChanged || !manager || !mView || mItemKey == -1)
        return mItemKey;
    DeletePreview(kStampSegment, false);
    float c[5][3];
    for (int i = 0; i < 5; ++i)
        StampConvert("viewpoint", mPoints[i], "world", c[i]);
    Camera const &camera = mStampCamera;
    manager->TC_Open_Segment_By_Key(mItemKey);
    // The item gets the camera its new corners were computed with, so the stamp shows where the
    // outline was.
    manager->TC_Set_Camera(camera.position, camera.target, camera.up, "orthographic", camera.width, camera.height);
    rewrite_picture(manager, c, mOpposite);
    manager->TC_Close_Segment();
    UpdateDisplay();
    FinishItemEdit(this);
    return mItemKey;
}
