// Tests of polylines, polygons, lines and markers: stored points, partial
// shows, planarity, keys of other types and random negative keys.
#include <algorithm>
#include <random>
#include <vector>

#include "database/geometry_records.h"
#include "database/open_stack.h"
#include "database/pathnames.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "geometry_fixture.h"
#include "tolvar_inserts_by_key.h"

namespace {

// Puts polylines, polygons, lines and markers in through the insert calls and reads them back
// through the show calls or straight from their records. Outputs are filled with values the items
// do not hold before a show, so a missing write, a write past the end and a write for a wrong key
// can each be seen. Keys are negative: -1 means nothing was inserted, and the keys of items lie
// below it. Several tests leave their segment open at the end, so they rely on the fixture to
// start the next one afresh.
class PointItemsTest : public GeometryTest {};

TEST_F(PointItemsTest, StoredPointCounts)
{
    // The field stored is the count the shows must report, and also how many of the given points,
    // taken from the front, must come back.
    struct Case {
        const char *name;
        bool polygon;
        std::vector<float> points;
        int32_t stored;
    };
    // The fourth point repeats the first. A polygon drops it and stores 3 points, since its last
    // edge is implied, while a polyline keeps all 4 because it would lose its last segment.
    const std::vector<float> closed = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0};
    // Dropping the repeated end takes two equal points down to one, but a single point is not
    // compared with itself and stays. Ends that differ only in z are different points, so all
    // three coordinates count.
    const Case cases[] = {
        {"closed polygon", true, closed, 3},
        {"closed polyline", false, closed, 4},
        {"polygon of two equal points", true, {2, 3, 4, 2, 3, 4}, 1},
        {"polygon whose ends differ in z", true, {0, 0, 0, 1, 0, 0, 0, 0, 1}, 3},
        {"one-point polygon", true, {5, 5, 5}, 1},
    };
    TC_Open_Segment("/items");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t n = static_cast<int32_t>(c.points.size() / 3);
        TC_Key key = c.polygon ? TC_KInsert_Polygon(n, c.points.data()) : TC_KInsert_Polyline(n, c.points.data());
        // A key of -1 would be a refused insert, and the shows below would then have nothing to
        // read.
        ASSERT_LT(key, -1);
        int32_t count = -7;
        // There is room for one point more than was given, so a show that copies too much lands in
        // the buffer and not beyond it.
        std::vector<float> out(c.points.size() + 3, -9.0f);
        if (c.polygon) {
            TC_Show_Polygon_Count(key, &count);
            EXPECT_EQ(count, c.stored);
            // The count is reset because the second show must write it too; the value left by the
            // count call would hide a show that does not.
            count = -7;
            TC_Show_Polygon(key, &count, out.data());
        } else {
            TC_Show_Polyline_Count(key, &count);
            EXPECT_EQ(count, c.stored);
            count = -7;
            TC_Show_Polyline(key, &count, out.data());
        }
        EXPECT_EQ(count, c.stored);
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 3 * c.stored),
                  std::vector<float>(c.points.begin(), c.points.begin() + 3 * c.stored));
        // This is the first float after the stored points. For the closed polygon it is out[9],
        // which would turn from -9 to 0 if the dropped fourth point were copied.
        EXPECT_EQ(out[3 * c.stored], -9.0f);
    }
}

TEST_F(PointItemsTest, EmptyPolygonAndNegativeCounts)
{
    tt_segment *s = open_clean("/empty");
    TC_Insert_Polygon(0, nullptr);
    // A polygon without points is still an item of the segment, so a count of zero is no failure.
    ASSERT_EQ(count_geometry(s), 1);
    // 6144 is 4096 + 2048. The comparison is exact, so any further mark on the new item fails
    // here, while the owner's marks are only tested bit by bit.
    EXPECT_EQ(s->geometry->change_flags, 6144u);
    EXPECT_EQ(s->header.change_flags & 4096u, 4096u);
    EXPECT_EQ(s->header.change_flags & CHANGED_LIGHTING, 0u);
    EXPECT_LT(TC_KInsert_Polygon(0, nullptr), -1);
    float p[3] = {0, 0, 0};
    // The pointer is good here, so the refusal comes from the negative count alone. The final
    // count of 2 holds just the two empty polygons.
    EXPECT_EQ(TC_KInsert_Polyline(-1, p), -1);
    EXPECT_EQ(TC_KInsert_Polygon(-1, p), -1);
    EXPECT_EQ(count_geometry(s), 2);

    // A polygon with points marks its owner for faces.
    tt_segment *t = open_clean("/full");
    float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    TC_Insert_Polygon(3, tri);
    // The mask asks that all of these bits be set and lets others be set as well.
    EXPECT_EQ(t->header.change_flags & 0x49198u, 0x49198u);
}

TEST_F(PointItemsTest, PartialShows)
{
    struct Case {
        int32_t offset, count;
        int first;  // first point copied, -1: nothing
    };
    // A range is copied whole or not at all. Offset 4 with count 1 ends at 5 and fits, while 3
    // with 3 would end at 6 and copies nothing, not the two points that exist. With INT32_MAX the
    // sum of offset and count does not fit in 32 bits, so a plain offset + count <= 5 test could
    // wrap and let it through.
    const Case cases[] = {{2, 3, 2}, {0, 5, 0}, {4, 1, 4}, {3, 3, -1}, {5, 0, -1}, {2, 0, -1}, {-1, 2, -1}, {1, -1, -1},
                          {1, INT32_MAX, -1}};
    std::vector<float> five;
    // The coordinates run from 0 to 14, so each value tells where it came from: point 2 starts
    // with 6.
    for (int i = 0; i < 15; ++i)
        five.push_back(static_cast<float>(i));
    TC_Open_Segment("/partial");
    TC_Key line = TC_KInsert_Polyline(5, five.data());
    TC_Key polygon = TC_KInsert_Polygon(5, five.data());
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << ", " << c.count);
        for (int which = 0; which < 2; ++which) {
            std::vector<float> out(15, -1.0f);
            if (which == 0)
                TC_Show_Partial_Polyline(line, c.offset, c.count, out.data());
            else
                TC_Show_Partial_Polygon(polygon, c.offset, c.count, out.data());
            std::vector<float> expected(15, -1.0f);
            // The copied points go to the front of the output, not to their own offset. For offset
            // 2 and count 3, expected[0] to expected[8] are 6 to 14 and the rest stays -1.
            if (c.first >= 0)
                for (int i = 0; i < 3 * c.count; ++i)
                    expected[i] = five[3 * c.first + i];
            EXPECT_EQ(out, expected);
        }
    }
}

TEST_F(PointItemsTest, LinesAndMarkers)
{
    TC_Open_Segment("/lm");
    TC_Key line = TC_KInsert_Line(1, 2, 3, 4, 5, 6.5);
    float v[6] = {};
    TC_Show_Line(line, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(std::vector<float>(v, v + 6), (std::vector<float>{1, 2, 3, 4, 5, 6.5f}));
    TC_Key marker = TC_KInsert_Marker(7, 8, 0);
    float m[3] = {};
    TC_Show_Marker(marker, &m[0], &m[1], &m[2]);
    EXPECT_EQ(std::vector<float>(m, m + 3), (std::vector<float>{7, 8, 0}));
    // Bit 0x4 is set when a point lies off the plane z = 0. The marker has z 0 and the line has z
    // 3 and 6.5.
    EXPECT_EQ(item<tt_object_header>(marker)->flags & 0x4, 0);
    EXPECT_EQ(item<tt_object_header>(line)->flags & 0x4, 0x4);

    // Keys of another type write nothing.
    int32_t count = -3;
    float out[12] = {-1};
    TC_Show_Polyline(marker, &count, out);
    TC_Show_Polyline_Count(marker, &count);
    TC_Show_Polygon(line, &count, out);
    EXPECT_EQ(count, -3);
    EXPECT_EQ(out[0], -1);
    float x = -2;
    // One variable stands for every output. The line holds 1 to 6.5 and the marker 7, 8 and 0, so
    // writing any of their coordinates would change the -2.
    TC_Show_Marker(line, &x, &x, &x);
    TC_Show_Line(marker, &x, &x, &x, &x, &x, &x);
    EXPECT_EQ(x, -2);
}

TEST_F(PointItemsTest, Planarity)
{
    struct Case {
        const char *name;
        float z;
        bool out_of_plane;
    };
    // The sign of a zero does not count, so a test of the raw bits would be wrong, and there is no
    // tolerance either: 1e-30 already leaves the plane.
    const Case cases[] = {{"zero", 0.0f, false}, {"negative zero", -0.0f, false}, {"tiny", 1e-30f, true}};
    TC_Open_Segment("/planar");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        float p[9] = {0, 0, -0.0f, 1, 0, -0.0f, 1, 1, c.z};
        TC_Key key = TC_KInsert_Polyline(3, p);
        EXPECT_EQ((item<tt_object_header>(key)->flags & 0x4) != 0, c.out_of_plane);
    }
}

TEST_F(PointItemsTest, NothingOpenInsertsIntoPicture)
{
    TC_Key key = TC_KInsert_Marker(1, 2, 3);
    ASSERT_LT(key, -1);
    tt_segment *picture = find_one_segment("?picture");
    ASSERT_NE(picture, nullptr);
    tt_object_header *owner = item<tt_object_header>(key)->owner;
    // The marker need not sit directly in the picture segment, so the owners are followed upwards.
    // If the picture is not among them the walk ends at null and the comparison fails.
    while (owner && owner != &picture->header)
        owner = owner->owner;
    EXPECT_EQ(owner, &picture->header);
}

/* The world pool's slots in use: the slots of its pages less the free
 * ones (on the free lists and in the threads' caches). */
int64_t pool_slots_in_use()
{
    const tt_memory_pool *pool = &_TOLVAR->memory_pool;
    int64_t slots = 0;
    // Blocks with a negative size_class add no slots here; the test compares large_blocks
    // separately for them. A new page adds its slots to both the total and the free count, so with
    // 64 slots and one taken the result grows by 64 - 63 = 1.
    for (const tt_block_header *block = pool->blocks; block; block = block->next)
        if (block->size_class >= 0)
            slots += block->slot_count;
    return slots - pool_statistics(pool).free_slots;
}

// A level 0 of a mesh takes only a mesh: every polyline inserted there is
// refused, and the refused record with its points goes back to the pool
// at once (not at the next reset, which would hide a leak from any leak
// checker).
TEST_F(PointItemsTest, APolylineTheOpenLevelRefusesGoesBackToThePoolAtOnce)
{
    TC_Open_Segment("/mesh");
    const float grid[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const TC_Key mesh = TC_KInsert_Mesh(2, 2, grid);
    ASSERT_NE(mesh, NO_KEY);
    TC_Open_Geometry(mesh);
    TC_Open_LOD(0);
    const float line[] = {0, 0, 0, 2, 2, 2};
    // The first reading is taken with the mesh and its level already open, so what opening them
    // allocates is not counted.
    const int64_t held_before = pool_slots_in_use();
    const int32_t large_before = pool_statistics(&_TOLVAR->memory_pool).large_blocks;
    int refused = 0;
    // A thousand refusals make even one slot lost per call plain to see in the difference.
    for (int i = 0; i < 1000; ++i)
        refused += TC_KInsert_Polyline(2, line) == NO_KEY ? 1 : 0;
    // The second reading comes before the close calls, so memory that closing would give back
    // cannot be mistaken for memory returned by the refusal.
    const int64_t held_after = pool_slots_in_use();
    const int32_t large_after = pool_statistics(&_TOLVAR->memory_pool).large_blocks;
    TC_Close_LOD();
    TC_Close_Geometry();
    TC_Close_Segment();
    EXPECT_EQ(refused, 1000);
    EXPECT_EQ(held_after, held_before);
    EXPECT_EQ(large_after, large_before);
}

TEST_F(PointItemsTest, QKInsertPolyline)
{
    TC_Create_Segment("/r/a");
    TC_Create_Segment("/r/b");
    float p[15] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    // The pattern matches two segments and each gets a polyline, yet the result is -1. A path that
    // matches one segment returns the key of the new item, so -1 from this call does not prove
    // that nothing was inserted.
    EXPECT_EQ(TC_QKInsert_Polyline("/r/*", 5, p), -1);
    EXPECT_EQ(count_geometry(create_segment_by_path("/r/a")), 1);
    EXPECT_EQ(count_geometry(create_segment_by_path("/r/b")), 1);
    TC_Key key = TC_QKInsert_Polyline("/r/b", 5, p);
    int32_t count = 0;
    TC_Show_Polyline_Count(key, &count);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(TC_QKInsert_Polyline("/r/b", -1, p), -1);
}

// The inserts into a segment given by key make what opening that segment by
// key, the keyed insert and closing it make: items of the same points owned
// by that segment, with the same contents flags, change marks and bounds;
// the caller's open segment stays open. A key that names no live segment
// inserts nothing anywhere.
TEST_F(PointItemsTest, InsertIntoSegmentByKeyMatchesOpenInsertClose)
{
    const TC_Key bracketed = TC_KCreate_Segment("/bykey/bracketed");
    const TC_Key keyed = TC_KCreate_Segment("/bykey/keyed");
    const TC_Key caller = TC_KOpen_Segment("/caller");
    // Creating and opening the segments leaves change marks. They are cleared here so that the
    // later comparison sees only what the two ways of inserting set.
    clear_change_flags(_TOLVAR->root);
    const float p[12] = {0, 0, 0, 4, 0, 1, 4, 3, 2, 0, 3, -1};

    TC_Open_Segment_By_Key(bracketed);
    const TC_Key b_line = TC_KInsert_Line(1, 2, 3, -4, 5, 6);
    const TC_Key b_marker = TC_KInsert_Marker(7, 8, 9);
    const TC_Key b_polyline = TC_KInsert_Polyline(4, p);
    const TC_Key b_polygon = TC_KInsert_Polygon(4, p);
    TC_Close_Segment();

    // The same four items go in, in the same order and with the same values as above, so any
    // difference between the segments comes from the way of inserting.
    const TC_Key k_line = TC_KInsert_Line_By_Key(keyed, 1, 2, 3, -4, 5, 6);
    const TC_Key k_marker = TC_KInsert_Marker_By_Key(keyed, 7, 8, 9);
    const TC_Key k_polyline = TC_KInsert_Polyline_By_Key(keyed, 4, p);
    const TC_Key k_polygon = TC_KInsert_Polygon_By_Key(keyed, 4, p);

    for (TC_Key key : {k_line, k_marker, k_polyline, k_polygon}) {
        ASSERT_NE(key, -1);
        EXPECT_EQ(TC_KShow_Owner_By_Key(key), keyed);
    }
    float a[6], b[6];
    TC_Show_Line(b_line, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
    TC_Show_Line(k_line, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    EXPECT_TRUE(std::equal(a, a + 6, b));
    // The check against a literal guards against both lines being wrong in the same way.
    EXPECT_EQ(b[3], -4.0f);
    TC_Show_Marker(b_marker, &a[0], &a[1], &a[2]);
    TC_Show_Marker(k_marker, &b[0], &b[1], &b[2]);
    EXPECT_TRUE(std::equal(a, a + 3, b));
    int32_t count = 0;
    std::vector<float> out(12, -1.0f);
    TC_Show_Polyline(k_polyline, &count, out.data());
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(std::equal(p, p + 12, out.begin()));
    int32_t bracketed_count = 0;
    TC_Show_Polygon_Count(b_polygon, &bracketed_count);
    TC_Show_Polygon_Count(k_polygon, &count);
    EXPECT_EQ(count, bracketed_count);
    (void)b_polyline;

    tt_segment *bs = create_segment_by_path("/bykey/bracketed");
    tt_segment *ks = create_segment_by_path("/bykey/keyed");
    EXPECT_EQ(count_geometry(ks), 4);
    EXPECT_EQ(ks->contains, bs->contains);
    EXPECT_EQ(ks->header.change_flags, bs->header.change_flags);
    float bmin[3], bmax[3], kmin[3], kmax[3];
    ASSERT_TRUE(TC_Show_Bounding_Cuboid_By_Key(bracketed, bmin, bmax));
    ASSERT_TRUE(TC_Show_Bounding_Cuboid_By_Key(keyed, kmin, kmax));
    EXPECT_TRUE(std::equal(bmin, bmin + 3, kmin));
    EXPECT_TRUE(std::equal(bmax, bmax + 3, kmax));

    // The caller's segment is still the one open.
    EXPECT_EQ(TC_KShow_Owner_By_Key(TC_KInsert_Marker(0, 0, 0)), caller);
    // With nothing open, an insert that fell back to the open segment would end up in the picture
    // segment.
    TC_Close_Segment();

    // A deleted segment, a key of an item that is not a segment, a bad
    // count: nothing is inserted, not even into an opened "?picture".
    const TC_Key gone = TC_KCreate_Segment("/bykey/gone");
    TC_Delete_By_Key(gone);
    const int before = count_geometry(create_segment_by_path("/caller"));
    EXPECT_EQ(TC_KInsert_Line_By_Key(gone, 0, 0, 0, 1, 1, 1), -1);
    // The line's key is live but names no segment, so being live is not enough.
    EXPECT_EQ(TC_KInsert_Marker_By_Key(k_line, 0, 0, 0), -1);
    EXPECT_EQ(TC_KInsert_Polyline_By_Key(keyed, -1, p), -1);
    EXPECT_EQ(TC_KInsert_Polygon_By_Key(-1, 4, p), -1);
    EXPECT_EQ(count_geometry(create_segment_by_path("/caller")), before);
    EXPECT_EQ(count_geometry(ks), 4);
    // Nothing was opened for the inserts either.
    EXPECT_EQ(open_top(enter_routine("Test"))->header.open_kind, static_cast<uint32_t>(OPEN_NOTHING));
}

// Keys below -1 that name no live item of the entry's type write nothing,
// whatever their bits.
TEST_F(PointItemsTest, RandomNegativeKeysWriteNothing)
{
    TC_Open_Segment("/keys");
    float p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<TC_Key> live = {TC_KInsert_Polyline(3, p), TC_KInsert_Polygon(3, p), TC_KInsert_Line(1, 2, 3, 4, 5, 6),
                                TC_KInsert_Marker(1, 2, 3)};
    int32_t faces[] = {3, 0, 1, 2};
    live.push_back(TC_KInsert_Shell(3, p, 4, faces));
    live.push_back(TC_KInsert_Mesh(1, 3, p));
    // The seed is fixed, so each run tries the same keys and a failure can be repeated.
    std::mt19937 random(26);
    std::uniform_int_distribution<int32_t> negative(INT32_MIN, -2);
    for (int i = 0; i < 20000; ++i) {
        TC_Key key = negative(random);
        // A random key may hit a live item, and then a show would rightly write its data.
        if (find_internal_key_object(key))
            continue;
        int32_t count = -5, rows = -5, columns = -5;
        float out[16];
        std::fill(out, out + 16, -5.0f);
        TC_Show_Polyline(key, &count, out);
        TC_Show_Polyline_Count(key, &count);
        TC_Show_Partial_Polyline(key, 0, 1, out);
        TC_Show_Polygon(key, &count, out);
        TC_Show_Polygon_Count(key, &count);
        TC_Show_Partial_Polygon(key, 0, 1, out);
        TC_Show_Line(key, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
        TC_Show_Marker(key, &out[0], &out[1], &out[2]);
        TC_Show_Mesh(key, &rows, &columns, out);
        TC_Show_Mesh_Size(key, &rows, &columns);
        // This call takes out as its input, so a wrong write would go to a mesh and not to the
        // buffer. The comparison after the loop covers the mesh made above.
        TC_Edit_Mesh(key, 0, 0, 1, 1, out);
        ASSERT_EQ(count, -5);
        ASSERT_EQ(rows, -5);
        ASSERT_EQ(columns, -5);
        for (float f : out)
            ASSERT_EQ(f, -5.0f);
    }
    // The items are untouched.
    float m[9];
    // live[5] is the mesh: four items from the initializer, then the shell, then the mesh. Null
    // may be passed for the sizes that are not wanted.
    TC_Show_Mesh(live[5], nullptr, nullptr, m);
    EXPECT_EQ(std::vector<float>(m, m + 9), std::vector<float>(p, p + 9));
}

} // namespace

namespace {

TEST_F(PointItemsTest, PolygonPlaneOnFirstNeed)
{
    // The plane is a normal and a distance with ax + by + cz + d = 0. The raised square runs
    // clockwise seen from +z, so its normal is (0, 0, -1), and -1 * 2 + d = 0 gives d = 2.
    struct Case {
        const char *name;
        std::vector<float> points;
        bool valid;
        float plane[4];
    };
    const Case cases[] = {
        {"triangle", {0, 0, 0, 1, 0, 0, 0, 1, 0}, true, {0, 0, 1, 0}},
        {"raised square, clockwise", {0, 0, 2, 0, 1, 2, 1, 1, 2, 1, 0, 2}, true, {0, 0, -1, 2}},
        {"collinear", {0, 0, 0, 1, 1, 1, 2, 2, 2}, false, {0, 0, 0, 0}},
        {"two points", {0, 0, 0, 1, 0, 0}, false, {0, 0, 0, 0}},
    };
    TC_Open_Segment("/planes");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *polygon = item<tt_polygon>(TC_KInsert_Polygon(static_cast<int32_t>(c.points.size() / 3), c.points.data()));
        ASSERT_NE(polygon, nullptr);
        // Inserting does not compute the plane; both flags are clear until ensure_polygon_plane is
        // called.
        EXPECT_EQ(polygon->line.geometry.header.flags & (POLYGON_PLANE_COMPUTED | POLYGON_PLANE_VALID), 0);
        ensure_polygon_plane(polygon);
        // The computed flag is set even when the points span no plane. Computed without valid thus
        // means that there is none, and the plane is then all zeros.
        EXPECT_EQ(polygon->line.geometry.header.flags & POLYGON_PLANE_COMPUTED, POLYGON_PLANE_COMPUTED);
        EXPECT_EQ((polygon->line.geometry.header.flags & POLYGON_PLANE_VALID) != 0, c.valid);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(polygon->plane[i], c.plane[i], 1e-6f);
    }
}

} // namespace
