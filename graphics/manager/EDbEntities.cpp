/*
 * EDbEntities.cpp - the type names of the entity wrapper classes, their
 * insertion constructors (one bracket each: open the target segment by key,
 * one insertion call whose key the wrapper keeps, close; on the thread's own
 * manager the line, marker, polygon and polyline make the same insertion
 * into the segment by key in one call), the getters that read the objects
 * back, and the removal of a segment's styles. Coordinates go to the
 * insertion calls as doubles, points as arrays of three floats.
 */
#include "graphics/manager/EDbEntities.h"

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EDbSearch.h"
#include "graphics/manager/wrapper_support.h"

#define EDB_DEFINE_TYPE_NAME(cls, kind, code, name) \
    EString cls::GetTypeName() { return EString(name); }
EDB_ENTITY_KINDS(EDB_DEFINE_TYPE_NAME)
#undef EDB_DEFINE_TYPE_NAME

namespace {

/* The key `insert(manager)` answers with `segment` open, or -1 (nothing
 * inserted) for an invalid segment wrapper or a thread without a
 * manager. */
template <class Insert>
TC_Key insert_into(EDbEnSegment const &segment, Insert insert)
{
    if (!segment.IsValid())
        return -1;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return -1;
    SegmentByKey open(manager, segment.GetID());
    return open.opened() ? insert(manager) : -1;
}

/* As insert_into, with the one-call form `own(manager, segment key)` on the
 * thread's own NevraTolvarManager (the same insertion into the same
 * segment, in one core call) and `insert` on any other manager. */
template <class Own, class Insert>
TC_Key insert_into(EDbEnSegment const &segment, Own own, Insert insert)
{
    if (!segment.IsValid())
        return -1;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return -1;
    if (NevraTolvarManager *mine = own_manager(manager))
        return own(mine, segment.GetID());
    SegmentByKey open(manager, segment.GetID());
    return open.opened() ? insert(manager) : -1;
}

/* The manager a getter of `entity` may ask: the thread's, or null (answer
 * the default) for an invalid wrapper or a thread without one. */
ITolvarManager *getter_manager(EDbEntity const &entity)
{
    return entity.IsValid() ? wrapper_manager() : nullptr;
}

/* The circle's three points as the circle kinds are inserted through. */
struct CirclePoints {
    explicit CirclePoints(EGeoCircle const &circle) { circle.GetThreePoints(first, second, third); }
    EGeoPoint first, second, third;
};

} // namespace

EDbEnCircle::EDbEnCircle(EDbEnSegment const &segment, EGeoCircle const &circle) : EDbEntity(-1, CircleType)
{
    CirclePoints const p(circle);
    SetID(insert_into(segment, [&](ITolvarManager *m) {
        return m->TC_KInsert_Circle(&p.first.x, &p.second.x, &p.third.x);
    }));
}

EDbEnCircularArc::EDbEnCircularArc(EDbEnSegment const &segment, EGeoCircle const &circle)
    : EDbEntity(-1, CircularArcType)
{
    CirclePoints const p(circle);
    SetID(insert_into(segment, [&](ITolvarManager *m) {
        return m->TC_KInsert_Circular_Arc(&p.first.x, &p.second.x, &p.third.x);
    }));
}

EDbEnCircularChord::EDbEnCircularChord(EDbEnSegment const &segment, EGeoCircle const &circle)
    : EDbEntity(-1, CircularChordType)
{
    CirclePoints const p(circle);
    SetID(insert_into(segment, [&](ITolvarManager *m) {
        return m->TC_KInsert_Circular_Chord(&p.first.x, &p.second.x, &p.third.x);
    }));
}

EDbEnCircularWedge::EDbEnCircularWedge(EDbEnSegment const &segment, EGeoCircle const &circle)
    : EDbEntity(-1, CircularWedgeType)
{
    CirclePoints const p(circle);
    SetID(insert_into(segment, [&](ITolvarManager *m) {
        return m->TC_KInsert_Circular_Wedge(&p.first.x, &p.second.x, &p.third.x);
    }));
}

EDbEnInclude::EDbEnInclude(EDbEnSegment const &segment, EDbEnSegment const &included) : EDbEntity(-1, IncludeType)
{
    if (!included.IsValid())
        return;
    SetID(insert_into(segment, [&](ITolvarManager *m) { return m->TC_KInclude_Segment_By_Key(included.GetID()); }));
}

EDbEnLine::EDbEnLine(EDbEnSegment const &segment, EGeoLine const &line) : EDbEntity(-1, LineType)
{
    EGeoPoint const a = line.GetStart();
    EGeoPoint const b = line.GetEnd();
    SetID(insert_into(
        segment,
        [&](NevraTolvarManager *m, TC_Key target) {
            return m->InsertLineIntoSegment(target, a.x, a.y, a.z, b.x, b.y, b.z);
        },
        [&](ITolvarManager *m) { return m->TC_KInsert_Line(a.x, a.y, a.z, b.x, b.y, b.z); }));
}

EDbEnMarker::EDbEnMarker(EDbEnSegment const &segment, EGeoPoint const &point) : EDbEntity(-1, MarkerType)
{
    SetID(insert_into(
        segment,
        [&](NevraTolvarManager *m, TC_Key target) {
            return m->InsertMarkerIntoSegment(target, point.x, point.y, point.z);
        },
        [&](ITolvarManager *m) { return m->TC_KInsert_Marker(point.x, point.y, point.z); }));
}

EDbEnPolygon::EDbEnPolygon(EDbEnSegment const &segment, std::vector<EGeoPoint> const &points)
    : EDbEntity(-1, PolygonType)
{
    // A polygon of no points is not a polygon: nothing reaches the core.
    if (points.empty())
        return;
    int32_t const count = static_cast<int32_t>(points.size());
    SetID(insert_into(
        segment,
        [&](NevraTolvarManager *m, TC_Key target) {
            return m->InsertPolygonIntoSegment(target, count, &points.front().x);
        },
        [&](ITolvarManager *m) { return m->TC_KInsert_Polygon(count, &points.front().x); }));
}

EDbEnPolyline::EDbEnPolyline(EDbEnSegment const &segment, EGeoPolyline const &polyline)
    : EDbEntity(-1, PolylineType)
{
    int const count = polyline.GetNumberOfPoints();
    if (count <= 0)
        return;
    SetID(insert_into(
        segment,
        [&](NevraTolvarManager *m, TC_Key target) {
            return m->InsertPolylineIntoSegment(target, count, &polyline.GetPointBuffer()->x);
        },
        [&](ITolvarManager *m) { return m->TC_KInsert_Polyline(count, &polyline.GetPointBuffer()->x); }));
}

EDbEnShell::EDbEnShell(EDbEnSegment const &segment, std::vector<EGeoPoint> const &points,
                       std::vector<int> const &faces)
    : EDbEntity(-1, ShellType)
{
    if (points.empty() || faces.empty())
        return;
    SetID(insert_into(segment, [&](ITolvarManager *m) {
        return m->TC_KInsert_Shell(static_cast<int32_t>(points.size()), &points.front().x,
                                   static_cast<int32_t>(faces.size()), faces.data());
    }));
}

EDbEnStyle::EDbEnStyle(EDbEnSegment const &segment, EDbEnSegment const &style, EString const &condition)
    : EDbEntity(-1, StyleType)
{
    if (!style.IsValid())
        return;
    SetID(insert_into(segment, [&](ITolvarManager *m) {
        if (!condition.IsEmpty())
            return m->TC_KConditional_Style_By_Key(style.GetID(), condition.GetAsMBCS());
        return m->TC_KStyle_Segment_By_Key(style.GetID());
    }));
}

EDbEnText::EDbEnText(EDbEnSegment const &segment, EString const &text, EGeoPoint const &position)
    : EDbEntity(-1, TextType)
{
    SetID(insert_into(segment, [&](ITolvarManager *m) {
        return m->TC_KInsert_Text(position.x, position.y, position.z, text);
    }));
}

EString EDbEnText::GetText() const
{
    EString text;
    if (!IsValid())
        return text;
    if (ITolvarManager *manager = wrapper_manager()) {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        manager->TC_Show_Text(GetID(), &x, &y, &z, text);
    }
    return text;
}

EGeoPoint EDbEnText::GetPosition() const
{
    EGeoPoint position(0.0f, 0.0f, 0.0f);
    if (!IsValid())
        return position;
    if (ITolvarManager *manager = wrapper_manager()) {
        EString text;
        manager->TC_Show_Text(GetID(), &position.x, &position.y, &position.z, text);
    }
    return position;
}

/* ---- getters ---- */

namespace {

/* The circle or arc through three points the core wrote with `show`; the
 * default circle when there is nothing to ask. Three points the core left
 * at the origin (a key it refused) define no circle, so the circle stays
 * the default then too. */
template <class Show>
EGeoCircle circle_from_core(bool ask, bool complete, Show show)
{
    EGeoCircle circle;
    if (!ask)
        return circle;
    EGeoPoint p1(0.0f, 0.0f, 0.0f), p2(0.0f, 0.0f, 0.0f), p3(0.0f, 0.0f, 0.0f);
    show(&p1.x, &p2.x, &p3.x);
    circle.SetFromThreePoints(p1, p2, p3, complete);
    return circle;
}

} // namespace

EGeoCircle EDbEnCircle::GetCircle() const
{
    ITolvarManager *manager = getter_manager(*this);
    return circle_from_core(manager != nullptr, true,
                            [&](float *a, float *b, float *c) { manager->TC_Show_Circle(GetID(), a, b, c); });
}

EGeoCircle EDbEnCircularArc::GetCircularArc() const
{
    ITolvarManager *manager = getter_manager(*this);
    return circle_from_core(manager != nullptr, false, [&](float *a, float *b, float *c) {
        manager->TC_Show_Circular_Arc(GetID(), a, b, c);
    });
}

EGeoCircle EDbEnCircularWedge::GetCircularWedge() const
{
    return circle_from_core(getter_manager(*this) != nullptr, false,
                            [&](float *a, float *b, float *c) { ::TC_Show_Circular_Wedge(GetID(), a, b, c); });
}

EDbEnSegment EDbEnInclude::GetIncludedSegment() const
{
    ITolvarManager *manager = getter_manager(*this);
    return EDbEnSegment(manager ? manager->TC_KShow_Include_Segment(GetID()) : -1);
}

EGeoLine EDbEnLine::GetLine() const
{
    EGeoPoint start(0.0f, 0.0f, 0.0f), end(0.0f, 0.0f, 0.0f);
    if (ITolvarManager *manager = getter_manager(*this))
        manager->TC_Show_Line(GetID(), &start.x, &start.y, &start.z, &end.x, &end.y, &end.z);
    return EGeoLine(start, end);
}

EGeoPoint EDbEnMarker::GetPoint() const
{
    EGeoPoint point(0.0f, 0.0f, 0.0f);
    if (ITolvarManager *manager = getter_manager(*this))
        manager->TC_Show_Marker(GetID(), &point.x, &point.y, &point.z);
    return point;
}

void EDbEnPolygon::Get(std::vector<EGeoPoint> &points) const
{
    ITolvarManager *manager = getter_manager(*this);
    if (!manager)
        return;
    CallLockScope hold(manager);  // the count and the fill see the same object
    int32_t count = 0;
    manager->TC_Show_Polygon_Count(GetID(), &count);
    points.assign(static_cast<size_t>(count > 0 ? count : 0), EGeoPoint(0.0f, 0.0f, 0.0f));
    if (count > 0)
        manager->TC_Show_Polygon(GetID(), &count, &points.front().x);
}

int EDbEnPolyline::GetNumberOfPoints() const
{
    int32_t count = 0;
    // Asked even for key -1: the core reports the bad key.
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_Show_Polyline_Count(GetID(), &count);
    return count > 0 ? count : 0;
}

void EDbEnPolyline::GetPolyline(EGeoPolyline &polyline) const
{
    ITolvarManager *manager = getter_manager(*this);
    if (!manager)
        return;
    CallLockScope hold(manager);  // the count and the fill see the same object
    int32_t count = GetNumberOfPoints();
    polyline.SetNumberOfPoints(count);
    if (count > 0)
        manager->TC_Show_Polyline(GetID(), &count, &polyline.GetPointBuffer()->x);
}

void EDbEnShell::GetPointsAndFaces(std::vector<EGeoPoint> &points, std::vector<int> &faces) const
{
    ITolvarManager *manager = getter_manager(*this);
    if (!manager)
        return;
    CallLockScope hold(manager);  // the count and the fill see the same object
    int32_t point_count = 0, face_list_length = 0;
    manager->TC_Show_Shell_Size(GetID(), &point_count, &face_list_length);
    points.assign(static_cast<size_t>(point_count > 0 ? point_count : 0), EGeoPoint(0.0f, 0.0f, 0.0f));
    faces.assign(static_cast<size_t>(face_list_length > 0 ? face_list_length : 0), 0);
    void *point_storage = points.empty() ? nullptr : static_cast<void *>(&points.front().x);
    int32_t *face_storage = faces.empty() ? nullptr : faces.data();
    manager->TC_Show_Shell(GetID(), &point_count, point_storage, &face_list_length, face_storage);
}

EGeoPoint EDbEnShell::GetPointAtIndex(int index) const
{
    EGeoPoint point(0.0f, 0.0f, 0.0f);
    if (ITolvarManager *manager = getter_manager(*this))
        manager->TC_Show_Partial_Shell(GetID(), index, 1, &point.x, 0, 0, nullptr, nullptr);
    return point;
}

EGeoPoint EDbEnShell::GetNormalAtIndex(int index) const
{
    EGeoPoint normal(0.0f, 0.0f, 0.0f);
    if (ITolvarManager *manager = getter_manager(*this))
        manager->TC_MShow_Net_Vertex_Normals(GetID(), index, 1, &normal.x);
    return normal;
}

EDbEnSegment EDbEnStyle::GetStyleSegment() const
{
    ITolvarManager *manager = getter_manager(*this);
    return EDbEnSegment(manager ? manager->TC_KShow_Style_Segment(GetID()) : -1);
}

EString EDbEnStyle::GetCondition() const
{
    EString condition;
    if (ITolvarManager *manager = getter_manager(*this)) {
        EString style;
        manager->TC_Show_Conditional_Style(GetID(), style, condition);
    }
    return condition;
}

void EDbEnStyle::RemoveStylesFromSegment(EDbEnSegment const &segment)
{
    // An invalid wrapper names no contents: a search of "." without a
    // segment opened for it would find the styles of whatever segment the
    // caller has open.
    if (!segment.IsValid() || !wrapper_manager())
        return;
    EDbEntityVec styles;
    segment.EntitySearch(styles, StyleType, EString("."));
    for (int i = 0; i < styles.Count(); ++i) {
        if (EDbEntity *style = styles.GetAt(i))
            style->Delete();
    }
}
