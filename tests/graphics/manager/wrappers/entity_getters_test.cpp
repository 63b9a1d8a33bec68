/*
 * The entity wrappers' getters: what each reads back from the scene, the
 * defaults of an invalid wrapper (answered without asking the core, the
 * polyline's point count alone asking even then), vectors that are
 * replaced rather than appended to, and the removal of a segment's styles.
 */
#include <cmath>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "wrapper_fixture.h"

namespace {

using manager_test::call_lock_free_elsewhere;
using wrapper_test::existence;
using wrapper_test::text_of;
using wrapper_test::WrapperTest;

/* Counts the read-back operations the getters use. */
class GetterRecorder : public wrapper_test::RecordingManager {
public:
    int reads() const
    {
        int n = 0;
        for (auto const &entry : counts)
            n += entry.first.rfind("TC_Show", 0) == 0 || entry.first.rfind("TC_KShow", 0) == 0 ||
                 entry.first.rfind("TC_MShow", 0) == 0;
        return n;
    }

    void TC_Show_Circle(TC_Key key, float *a, float *b, float *c) override
    {
        ++counts["TC_Show_Circle"];
        NevraTolvarManager::TC_Show_Circle(key, a, b, c);
    }
    void TC_Show_Circular_Arc(TC_Key key, float *a, float *b, float *c) override
    {
        ++counts["TC_Show_Circular_Arc"];
        NevraTolvarManager::TC_Show_Circular_Arc(key, a, b, c);
    }
    TC_Key TC_KShow_Include_Segment(TC_Key key) override
    {
        ++counts["TC_KShow_Include_Segment"];
        return NevraTolvarManager::TC_KShow_Include_Segment(key);
    }
    TC_Key TC_KShow_Style_Segment(TC_Key key) override
    {
        ++counts["TC_KShow_Style_Segment"];
        return NevraTolvarManager::TC_KShow_Style_Segment(key);
    }
    void TC_Show_Conditional_Style(TC_Key key, EString &pathname, EString &condition) override
    {
        ++counts["TC_Show_Conditional_Style"];
        NevraTolvarManager::TC_Show_Conditional_Style(key, pathname, condition);
    }
    void TC_Show_Line(TC_Key key, float *xa, float *ya, float *za, float *xb, float *yb, float *zb) override
    {
        ++counts["TC_Show_Line"];
        NevraTolvarManager::TC_Show_Line(key, xa, ya, za, xb, yb, zb);
    }
    void TC_Show_Marker(TC_Key key, float *x, float *y, float *z) override
    {
        ++counts["TC_Show_Marker"];
        NevraTolvarManager::TC_Show_Marker(key, x, y, z);
    }
    void TC_Show_Polygon_Count(TC_Key key, int32_t *count) override
    {
        ++counts["TC_Show_Polygon_Count"];
        NevraTolvarManager::TC_Show_Polygon_Count(key, count);
    }
    void TC_Show_Polyline_Count(TC_Key key, int32_t *count) override
    {
        ++counts["TC_Show_Polyline_Count"];
        NevraTolvarManager::TC_Show_Polyline_Count(key, count);
    }
    void TC_Show_Shell_Size(TC_Key key, int32_t *point_count, int32_t *face_list_length) override
    {
        ++counts["TC_Show_Shell_Size"];
        NevraTolvarManager::TC_Show_Shell_Size(key, point_count, face_list_length);
    }
    void TC_Show_Partial_Shell(TC_Key key, int32_t point_offset, int32_t point_count, float *points,
                               int32_t face_offset, int32_t face_count, int32_t *length, int32_t *faces) override
    {
        ++counts["TC_Show_Partial_Shell"];
        NevraTolvarManager::TC_Show_Partial_Shell(key, point_offset, point_count, points, face_offset, face_count,
                                                  length, faces);
    }
    void TC_MShow_Net_Vertex_Normals(TC_Key key, int32_t offset, int32_t count, float *normals) override
    {
        ++counts["TC_MShow_Net_Vertex_Normals"];
        NevraTolvarManager::TC_MShow_Net_Vertex_Normals(key, offset, count, normals);
    }
};

class EntityGetters : public WrapperTest {
protected:
    GetterRecorder *getter_recorder()
    {
        if (!getters) {
            getters = new GetterRecorder;
            session->context->SetGraphicsManager(getters);
            manager = getters;
            recording = getters;
        }
        return getters;
    }

    GetterRecorder *getters = nullptr;
};

void expect_point(EGeoPoint const &p, float x, float y, float z, std::string const &what)
{
    EXPECT_NEAR(p.x, x, 1e-5f) << what;
    EXPECT_NEAR(p.y, y, 1e-5f) << what;
    EXPECT_NEAR(p.z, z, 1e-5f) << what;
}

bool is_default_circle(EGeoCircle const &c)
{
    EGeoPoint const centre = c.GetCenter();
    return c.IsCompleteCircle() && c.GetDiameter() == 0.0f && centre.x == 0.0f && centre.y == 0.0f &&
           centre.z == 0.0f;
}

TEST_F(EntityGetters, InvalidWrappersAnswerDefaultsWithoutAskingTheCore)
{
    GetterRecorder *m = getter_recorder();
    EXPECT_TRUE(is_default_circle(EDbEnCircle().GetCircle()));
    EXPECT_TRUE(is_default_circle(EDbEnCircularArc().GetCircularArc()));
    EXPECT_TRUE(is_default_circle(EDbEnCircularWedge().GetCircularWedge()));
    EXPECT_EQ(EDbEnInclude().GetIncludedSegment().GetID(), -1);
    EXPECT_EQ(EDbEnStyle().GetStyleSegment().GetID(), -1);
    EXPECT_EQ(text_of(EDbEnStyle().GetCondition()), "");
    expect_point(EDbEnMarker().GetPoint(), 0, 0, 0, "marker");
    expect_point(EDbEnShell().GetPointAtIndex(0), 0, 0, 0, "shell point");
    expect_point(EDbEnShell().GetNormalAtIndex(0), 0, 0, 0, "shell normal");

    // A line inserted into an invalid segment wrapper is itself invalid and
    // reads as the line from the origin to the origin.
    EDbEnLine const line = EDbEnSegment().InsertLine(EGeoLine(EGeoPoint(1, 2, 3), EGeoPoint(4, 5, 6)));
    EXPECT_EQ(line.GetID(), -1);
    expect_point(line.GetLine().GetStart(), 0, 0, 0, "line start");
    expect_point(line.GetLine().GetEnd(), 0, 0, 0, "line end");

    // Vectors and polylines given to an invalid wrapper stay as they were.
    std::vector<EGeoPoint> points{EGeoPoint(9, 9, 9)};
    std::vector<int> faces{7, 7};
    EDbEnPolygon().Get(points);
    EDbEnShell().GetPointsAndFaces(points, faces);
    EGeoPolyline polyline;
    polyline.AppendPoint(EGeoPoint(8, 8, 8));
    EDbEnPolyline().GetPolyline(polyline);
    ASSERT_EQ(points.size(), 1u);
    expect_point(points[0], 9, 9, 9, "kept point");
    EXPECT_EQ(faces, (std::vector<int>{7, 7}));
    ASSERT_EQ(polyline.GetNumberOfPoints(), 1);
    expect_point(polyline.GetPoint(0), 8, 8, 8, "kept polyline point");

    EXPECT_EQ(m->reads(), 0);
}

/* The point count is the one getter that asks the core for key -1 too;
 * the core writes nothing for a key that names no polyline, so the count
 * stays 0. */
TEST_F(EntityGetters, NumberOfPointsOfKeyMinusOneAsksTheCoreAndAnswersZero)
{
    GetterRecorder *m = getter_recorder();
    EXPECT_EQ(EDbEnPolyline().GetNumberOfPoints(), 0);
    EXPECT_EQ(m->calls("TC_Show_Polyline_Count"), 1);
    // A marker's key names no polyline either.
    EDbEnMarker const marker = EDbEnSegment(EString("/marker")).InsertMarker(EGeoPoint(1, 1, 1));
    EXPECT_EQ(EDbEnPolyline(marker.GetID()).GetNumberOfPoints(), 0);
}

TEST_F(EntityGetters, LineMarkerAndPolylineReadBack)
{
    EDbEnSegment const segment(EString("/reads"));
    EGeoLine const line = segment.InsertLine(EGeoLine(EGeoPoint(1, 2, 3), EGeoPoint(-4, 5, 6))).GetLine();
    expect_point(line.GetStart(), 1, 2, 3, "line start");
    expect_point(line.GetEnd(), -4, 5, 6, "line end");
    expect_point(segment.InsertMarker(EGeoPoint(7, 8, -9)).GetPoint(), 7, 8, -9, "marker");

    EGeoPolyline outline;
    outline.AppendPoint(EGeoPoint(0, 0, 1));
    outline.AppendPoint(EGeoPoint(1, 2, 1));
    outline.AppendPoint(EGeoPoint(3, 2, -1));
    EDbEnPolyline const polyline = segment.InsertPolyline(outline);
    EXPECT_EQ(polyline.GetNumberOfPoints(), 3);
    // A longer polyline is cut to the object's three points.
    EGeoPolyline read;
    for (int i = 0; i < 7; ++i)
        read.AppendPoint(EGeoPoint(9, 9, 9));
    polyline.GetPolyline(read);
    ASSERT_EQ(read.GetNumberOfPoints(), 3);
    expect_point(read.GetPoint(0), 0, 0, 1, "first");
    expect_point(read.GetPoint(1), 1, 2, 1, "second");
    expect_point(read.GetPoint(2), 3, 2, -1, "third");
}

/* The circle through (2, 0, 0), (0, 2, 0) and (-2, 0, 0) has centre
 * (0, 0, 0) and diameter 4; only the complete circle answers as complete. */
TEST_F(EntityGetters, CircleIsCompleteArcAndWedgeArePartial)
{
    EDbEnSegment const segment(EString("/circles"));
    EGeoPoint const p1(2, 0, 0), p2(0, 2, 0), p3(-2, 0, 0);
    struct Case {
        char const *name;
        std::function<EGeoCircle()> insert_and_read;
        bool complete;
    } const cases[] = {
        {"circle", [&] { return segment.InsertCircle(EGeoCircle(p1, p2, p3, true)).GetCircle(); }, true},
        {"arc", [&] { return segment.InsertCircularArc(EGeoCircle(p1, p2, p3, false)).GetCircularArc(); }, false},
        {"wedge", [&] { return segment.InsertCircularWedge(EGeoCircle(p1, p2, p3, false)).GetCircularWedge(); },
         false},
    };
    for (Case const &c : cases) {
        EGeoCircle const read = c.insert_and_read();
        EXPECT_EQ(read.IsCompleteCircle(), c.complete) << c.name;
        expect_point(read.GetCenter(), 0, 0, 0, c.name);
        EXPECT_NEAR(read.GetDiameter(), 4.0f, 1e-5f) << c.name;
        if (!c.complete) {
            // An arc keeps its three points in order.
            EGeoPoint a, b, e;
            read.GetThreePoints(a, b, e);
            expect_point(a, 2, 0, 0, c.name);
            expect_point(b, 0, 2, 0, c.name);
            expect_point(e, -2, 0, 0, c.name);
        }
    }
}

TEST_F(EntityGetters, IncludeAndStylesNameTheirSegments)
{
    EDbEnSegment const segment(EString("/holder"));
    EDbEnSegment const other(EString("/library/part"));
    EDbEnSegment const style(EString("/styles/red"));
    EXPECT_EQ(segment.IncludeSegment(other).GetIncludedSegment().GetID(), other.GetID());

    EDbEnStyle const plain = segment.StyleSegment(style, EString(""));
    ASSERT_TRUE(plain.IsValid());
    EXPECT_EQ(plain.GetStyleSegment().GetID(), style.GetID());
    EXPECT_EQ(text_of(plain.GetCondition()), "");

    EDbEnStyle const conditional = segment.StyleSegment(style, EString("night"));
    ASSERT_TRUE(conditional.IsValid());
    EXPECT_NE(conditional.GetID(), plain.GetID());
    EXPECT_EQ(conditional.GetStyleSegment().GetID(), style.GetID());
    EXPECT_EQ(text_of(conditional.GetCondition()), "night");
}

/* A polygon's points replace whatever the vector held, for a shorter and
 * for a longer vector alike. */
TEST_F(EntityGetters, PolygonGetReplacesTheVector)
{
    EDbEnSegment const segment(EString("/polygon"));
    EDbEnPolygon const triangle =
        segment.InsertPolygon({EGeoPoint(0, 0, 0), EGeoPoint(2, 0, 0), EGeoPoint(0, 3, 1)});
    for (size_t const before : {size_t(0), size_t(5)}) {
        std::vector<EGeoPoint> points(before, EGeoPoint(9, 9, 9));
        triangle.Get(points);
        ASSERT_EQ(points.size(), 3u) << before;
        expect_point(points[0], 0, 0, 0, "first");
        expect_point(points[1], 2, 0, 0, "second");
        expect_point(points[2], 0, 3, 1, "third");
    }
}

/* A unit square of two triangles: points (0,0,0), (1,0,0), (1,1,0),
 * (0,1,0); faces 3 0 1 2 and 3 0 2 3. */
TEST_F(EntityGetters, ShellPointsFacesAndNormals)
{
    EDbEnSegment const segment(EString("/shell"));
    std::vector<EGeoPoint> const corners{EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0), EGeoPoint(1, 1, 0),
                                         EGeoPoint(0, 1, 0)};
    std::vector<int> const face_list{3, 0, 1, 2, 3, 0, 2, 3};
    EDbEnShell const shell = segment.InsertShell(corners, face_list);
    ASSERT_TRUE(shell.IsValid());

    // Longer and shorter vectors alike come back with exactly the shell.
    std::vector<EGeoPoint> points(9, EGeoPoint(5, 5, 5));
    std::vector<int> faces(1, 42);
    shell.GetPointsAndFaces(points, faces);
    ASSERT_EQ(points.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        expect_point(points[i], corners[i].x, corners[i].y, corners[i].z, "point " + std::to_string(i));
    EXPECT_EQ(faces, face_list);

    expect_point(shell.GetPointAtIndex(2), 1, 1, 0, "point 2");
    expect_point(shell.GetPointAtIndex(3), 0, 1, 0, "point 3");
    expect_point(shell.GetPointAtIndex(4), 0, 0, 0, "past the last point");
    expect_point(shell.GetPointAtIndex(-1), 0, 0, 0, "before the first point");

    // Without normals of its own a flat shell's vertex normal is the
    // plane's unit normal, one way or the other.
    EGeoPoint const computed = shell.GetNormalAtIndex(0);
    EXPECT_NEAR(computed.x, 0.0f, 1e-5f);
    EXPECT_NEAR(computed.y, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(computed.z), 1.0f, 1e-5f);
    // A normal set on a vertex is answered unit length: (0, 3, 4) / 5.
    float const set[3] = {0, 3, 4};
    ::TC_MSet_Vertex_Normals(shell.GetID(), 1, 1, set);
    expect_point(shell.GetNormalAtIndex(1), 0, 0.6f, 0.8f, "set normal");
}

TEST_F(EntityGetters, RemoveStylesFromSegmentDeletesOnlyItsStyles)
{
    wrapper_test::RecordingManager *m = recorder();
    EDbEnSegment const segment(EString("/styled"));
    EDbEnSegment const red(EString("/styles/red"));
    EDbEnSegment const blue(EString("/styles/blue"));
    EDbEnSegment const child = segment.GetSubSegment(EString("child"));
    segment.StyleSegment(red, EString(""));
    segment.StyleSegment(blue, EString("night"));
    child.StyleSegment(red, EString(""));
    segment.InsertLine(EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(1, 1, 1)));
    ASSERT_EQ(existence("/styled", "styles"), 2);

    // A segment without styles: nothing is deleted.
    EDbEnSegment const bare(EString("/bare"));
    bare.InsertMarker(EGeoPoint(0, 0, 0));
    EDbEnStyle::RemoveStylesFromSegment(bare);
    EXPECT_EQ(m->calls("TC_Delete_By_Key"), 0);
    EXPECT_EQ(existence("/bare", "geometry"), 1);

    // An invalid wrapper touches nothing, not even the segment the caller
    // has open.
    ::TC_Open_Segment("/styled");
    EDbEnStyle::RemoveStylesFromSegment(EDbEnSegment());
    ::TC_Close_Segment();
    EXPECT_EQ(m->calls("TC_Delete_By_Key"), 0);
    EXPECT_EQ(existence("/styled", "styles"), 2);

    EDbEnStyle::RemoveStylesFromSegment(segment);
    EXPECT_EQ(m->calls("TC_Delete_By_Key"), 2);
    EXPECT_EQ(existence("/styled", "styles"), 0);
    EXPECT_EQ(existence("/styled", "lines"), 1);
    EXPECT_EQ(existence("/styled/child", "styles"), 1) << "a subsegment's styles stay";
    EXPECT_TRUE(red.GetFullPath() == EString("/styles/red")) << "the style segments stay";
    EXPECT_TRUE(blue.GetFullPath() == EString("/styles/blue"));
}

/* Notes, right after each count a getter asks for, whether another thread
 * could take the call lock before the getter fills its output. */
class CountLockRecorder : public GetterRecorder {
public:
    std::vector<bool> free_after_count;

    void TC_Show_Polygon_Count(TC_Key key, int32_t *count) override
    {
        GetterRecorder::TC_Show_Polygon_Count(key, count);
        free_after_count.push_back(call_lock_free_elsewhere());
    }
    void TC_Show_Polyline_Count(TC_Key key, int32_t *count) override
    {
        GetterRecorder::TC_Show_Polyline_Count(key, count);
        free_after_count.push_back(call_lock_free_elsewhere());
    }
    void TC_Show_Shell_Size(TC_Key key, int32_t *point_count, int32_t *face_list_length) override
    {
        GetterRecorder::TC_Show_Shell_Size(key, point_count, face_list_length);
        free_after_count.push_back(call_lock_free_elsewhere());
    }
};

class WrapperLocksGetters : public WrapperTest {
protected:
    bool locking() const override { return true; }
};

/* A count and the fill sized by it are one hold of the call lock: another
 * thread cannot change the object in between and make the fill overrun. */
TEST_F(WrapperLocksGetters, CountAndFillAreOneHoldOfTheLock)
{
    auto *m = new CountLockRecorder;
    session->context->SetGraphicsManager(m);
    manager = m;
    EDbEnSegment const segment(EString("/held"));
    std::vector<EGeoPoint> const square{EGeoPoint(0, 0, 0), EGeoPoint(1, 0, 0), EGeoPoint(1, 1, 0),
                                        EGeoPoint(0, 1, 0)};
    EDbEnPolygon const polygon = segment.InsertPolygon(square);
    EGeoPolyline line;
    line.AppendPoint(EGeoPoint(0, 0, 0));
    line.AppendPoint(EGeoPoint(1, 0, 0));
    EDbEnPolyline const polyline = segment.InsertPolyline(line);
    EDbEnShell const shell = segment.InsertShell(square, {4, 0, 1, 2, 3});
    ASSERT_TRUE(polygon.IsValid() && polyline.IsValid() && shell.IsValid());

    std::vector<EGeoPoint> points;
    std::vector<int> faces;
    polygon.Get(points);
    polyline.GetPolyline(line);
    shell.GetPointsAndFaces(points, faces);
    EXPECT_EQ(m->free_after_count, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(call_lock_free_elsewhere()) << "and the lock is given back";
}

} // namespace
