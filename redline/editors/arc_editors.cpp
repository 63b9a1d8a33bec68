/*
 * arc_editors.cpp - the arc and circle editors: reading the item, the
 * handle choice, the drags and their previews, and the commit.
 */
#include "redline/editors/arc_editors.h"

#include <algorithm>
#include <cmath>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/commands/markup_command.h"
#include "redline/commands/shape_commands.h"
#include "redline/draw/markup_drawing.h"
#include "redline/draw/snap_highlight.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// In CircleCentreFromPoints, lengths, components and determinants no larger than this count as
// zero and are not divided by.
constexpr double kTiny = 0.00001;
constexpr char kArcPreview[] = "EOpArc";
constexpr char kCirclePreview[] = "EModifyCircle";

void copy3(float const *from, float *to) { std::copy(from, from + 3, to); }

void cross(double const *a, double const *b, double *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double length3(double const *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

bool normalise(double *v)
{
    // A zero vector is left as it is, so a caller that ignores the result goes on with zeros and
    // not with a division by zero.
    double const l = length3(v);
    if (l <= 0)
        return false;
    v[0] /= l, v[1] /= l, v[2] /= l;
    return true;
}

/* The z of u(a) x u(b), u(p) = (c.x - p.x, p.y - c.y, 0): the sense in
 * which a turns to b around c; 2 when negative, else 1. */
int orientation(float const *c, float const *a, float const *b)
{
    // With x negated both vectors lie in ArcAngle's sense, so the product has the sign of the sine
    // of b's angle less a's. For c at the origin, a = (-1, 0) and b = (0, 1) it is 1: the angle
    // grows from 0 to pi / 2. Points on one line through c give 0 and count as sense 1.
    double const ua[2] = {static_cast<double>(c[0]) - a[0], static_cast<double>(a[1]) - c[1]};
    double const ub[2] = {static_cast<double>(c[0]) - b[0], static_cast<double>(b[1]) - c[1]};
    return ua[0] * ub[1] - ua[1] * ub[0] < 0 ? 2 : 1;
}

/* The view point at angle a (ArcAngle's sense) and distance r from c. */
void at_angle(float const *c, double a, double r, float *out)
{
    // The inverse of ArcAngle: cosine is subtracted because angle 0 lies on the negative x side.
    // The depth is the centre's, so the point stays in the plane through c.
    out[0] = static_cast<float>(c[0] - std::cos(a) * r);
    out[1] = static_cast<float>(c[1] + std::sin(a) * r);
    out[2] = c[2];
}

/* The three points of the first "kind" entity of the item. */
bool read_three(TC_Key item, char const *kind, float (*points)[3], TC_Key key)
{
    // On false the points are left untouched. The callers pass zeroed arrays, so even a caller
    // that ignores the result reads defined values.
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || key == -1)
        return false;
    (void)item;
    if (std::string(kind) == "circle")
        manager->TC_Show_Circle(key, points[0], points[1], points[2]);
    else
        manager->TC_Show_Circular_Arc(key, points[0], points[1], points[2]);
    return true;
}

void box_of(float const (*points)[3], int count, float *min, float *max)
{
    // The first point seeds both corners, so count must be at least 1.
    copy3(points[0], min);
    copy3(points[0], max);
    for (int i = 1; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], points[i][k]);
            max[k] = std::max(max[k], points[i][k]);
        }
}

} // namespace

double ArcAngle(float const *centre, float const *point)
{
    // Negating x puts angle 0 to the left of the centre: a point straight left gives 0, above pi /
    // 2, right pi. One straight below gives -pi / 2, which the next step lifts to 3 pi / 2.
    double a = std::atan2(static_cast<double>(point[1]) - centre[1], -(static_cast<double>(point[0]) - centre[0]));
    if (a < 0)
        a += 2 * kPi;
    return a;
}

void CircleCentreFromPoints(float *centre, TolvarView *view, float const *first, float const *middle,
                            float const *second)
{
    // The centre is where the perpendicular bisectors of first-middle and middle-second cross,
    // worked out on x and y in view coordinates. The result takes the depth of the first point.
    // When a conversion fails, the middle point stands in, so centre is set on this path too.
    float a[3], b[3], c[3];
    if (!ConvertViewPoint(view, "world", first, "viewpoint", a) ||
        !ConvertViewPoint(view, "world", middle, "viewpoint", b) ||
        !ConvertViewPoint(view, "world", second, "viewpoint", c)) {
        copy3(middle, centre);
        return;
    }
    b[2] = a[2];
    c[2] = a[2];
    double d1[3] = {static_cast<double>(b[0]) - a[0], static_cast<double>(b[1]) - a[1], 0};
    double d2[3] = {static_cast<double>(b[0]) - c[0], static_cast<double>(b[1]) - c[1], 0};
    double const m1[2] = {(a[0] + static_cast<double>(b[0])) / 2, (a[1] + static_cast<double>(b[1])) / 2};
    double const m2[2] = {(c[0] + static_cast<double>(b[0])) / 2, (c[1] + static_cast<double>(b[1])) / 2};
    double n[3];
    // Both chords are flat, so n is along z, and crossing a chord with it turns the chord a
    // quarter turn in the plane. Chords on one line make n zero; e and m are then zero as well,
    // and the length test below leads to the fallback.
    cross(d2, d1, n);
    normalise(n);
    double e[3], m[3];
    cross(d1, n, e);
    cross(d2, n, m);
    if (length3(e) > kTiny && length3(m) > kTiny) {
        normalise(e);
        normalise(m);
        double const det = m[0] * e[1] - m[1] * e[0];
        if (std::fabs(det) > kTiny && (std::fabs(e[0]) > kTiny || std::fabs(e[1]) > kTiny)) {
            // Solves m1 + s * e = m2 + t * m. For (1, 0), (0, 1), (-1, 0) the midpoints are (0.5,
            // 0.5) and (-0.5, 0.5), e is (0.71, 0.71) and m is (0.71, -0.71). That gives det = 1,
            // t = 0.71 and s = -0.71, and so the centre (0, 0).
            double const t = (e[1] * m1[0] - e[0] * m1[1] - e[1] * m2[0] + e[0] * m2[1]) / det;
            // s comes from the x equation unless e has hardly any x part, as for a horizontal
            // first chord; then the y equation is used.
            double const s = std::fabs(e[0]) > kTiny ? (t * m[0] + m2[0] - m1[0]) / e[0]
                                                      : (t * m[1] + m2[1] - m1[1]) / e[1];
            float const v[3] = {static_cast<float>(m1[0] + s * e[0]), static_cast<float>(m1[1] + s * e[1]), a[2]};
            ConvertViewPoint(view, "viewpoint", v, "world", centre);
            return;
        }
    }
    copy3(middle, centre);
}

// ---- arc ----

EModifyArc::EModifyArc(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent)
    : EModifyMarkup(view, addin, item, parent)
{
}

EModifyArc::~EModifyArc() = default;

void EModifyArc::BeginDrag(float const *point, NevraEventInfo &)
{
    KeepItem();
    float arc[3][3] = {};
    read_three(mItemKey, "circular arc", arc, FirstOfKind(mItemKey, "circular arc"));
    copy3(arc[0], mPoints[1]);
    copy3(arc[1], mPoints[2]);
    copy3(arc[2], mPoints[3]);
    // The item stores three points of the arc but no centre, so slot 0 is derived here, before the
    // handles are compared with the pointer.
    CircleCentreFromPoints(mPoints[0], mView, mPoints[1], mPoints[2], mPoints[3]);
    for (int i = 0; i < 4; ++i)
        Convert("world", mPoints[i], "viewpoint", mViewPoints[i]);
    // A negative answer, meaning no point was found, falls back to the centre handle, which keeps
    // the index usable below.
    mHandle = std::max(0, NearestPoint(point, mViewPoints[0], 4, 1e32, nullptr));
    mViewRadius = static_cast<float>(PlanarDistance(mViewPoints[0], mViewPoints[1]));
    if (mHandle == kFirstEnd || mHandle == kSecondEnd) {
        // The angle of the end that stays put. It must be taken before the swap, while the handle
        // numbers still match the slots. After the swap slot 1 holds the fixed end and slot 3 the
        // dragged one; mHandle keeps its value, and Drag treats both end handles alike.
        mFixedAngle = ArcAngle(mViewPoints[0], mViewPoints[mHandle == kFirstEnd ? kSecondEnd : kFirstEnd]);
        if (mHandle == kFirstEnd) {
            std::swap_ranges(mPoints[1], mPoints[1] + 3, mPoints[3]);
            std::swap_ranges(mViewPoints[1], mViewPoints[1] + 3, mViewPoints[3]);
        }
    }
    copy3(point, mDragOrigin);
}

void EModifyArc::DrawPreview()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || mItemKey == -1)
        return;
    manager->TC_Open_Segment_By_Key(mItemKey);
    manager->TC_Open_Segment(kArcPreview);
    // Geometry alone is cleared: the visibility of this segment is set once, on the first Drag,
    // and is not set again here.
    manager->TC_Flush_Geometry(".");
    manager->TC_Insert_Circular_Arc(mPoints[1], mPoints[2], mPoints[3]);
    // While an end slides, a radius line from the centre to the dragged end is drawn too; slot 3
    // is that end whichever one was pressed.
    if (mHandle == kFirstEnd || mHandle == kSecondEnd)
        manager->TC_Insert_Line(mPoints[0][0], mPoints[0][1], mPoints[0][2], mPoints[3][0], mPoints[3][1],
                                mPoints[3][2]);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    UpdateDisplay();
}

void EModifyArc::Drag(float const *point, NevraEventInfo &)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager)
        return;
    // Done once per editor. The stored arc is removed from the item here and not in BeginDrag, so
    // a press without a drag leaves it on show. The preview segment must get its visibility before
    // DrawPreview fills it.
    if (!mPreviewShown && mItemKey != -1) {
        manager->TC_Open_Segment_By_Key(mItemKey);
        manager->TC_Flush_Geometry(".");
        manager->TC_Open_Segment(kArcPreview);
        manager->TC_Set_Visibility("polygons=off,edges=on");
        manager->TC_Set_Visibility("lighting=off");
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        mPreviewShown = true;
        DrawPreview();
    }

    float window[3], target[3];
    // target starts as the pointer position, so it is defined before the snap is tried; the snap
    // is given the window position and may move target to a point of the model.
    copy3(point, target);
    Convert("viewpoint", point, "outer window", window);
    mSnap->SnapToClosestPoint(window, target, target, false);
    float target_world[3];
    Convert("viewpoint", target, "world", target_world);

    if (mMoveWhole) {
        // The whole arc follows the pointer; no handle of it changes.
        for (auto &p : mViewPoints) {
            p[0] += target[0] - mDragOrigin[0];
            p[1] += target[1] - mDragOrigin[1];
        }
        for (int i = 0; i < 4; ++i)
            Convert("viewpoint", mViewPoints[i], "world", mPoints[i]);
        // The origin follows the target, so each call adds just the step since the last one. From
        // 10, targets 12 and 15 shift the arc by 2 and then 3, 5 in all.
        copy3(target, mDragOrigin);
    } else if (mHandle == kCentre) {
        // Worked in world coordinates, so the centre lands on the target in depth as well; the
        // other three points take the same shift, which keeps radius and sense.
        float const shift[3] = {target_world[0] - mPoints[0][0], target_world[1] - mPoints[0][1],
                                target_world[2] - mPoints[0][2]};
        for (auto &p : mPoints)
            for (int k = 0; k < 3; ++k)
                p[k] += shift[k];
        for (int i = 0; i < 4; ++i)
            Convert("world", mPoints[i], "viewpoint", mViewPoints[i]);
    } else if (mHandle == kMiddle) {
        double const r = PlanarDistance(mViewPoints[0], target);
        float const *c = mViewPoints[0];
        for (int i = 1; i < 4; ++i) {
            // Each point slides along its own ray from the centre, so the angles stay and the
            // radius alone changes. With the centre at (0, 0) and r = 10, (3, 4) has length 5 and
            // goes to (6, 8). A point on the centre has no direction and stays there.
            double dx = mViewPoints[i][0] - c[0], dy = mViewPoints[i][1] - c[1];
            double const l = std::sqrt(dx * dx + dy * dy);
            if (l > 0)
                dx /= l, dy /= l;
            mViewPoints[i][0] = static_cast<float>(c[0] + dx * r);
            mViewPoints[i][1] = static_cast<float>(c[1] + dy * r);
            Convert("viewpoint", mViewPoints[i], "world", mPoints[i]);
        }
        mViewRadius = static_cast<float>(r);
    } else if (mViewRadius > 0) {
        float const *c = mViewPoints[0];
        mDragAngle = ArcAngle(c, target);
        // The sense is taken from the arc as it was read, before slots 2 and 3 are overwritten,
        // and then kept for the whole drag. Taken anew on each call, it could flip when the end
        // passes the fixed one.
        if (mOrientation == 0)
            mOrientation = orientation(c, mViewPoints[1], mViewPoints[2]);
        // The mean angle halves one of the two arcs between the ends, and half a turn further lies
        // the middle of the other. With ends at 10 and 350 degrees the candidates are 180 and 360;
        // sense 1 keeps 180, sense 2 takes 360. Testing the middle and not the far end works for
        // arcs over half a turn too, as the middle is at most half a turn from the fixed end.
        double a = (mFixedAngle + mDragAngle) / 2;
        at_angle(c, a, mViewRadius, mViewPoints[2]);
        if (orientation(c, mViewPoints[1], mViewPoints[2]) != mOrientation)
            at_angle(c, a + kPi, mViewRadius, mViewPoints[2]);
        at_angle(c, mDragAngle, mViewRadius, mViewPoints[3]);
        Convert("viewpoint", mViewPoints[2], "world", mPoints[2]);
        Convert("viewpoint", mViewPoints[3], "world", mPoints[3]);
    }
    DrawPreview();
}

TC_Key EModifyArc::EndDrag(float const *, NevraEventInfo &)
{
    // What is written is the state left by the last Drag; the release point is not used. After a
    // press on the first end the points go back in reversed order, which is the same curve.
    ECmdInsertArc command(Document(), mItemKey, mPoints[1], mPoints[2], mPoints[3], true);
    RunCommand(command);
    CommitItem();
    return mItemKey;
}

bool EModifyArc::GetExtents(float *min, float *max)
{
    // min and max are written just when an arc is found, so they mean nothing after false.
    TC_Key const key = FirstOfKind(mItemKey, "circular arc");
    if (key == -1)
        return false;
    float arc[3][3] = {};
    read_three(mItemKey, "circular arc", arc, key);
    box_of(arc, 3, min, max);
    return true;
}

// ---- circle ----

EModifyCircle::EModifyCircle(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent)
    : EModifyMarkup(view, addin, item, parent)
{
}

EModifyCircle::~EModifyCircle()
{
    // A drag that never ended leaves no preview behind.
    if (mBegun && !mEnded)
        DeletePreview(kCirclePreview, false);
}

void EModifyCircle::BeginDrag(float const *point, NevraEventInfo &)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    KeepItem();
    float circle[3][3] = {};
    read_three(mItemKey, "circle", circle, FirstOfKind(mItemKey, "circle"));
    // Points 0 and 2 are taken as the two ends of a diameter, which is how PlaceCircle lays them
    // out, so their midpoint is the centre.
    for (int k = 0; k < 3; ++k)
        mCentre[k] = (circle[0][k] + circle[2][k]) / 2;
    copy3(circle[0], mRim);
    Convert("world", mCentre, "viewpoint", mViewCentre);
    Convert("world", mRim, "viewpoint", mViewRim);
    // The rim distance is to the stored first point, not to the curve. With radius 10 a press
    // between the two, 4 from the centre and 6 from that point, moves the circle; equal distances
    // resize it.
    mMoving = PlanarDistance(point, mViewCentre) < PlanarDistance(point, mViewRim) || mMoveWhole;
    // The item can go now because centre and rim have been read; from here on the members are the
    // record of the circle until EndDrag writes it.
    if (mItemKey != -1)
        manager->TC_Delete_By_Key(mItemKey);
    mBegun = true;
    // The radius must be measured here, since mViewRadius is not set until the next step.
    DrawPreview("no backplane culls,no hidden surfaces,quick moves", true);
    mViewRadius = static_cast<float>(PlanarDistance(mViewCentre, mViewRim));
    copy3(point, mDragOrigin);
}

void EModifyCircle::DrawPreview(char const *heuristics, bool measure)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    EString which, space;
    float colour[3] = {0, 0, 0};
    // The preview takes the colour of the window-space segment. That segment is opened just to
    // read it and closed again before the scene is opened.
    manager->TC_Open_Segment_By_Key(mView->GetWindowspaceKey());
    manager->TC_Show_Color_By_Value(which, space, &colour[0], &colour[1], &colour[2]);
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(mView->GetSceneKey());
    manager->TC_Open_Segment(kCirclePreview);
    manager->TC_Flush_Segment(".");
    manager->TC_Set_Heuristics(heuristics);
    if (!space.IsEmpty())
        manager->TC_Set_Color_By_Value("geometry", space.GetAsUTF8(), colour[0], colour[1], colour[2]);
    manager->TC_Set_Visibility("polygons=off,edges=on");
    manager->TC_Set_Visibility("lighting=off");
    // Inserts into the segment that is open, so it has to run before the two closes.
    PlaceCircle(measure, false);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Update_Display();
}

TC_Key EModifyCircle::PlaceCircle(bool measure, bool commit)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager)
        return -1;
    float c[3], rim[3];
    Convert("world", mCentre, "viewpoint", c);
    Convert("world", mRim, "viewpoint", rim);
    // A move shifts mCentre and leaves mRim behind, so the distance between them is no longer the
    // radius and the one kept from BeginDrag is used. A resize changes mRim, so it is measured.
    float const r = measure ? static_cast<float>(PlanarDistance(c, rim)) : mViewRadius;
    // Right, top and left of the centre at its depth: centre (5, 5) and r = 2 give (7, 5), (5, 7)
    // and (3, 5). BeginDrag relies on the first and last being opposite.
    float points[3][3] = {{c[0] + r, c[1], c[2]}, {c[0], c[1] + r, c[2]}, {c[0] - r, c[1], c[2]}};
    for (auto &p : points)
        Convert("viewpoint", p, "world", p);
    if (!commit) {
        manager->TC_KInsert_Circle(points[0], points[1], points[2]);
        return -1;
    }
    // BeginDrag deleted the item segment, so one must exist again before the command can write
    // into its key.
    TC_Key const item = RecreateItem();
    ECmdInsertArc command(Document(), item, points[0], points[1], points[2], false);
    RunCommand(command);
    return item;
}

void EModifyCircle::Drag(float const *point, NevraEventInfo &)
{
    float window[3], target[3];
    copy3(point, target);
    Convert("viewpoint", point, "outer window", window);
    bool const snapped = mSnap->SnapToClosestPoint(window, target, target, false);
    if (mMoving) {
        float view_centre[3];
        Convert("world", mCentre, "viewpoint", view_centre);
        view_centre[0] += target[0] - mDragOrigin[0];
        view_centre[1] += target[1] - mDragOrigin[1];
        Convert("viewpoint", view_centre, "world", mCentre);
        // After a snap the origin becomes the centre itself, so the next step brings the centre
        // onto the target. With the centre at 0, a press at 1 and a snap to 5, the centre goes to
        // 4; the next call with the same snap adds 1 and puts it on 5.
        copy3(snapped ? view_centre : point, mDragOrigin);
    } else {
        Convert("viewpoint", target, "world", mRim);
    }
    DrawPreview("no backplane culls, no hidden surfaces,quick moves", !mMoving);
}

TC_Key EModifyCircle::EndDrag(float const *, NevraEventInfo &)
{
    // The preview goes first, and mEnded then keeps the destructor from deleting it a second time.
    DeletePreview(kCirclePreview, false);
    mEnded = true;
    TC_Key const item = PlaceCircle(!mMoving, true);
    CommitItem();
    return item;
}

bool EModifyCircle::GetExtents(float *min, float *max)
{
    TC_Key const key = FirstOfKind(mItemKey, "circle");
    if (key == -1)
        return false;
    float circle[3][3] = {};
    read_three(mItemKey, "circle", circle, key);
    box_of(circle, 3, min, max);
    return true;
}
