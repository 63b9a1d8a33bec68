/*
 * EDbEntities.cpp - the type names of the entity wrapper classes, their
 * insertion constructors (one bracket each: open the target segment by key,
 * one insertion call whose key the wrapper keeps, close) and the text
 * wrapper's getters. Coordinates go to the insertion calls as doubles,
 * points as arrays of three floats.
 */
#include "graphics/manager/EDbEntities.h"

#include "graphics/manager/EDbEnSegment.h"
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
    return insert(manager);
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
    SetID(insert_into(segment, [&](ITolvarManager *m) { return m->TC_KInsert_Line(a.x, a.y, a.z, b.x, b.y, b.z); }));
}

EDbEnMarker::EDbEnMarker(EDbEnSegment const &segment, EGeoPoint const &point) : EDbEntity(-1, MarkerType)
{
    SetID(insert_into(segment, [&](ITolvarManager *m) { return m->TC_KInsert_Marker(point.x, point.y, point.z); }));
}

EDbEnPolygon::EDbEnPolygon(EDbEnSegment const &segment, std::vector<EGeoPoint> const &points)
    : EDbEntity(-1, PolygonType)
{
    // A polygon of no points is not a polygon: nothing reaches the core.
    if (points.empty())
        return;
    SetID(insert_into(segment, [&](ITolvarManager *m) {
        return m->TC_KInsert_Polygon(static_cast<int32_t>(points.size()), &points.front().x);
    }));
}

EDbEnPolyline::EDbEnPolyline(EDbEnSegment const &segment, EGeoPolyline const &polyline)
    : EDbEntity(-1, PolylineType)
{
    int const count = polyline.GetNumberOfPoints();
    if (count <= 0)
        return;
    SetID(insert_into(segment, [&](ITolvarManager *m) {
        return m->TC_KInsert_Polyline(count, &polyline.GetPointBuffer()->x);
    }));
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
