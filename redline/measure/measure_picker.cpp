/*
 * measure_picker.cpp - the Measure picker (measure_picker.h): the searches
 * of one pick, the rules that turn a hit into an entity, and the choice of
 * the entity nearest the eye.
 *
 * Every distance a rule compares is a window distance (x and y from -1 to
 * 1 across the view), so snapping feels the same at every zoom: an edge
 * snaps to its ends only when it is long enough on screen for the user to
 * aim between them.
 */
#include "redline/measure/measure_picker.h"

#include "graphics/manager/EDbEntities.h"
#include "graphics/manager/EDbSelector.h"
#include "platform/nevraview/scene_objects.h"
#include "redline/measure/measure_frames.h"
#include "redline/measure/measure_selectors.h"
#include "redline/measure/measure_styles.h"

namespace {

/* Edge ends compare within this many units in the last place. */
constexpr int kPointUlps = 2000;
/* A hole wins against a face only when it is nearer the eye by more than
 * this window depth: a hole's marker lies on the face it cuts. */
constexpr float kHoleDepthMargin = 0.001f;
/* Polylines fitted to a line may stray this far from it. */
constexpr float kLineFitTolerance = 0.001f;

float window_distance(EGeoPoint const &a, EGeoPoint const &b)
{
    return EGeoPoint(a.x - b.x, a.y - b.y, 0).Length();
}

EGeoPoint window_xy(EGeoPoint const &p) { return EGeoPoint(p.x, p.y, 0); }

} // namespace

EMeasurePicker::EMeasurePicker(EMeasureDocContext *data) : mData(data) {}

EMeasurePicker::~EMeasurePicker() = default;

EMeasurePickSettings &EMeasurePicker::Settings() const
{
    // A picker without a style set picks with the initial settings.
    static EMeasurePickSettings fallback;
    EMeasureStyleSet *styles = mData ? mData->StyleSet() : nullptr;
    return styles ? styles->pickSettings : fallback;
}

void EMeasurePicker::SetFilter(bool points, bool lines, bool faces, bool holes, bool circles)
{
    EMeasurePickSettings &s = Settings();
    s.points = points;
    s.lines = lines;
    s.faces = faces;
    s.holes = holes;
    s.circles = circles;
}

float EMeasurePicker::Depth(EMeasureEntity const &entity)
{
    EGeoPoint closest;
    if (!entity.ClosestPointToPick(closest))
        return 0.0f;
    return measure_frames::ObjectToWindow(entity.Item(), closest).z;
}

EMeasureEntity *EMeasurePicker::Pick(EGeoPoint const &p, EScnSegment const *start)
{
    mPickPoint = p;
    EMeasurePickSettings const &s = Settings();
    EScnScene *scene = mData ? mData->Scene() : nullptr;
    if (!scene)
        return nullptr;
    EDbEnSegment start_segment = start ? start->GetSegment() : scene->GetActiveSegment();

    EMeasureEntity *hole = nullptr;
    EMeasureEntity *component = nullptr;
    if (s.pick3D && s.holes) {
        EMeasureHoleSelector selector(scene, &start_segment, s);
        hole = BestOf(selector, p);
    }
    if (s.pick3D && (s.faces || s.lines || s.points)) {
        EMeasureComponentSelector selector(scene, &start_segment, s);
        component = BestOf(selector, p);
    }
    if (hole && component) {
        if (Depth(*hole) - kHoleDepthMargin > Depth(*component)) {
            delete hole;
            return component;
        }
        delete component;
        return hole;
    }
    if (hole || component)
        return hole ? hole : component;

    if (!s.pick2D || (!s.lines && !s.circles && !s.points))
        return nullptr;
    EMeasure2DSelector selector(scene, &start_segment, s);
    EMeasureEntity *flat = BestOf(selector, p);
    if (flat && !s.pick2DIn3DViews) {
        EScnView *view = flat->Item() ? flat->Item()->GetView() : nullptr;
        if (view && view->Has3DData()) {
            delete flat;
            return nullptr;
        }
    }
    return flat;
}

template <class Selector>
EMeasureEntity *EMeasurePicker::BestOf(Selector &selector, EGeoPoint const &p)
{
    EMeasureEntity *best = nullptr;
    float best_depth = 0.0f;
    selector.SetupSelectionForPoint(p);
    while (selector.FindNextSelection()) {
        EScnSelectedItem const *candidate = selector.GetCurrentSelection();
        if (!candidate || !candidate->GetDbSelectedItem())
            continue;
        EMeasureEntity *entity = EntityFor(*candidate, candidate->GetDbSelectedItem()->GetClosestWindowPoint());
        if (!entity)
            continue;
        float depth = Depth(*entity);
        if (!best || best_depth > depth) {
            delete best;
            best = entity;
            best_depth = depth;
        } else {
            delete entity;
        }
    }
    selector.SetdownSelection();
    return best;
}

template <class Rule>
EMeasureEntity *EMeasurePicker::WithCandidate(EScnSelectedItem const &item, EGeoPoint const &candidate_point,
                                              Rule rule)
{
    // The candidate is examined where the search keeps it: a copy would
    // copy its face, every point of a body's shell, on every mouse move.
    // Only an entity that is made keeps a copy of its own.
    mCurrentItem = &item;
    mCandidatePoint = candidate_point;
    EMeasureEntity *entity = rule();
    if (entity)
        entity->SetPickPoint(measure_frames::WindowToObject(mCurrentItem, mCandidatePoint));
    mCurrentItem = nullptr;
    return entity;
}

EMeasureEntity *EMeasurePicker::EntityFor(EScnSelectedItem const &candidate, EGeoPoint const &candidate_point)
{
    return WithCandidate(candidate, candidate_point, [this] { return Build(); });
}

EMeasureEntity *EMeasurePicker::EntityForPolyline(EScnSelectedItem const &item, EGeoPoint const &candidate_point,
                                                  EGeoPolyline const &points, int offset1, int offset2)
{
    return WithCandidate(item, candidate_point,
                         [&] { return PolylineRule(points, offset1, offset2); });
}

EMeasureEntity *EMeasurePicker::EntityForFace(EScnSelectedItem const &item, EGeoPoint const &candidate_point,
                                              EScnFace const &face, int offset)
{
    return WithCandidate(item, candidate_point, [&] { return FaceRule(face, offset); });
}

EMeasureEntity *EMeasurePicker::Build()
{
    // Geometry read from the hit is in the frame of the hit's own segment;
    // it is carried to the object frame (the component's, or the world
    // where there is none) in which entities keep and compare it. The two
    // differ for the 2D geometry of a moved drawing view.
    EScnSelectedItem const *item = mCurrentItem;
    EDbSelectedItem const *db = item->GetDbSelectedItem();
    EDbEntity const *entity = db ? db->GetSelectedEntity() : nullptr;
    if (EScnExactGeoHole const *marker = item->GetHoleMarker())
        return HoleRule(measure_frames::HoleLocalToObject(item, marker->GetHole()));
    EMeasurePickSettings const &s = Settings();
    int type = entity ? int(entity->GetType()) : 0;
    switch (type) {
    case EDbEntity::MarkerType:
        return PointRule(measure_frames::LocalToObject(item, static_cast<EDbEnMarker const *>(entity)->GetPoint()),
                         s.proximity);
    case EDbEntity::LineType: {
        EGeoLine line = static_cast<EDbEnLine const *>(entity)->GetLine();
        EGeoPoint start = measure_frames::LocalToObject(item, line.GetStart());
        EGeoPoint end = measure_frames::LocalToObject(item, line.GetEnd());
        // The search reports which end it met first; the line runs from it.
        return LineRule(db->GetBestOffset1() != 0 ? EGeoLine(end, start) : EGeoLine(start, end));
    }
    case EDbEntity::PolylineType: {
        EGeoPolyline points;
        static_cast<EDbEnPolyline const *>(entity)->GetPolyline(points);
        EGeoPoint *buffer = points.GetPointBuffer();
        for (int i = 0; buffer && i < points.GetNumberOfPoints(); ++i)
            buffer[i] = measure_frames::LocalToObject(item, buffer[i]);
        return PolylineRule(points, db->GetBestOffset1(), db->GetBestOffset2());
    }
    case EDbEntity::CircleType:
        return s.circles ? new EMeasureCircleEntity(mData, item,
                                                    measure_frames::CircleLocalToObject(
                                                        item, static_cast<EDbEnCircle const *>(entity)->GetCircle()))
                         : nullptr;
    case EDbEntity::CircularArcType:
        return s.circles ? new EMeasureCircleEntity(
                               mData, item,
                               measure_frames::CircleLocalToObject(
                                   item, static_cast<EDbEnCircularArc const *>(entity)->GetCircularArc()))
                         : nullptr;
    default: break;
    }
    if (EScnFace const *face = item->GetFace())
        return FaceRule(*face, db ? db->GetBestOffset1() : -1);
    return nullptr;
}

EMeasureEntity *EMeasurePicker::PointRule(EGeoPoint const &q, float radius)
{
    if (!Settings().points)
        return nullptr;
    EGeoPoint window = measure_frames::ObjectToWindow(mCurrentItem, q);
    if (window_distance(window, mCandidatePoint) > radius)
        return nullptr;
    return new EMeasurePointEntity(mData, mCurrentItem, q);
}

EMeasureEntity *EMeasurePicker::LineRule(EGeoLine const &line)
{
    EMeasurePickSettings const &s = Settings();
    EGeoPoint start = measure_frames::ObjectToWindow(mCurrentItem, line.GetStart());
    EGeoPoint end = measure_frames::ObjectToWindow(mCurrentItem, line.GetEnd());
    EGeoLine window_line(window_xy(start), window_xy(end));
    float length = window_line.Length();
    if (length >= s.endPointMinimum) {
        if (EMeasureEntity *point = PointRule(line.GetStart(), s.pointSnap))
            return point;
        if (EMeasureEntity *point = PointRule(line.GetEnd(), s.pointSnap))
            return point;
    }
    if (length >= s.midPointMinimum) {
        if (EMeasureEntity *point = PointRule(line.MidPoint(), s.pointSnap))
            return point;
    }
    if (s.lines && window_line.SegmentDistanceToPoint2(window_xy(mCandidatePoint)) <= s.proximity * s.proximity)
        return new EMeasureLineEntity(mData, mCurrentItem, line);
    return nullptr;
}

EMeasureEntity *EMeasurePicker::PolylineRule(EGeoPolyline const &points, int offset1, int offset2)
{
    EMeasurePickSettings const &s = Settings();
    EGeoPolyline polyline(points);
    EGeoCircle circle;
    if (s.fitCircles && polyline.FitToCircle(circle, s.circleFitMinimum, s.circleFitTolerance1,
                                             s.circleFitTolerance2, true)) {
        EMeasureEntity *entity = nullptr;
        if (!circle.IsCompleteCircle() && s.points) {
            EGeoPoint first, middle, last;
            circle.GetThreePoints(first, middle, last);
            float to_first = window_distance(measure_frames::ObjectToWindow(mCurrentItem, first), mCandidatePoint);
            float to_last = window_distance(measure_frames::ObjectToWindow(mCurrentItem, last), mCandidatePoint);
            entity = PointRule(to_first < to_last ? first : last, s.pointSnap);
        }
        if (!entity && s.circles) {
            EGeoPoint near = circle.ClosestPointOnCircle(measure_frames::WindowToObject(mCurrentItem, mCandidatePoint));
            if (window_distance(measure_frames::ObjectToWindow(mCurrentItem, near), mCandidatePoint) <= s.proximity)
                entity = new EMeasureCircleEntity(mData, mCurrentItem, circle);
        }
        return entity;
    }
    EGeoLine line;
    if (!s.fitLines || !polyline.FitToLine(line, kLineFitTolerance)) {
        // The offsets come from the search; one that names no point of the
        // polyline (-1 when the hit was not on a vertex) gives no line.
        int count = polyline.GetNumberOfPoints();
        if (offset1 < 0 || offset1 >= count || offset2 < 0 || offset2 >= count)
            return nullptr;
        line = EGeoLine(polyline.GetPoint(offset1), polyline.GetPoint(offset2));
    }
    return LineRule(line);
}

EMeasureEntity *EMeasurePicker::FaceRule(EScnFace const &face, int offset)
{
    EMeasurePickSettings const &s = Settings();
    // The offset names the face's point nearest the hit; one outside the
    // face's points leaves nothing to measure from.
    if (!s.pick3D || offset < 0 || offset >= face.GetNumberOfPoints())
        return nullptr;
    EMeasureEntity *entity = nullptr;
    if (s.lines || s.points) {
        EGeoPoint local_pick = measure_frames::WindowToLocal(mCurrentItem, mCandidatePoint);
        std::vector<EScnFaceEdge> edges = face.GetEdgesFromPoint(face.GetPoint(offset));
        EScnFaceEdge const *chosen = nullptr;
        float chosen_distance = 0.0f;
        for (EScnFaceEdge const &edge : edges) {
            EGeoPoint near = measure_frames::LocalToWindow(mCurrentItem, edge.ClosestPointOnEdge(local_pick));
            float distance = window_distance(near, mCandidatePoint);
            // A later edge wins a tie.
            if (distance <= s.edgeProximity && (!chosen || distance <= chosen_distance)) {
                chosen = &edge;
                chosen_distance = distance;
            }
        }
        if (chosen && s.points) {
            int count = chosen->GetNumberOfPoints();
            EGeoPoint first = chosen->GetPoint(0), last = chosen->GetPoint(count - 1);
            if (count > 0 && !first.Equals(last, kPointUlps)) {
                float window_length =
                    window_xy(measure_frames::LocalVectorToWindow(mCurrentItem, EGeoPoint(chosen->Length(), 0, 0)))
                        .Length();
                bool ends = !s.lines || window_length >= s.endPointMinimum;
                bool mid = !s.lines || window_length >= s.midPointMinimum;
                EGeoPoint middle = chosen->MidPoint();
                float to_first = first.Subtract(local_pick).Length();
                float to_last = last.Subtract(local_pick).Length();
                EGeoPoint nearer = to_last <= to_first ? last : first;
                float to_nearer = to_last <= to_first ? to_last : to_first;
                float to_middle = middle.Subtract(local_pick).Length();
                bool have = false;
                EGeoPoint candidate;
                if (ends && (!mid || to_nearer < to_middle)) {
                    candidate = nearer;
                    have = true;
                } else if (mid) {
                    candidate = middle;
                    have = true;
                }
                if (have)
                    entity = PointRule(measure_frames::LocalToObject(mCurrentItem, candidate), s.edgePointSnap);
            }
        }
        if (!entity && chosen && s.lines)
            entity = new EMeasureFaceEdgeEntity(mData, mCurrentItem, *chosen);
    }
    if (!entity && s.faces && (s.nonPlanarFaces || face.IsPlanar()))
        entity = new EMeasureFaceEntity(mData, mCurrentItem, face);
    return entity;
}

EMeasureEntity *EMeasurePicker::HoleRule(EGeoHole const &hole)
{
    if (!Settings().holes)
        return nullptr;
    EGeoPoint pick = measure_frames::WindowToObject(mCurrentItem, mCandidatePoint);
    float to_start = hole.GetStartCircle().ClosestPointOnCircle(pick).Subtract(pick).Length();
    float to_end = hole.GetEndCircle().ClosestPointOnCircle(pick).Subtract(pick).Length();
    EGeoHole oriented = to_start > to_end ? EGeoHole(hole.GetAxisEnd(), hole.GetAxisStart(), hole.GetDiameter()) : hole;
    return new EMeasureHoleEntity(mData, mCurrentItem, oriented);
}

EMeasureResultDisplay *EMeasurePicker::ResultLabelAt(EScnScene *scene, EMeasureResultLookup const *labels,
                                                     EGeoPoint const &p)
{
    if (!scene || !labels)
        return nullptr;
    EDbEnSegment results = labels->ResultsSegment();
    if (!results.IsValid())
        return nullptr;
    EMeasureResultSelector selector(scene, results);
    selector.SetViewLockedForSelectability(false);
    selector.SetupSelectionForPoint(p);
    while (selector.LabelID() == -1 && selector.FindNextSelection()) {
    }
    selector.SetdownSelection();
    return selector.LabelID() == -1 ? nullptr : labels->DisplayWithSegmentId(selector.LabelID());
}
