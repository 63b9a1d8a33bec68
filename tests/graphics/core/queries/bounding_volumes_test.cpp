// Bounding volumes: user-defined volumes set and shown, the description
// of a stored volume, computed circumcuboids and circumspheres of segment
// trees (plain and filtered by visibility), items that cannot be bounded,
// include and style cycles, and the show entries under the database lock.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "attributes/driver.h"
#include "database/bounding.h"
#include "database/geometry_records.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "math/matrix_records.h"
#include "draw/bounds_walk.h"
#include "platform/thread/thread.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

using box = std::array<float, 6>;

// Resetting the system before and after each test lets the tests reuse names such as /scene and /a
// without meeting each other's segments. The helpers open a segment by its full path and close it
// again, so the compute calls that follow depend only on the path they are given.
class BoundingVolumesTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { TC_Reset_System(); }

    // The points are flat x, y, z triples, so six floats make two points. The integer division
    // would drop an incomplete last triple.
    static void polyline(const char *segment, std::initializer_list<float> points)
    {
        TC_Open_Segment(segment);
        TC_Insert_Polyline(static_cast<int32_t>(points.size() / 3), points.begin());
        TC_Close_Segment();
    }
    // The setter is a plain function pointer, so a lambda passed here cannot capture anything.
    // Calls that need numbers rather than an option string are wrapped in such a lambda, which
    // ignores the null options.
    static void set_on(const char *segment, void (*setter)(const char *), const char *options)
    {
        TC_Open_Segment(segment);
        setter(options);
        TC_Close_Segment();
    }
    // The first three floats receive the minimum corner and the last three the maximum. The box
    // starts as zeros, so a call that wrote nothing would not be taken for the inverted box.
    static box circumcuboid(const char *segment, int32_t *answer = nullptr)
    {
        box b{};
        const int32_t a = TC_Compute_Circumcuboid(segment, b.data(), b.data() + 3);
        if (answer)
            *answer = a;
        return b;
    }
    static box filtered(const char *segment, const char *options, int32_t *answer = nullptr)
    {
        box b{};
        const int32_t a = TC_Filter_Circumcuboid(segment, options, b.data(), b.data() + 3);
        if (answer)
            *answer = a;
        return b;
    }
    // This describes the volume of whichever segment is open, so it must be called between opening
    // and closing one. The starting text tells an entry that writes an empty description from one
    // that writes nothing.
    static std::string info()
    {
        char text[128] = "untouched";
        TC_Show_Bounding_Info(text);
        return text;
    }
    static void set_sanity(bool on) { TC_Define_System_Options(on ? "sanity checking" : "no sanity checking"); }
};

// Each minimum, 1, lies above its maximum, -1. No real volume has that shape, not even a single
// point, whose corners are equal.
constexpr box NOTHING = {1, 1, 1, -1, -1, -1};

TEST_F(BoundingVolumesTest, AnEmptySegmentAnswersFalseWithTheInvertedBox)
{
    TC_Open_Segment("/empty");
    TC_Close_Segment();
    int32_t answer = 7;
    EXPECT_EQ(circumcuboid("/empty", &answer), NOTHING);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(filtered("/empty", "", &answer), NOTHING);
    EXPECT_EQ(answer, 0);
    // The nines differ from the values expected on failure, so centre 0 and radius -1 must have
    // been written by the call.
    float centre[3] = {9, 9, 9}, radius = 9;
    EXPECT_EQ(TC_Compute_Circumsphere("/empty", centre, &radius), 0);
    EXPECT_EQ(centre[0], 0.0f);
    EXPECT_EQ(radius, -1.0f);
    box b{};
    const TC_Key key = TC_KCreate_Segment("/also_empty");
    EXPECT_EQ(TC_Compute_Circumcuboid_By_Key(key, b.data(), b.data() + 3), 0);
    EXPECT_EQ(b, NOTHING);
    b = box{};
    // This key names no object. The box was cleared just before, so the inverted result cannot be
    // left over from the previous call.
    EXPECT_EQ(TC_Compute_Circumcuboid_By_Key(-12345, b.data(), b.data() + 3), 0);
    EXPECT_EQ(b, NOTHING);
}

TEST_F(BoundingVolumesTest, AUserDefinedSphereShowsAsItsCuboidAndIsDescribed)
{
    TC_Open_Segment("/user");
    const float centre[3] = {1, 1, 1};
    TC_Set_Bounding_Sphere(centre, 2.0);
    box b{};
    ASSERT_EQ(TC_Show_Bounding_Cuboid(b.data(), b.data() + 3), -1);
    // The cuboid is the centre plus and minus the radius on each axis: 1 - 2 = -1 and 1 + 2 = 3.
    EXPECT_EQ(b, (box{-1, -1, -1, 3, 3, 3}));
    EXPECT_EQ(info(), "type=sphere,user-defined");
    float c[3] = {}, r = 0;
    ASSERT_EQ(TC_Show_Bounding_Sphere(c, &r), -1);
    EXPECT_EQ(c[1], 1.0f);
    EXPECT_EQ(r, 2.0f);
    // Geometry inserted later does not move a user-defined volume.
    const float far_line[6] = {50, 50, 50, 60, 60, 60};
    TC_Insert_Polyline(2, far_line);
    EXPECT_EQ(TC_Show_Bounding_Cuboid(b.data(), b.data() + 3), -1);
    EXPECT_EQ(b, (box{-1, -1, -1, 3, 3, 3}));
    const float lo[3] = {0, 0, 0}, hi[3] = {4, 5, 6};
    // The later setting replaces the sphere rather than joining it: the description now names a
    // cuboid alone.
    TC_Set_Bounding_Cuboid(lo, hi);
    EXPECT_EQ(info(), "type=cuboid,user-defined");
    TC_Close_Segment();
}

TEST_F(BoundingVolumesTest, DescriptionsOfStoredVolumes)
{
    // A text item at z = 0 leaves a rectangle standing for its anchor.
    TC_Open_Segment("/text");
    TC_Insert_Text(1, 2, 0, "hello");
    EXPECT_EQ(info(), "type=cuboid,transform dependent");
    TC_Close_Segment();
    TC_Open_Segment("/nothing");
    // A segment with no volume yields an empty description, not the untouched buffer.
    EXPECT_EQ(info(), "");
    TC_Close_Segment();

    TC_Open_Segment("/shell");
    const float points[9] = {0, 0, 0, 1, 0, 0, 0, 2, 3};
    const int32_t faces[4] = {3, 0, 1, 2};
    const TC_Key shell = TC_KInsert_Shell(3, points, 4, faces);
    TC_Close_Segment();
    char text[64] = "";
    TC_Show_Bounding_Info_By_Key(shell, text);
    EXPECT_STREQ(text, "type=cuboid");
    box b{};
    ASSERT_EQ(TC_Show_Bounding_Cuboid_By_Key(shell, b.data(), b.data() + 3), -1);
    // Each maximum is taken axis by axis over the three points: x = 1 comes from the second point,
    // y = 2 and z = 3 from the third.
    EXPECT_EQ(b, (box{0, 0, 0, 1, 2, 3}));
    // The buffer is filled again so that the empty string below proves the call cleared it for an
    // unknown key.
    std::strcpy(text, "untouched");
    TC_Show_Bounding_Info_By_Key(-12345, text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(TC_Show_Bounding_Cuboid_By_Key(-12345, b.data(), b.data() + 3), 0);
}

TEST_F(BoundingVolumesTest, ModellingMatricesOnTheWayDownMoveThePoints)
{
    polyline("/moved", {0, 0, 0, 1, 2, 3});
    set_on("/moved", [](const char *) { TC_Translate_Object(1, 0, 0); }, nullptr);
    int32_t answer = 0;
    EXPECT_EQ(circumcuboid("/moved", &answer), (box{1, 0, 0, 2, 2, 3}));
    EXPECT_EQ(answer, -1);
    // A parent's matrix applies after its child's.
    polyline("/outer/inner", {0, 0, 0, 1, 0, 0});
    set_on("/outer/inner", [](const char *) { TC_Scale_Object(2, 2, 2); }, nullptr);
    set_on("/outer", [](const char *) { TC_Translate_Object(0, 5, 0); }, nullptr);
    // The inner line is doubled to x 0..2 first and then moved to y = 5. In the opposite order the
    // scale would also double the move and give y = 10.
    EXPECT_EQ(circumcuboid("/outer"), (box{0, 5, 0, 2, 5, 0}));
    float centre[3] = {}, radius = 0;
    ASSERT_EQ(TC_Compute_Circumsphere("/moved", centre, &radius), -1);
    EXPECT_FLOAT_EQ(centre[0], 1.5f);
    // The sphere is centred on the moved box, at x = (1 + 2) / 2, and its radius is half the
    // diagonal of the 1 x 2 x 3 extent, about 1.87.
    EXPECT_FLOAT_EQ(radius, std::sqrt(1.0f + 4.0f + 9.0f) / 2.0f);
}

/* A caller whose matrix already holds the named segment's own modelling
 * matrices (its own and a style's) has them left out for that segment;
 * a subsegment's own matrix still applies. */
TEST_F(BoundingVolumesTest, AStartingMatrixThatHoldsTheSegmentsOwnIsNotAppliedTwice)
{
    polyline("/held", {0, 0, 0, 1, 1, 1});
    polyline("/held/below", {0, 0, 0, 1, 0, 0});
    set_on("/held", [](const char *) { TC_Translate_Object(10, 0, 0); }, nullptr);
    set_on("/held/below", [](const char *) { TC_Translate_Object(0, 0, 4); }, nullptr);
    TC_KCreate_Segment("/lifted");
    set_on("/lifted", [](const char *) { TC_Translate_Object(0, 20, 0); }, nullptr);
    set_on("/held", TC_Style_Segment, "/lifted");
    // The path already exists, so the create call serves here to obtain its key. The walk below is
    // called directly and needs the segment record itself, not a path.
    tt_segment *held = as_segment(find_object_by_key_of_type(TC_KCreate_Segment("/held"), TYPE_SEGMENT, TYPE_SEGMENT));
    ASSERT_NE(held, nullptr);
    // The matrix the caller holds: both translations, (10, 20, 0).
    tt_matrix start{};
    identity_matrix_record(&start);
    // Elements 12 to 14 are the translation row. They are written directly into the record, so the
    // flags are set by hand to say that it now translates.
    start.elements[12] = 10.0f;
    start.elements[13] = 20.0f;
    start.flags = MATRIX_TRANSLATION;
    start.reference_count = 1;
    struct {
        uint32_t options;
        box expected;
    } const cases[] = {
        {BOUNDS_IGNORE_VISIBILITY | BOUNDS_OWN_MATRIX_APPLIED, {10, 20, 0, 11, 21, 4}},
        {BOUNDS_IGNORE_VISIBILITY, {20, 40, 0, 21, 41, 4}},
    };
    for (const auto &c : cases) {
        // The walk adds to the record it is given, so each case starts from a fresh empty one.
        // Reusing it would merge the two boxes.
        tt_bounding record = empty_bounds(BOUNDING_CUBOID);
        // With the own-matrix option, the starting (10, 20, 0) is the whole move of /held, and
        // only the z = 4 of the subsegment is added. Without it, the segment's own x = 10 and the
        // style's y = 20 are applied again, giving 20 and 40.
        bound_segment_tree(&start, held, &record, BOUNDS_DEFAULT_VISIBILITY, c.options);
        const box got = {record.cuboid.min[0], record.cuboid.min[1], record.cuboid.min[2],
                         record.cuboid.max[0], record.cuboid.max[1], record.cuboid.max[2]};
        EXPECT_EQ(got, c.expected) << c.options;
    }
}

TEST_F(BoundingVolumesTest, VisibilityCountsOnlyForTheFilter)
{
    polyline("/scene", {0, 0, 0, 1, 1, 1});
    polyline("/scene/hidden", {10, 10, 10, 11, 11, 11});
    set_on("/scene/hidden", TC_Set_Visibility, "lines=off");
    // The unfiltered computation ignores the lines=off setting, so the hidden line still stretches
    // the box to 11.
    EXPECT_EQ(circumcuboid("/scene"), (box{0, 0, 0, 11, 11, 11}));
    EXPECT_EQ(filtered("/scene", ""), (box{0, 0, 0, 1, 1, 1}));
    // The filter's own words: lines off leaves nothing.
    int32_t answer = 7;
    EXPECT_EQ(filtered("/scene", "visibility=(lines=off)", &answer), NOTHING);
    EXPECT_EQ(answer, 0);
    // The filter's mask is overruled where visibility is set below.
    set_on("/scene/hidden", TC_Set_Visibility, "lines=on");
    EXPECT_EQ(filtered("/scene", "visibility=(lines=off)"), (box{10, 10, 10, 11, 11, 11}));
    // An option string that cannot be understood gives the same answer as an empty result: false
    // and the inverted box.
    EXPECT_EQ(filtered("/scene", "bad option", &answer), NOTHING);
    EXPECT_EQ(answer, 0);
}

/* A segment that turns itself off and locks its visibility hides what
 * lies below it, whatever the segments below set; a lock set above still
 * holds the segment's own setting back. */
TEST_F(BoundingVolumesTest, ALockedVisibilityHoldsForTheSegmentItselfAndAllBelow)
{
    polyline("/scene", {0, 0, 0, 1, 1, 1});
    polyline("/scene/hidden/item", {10, 10, 10, 11, 11, 11});
    set_on("/scene/hidden", TC_Set_Visibility, "off");
    set_on("/scene/hidden", TC_Set_Rendering_Options, "attribute lock=visibility");
    // Without the lock this setting would bring the item back, since visibility set lower down
    // normally overrules what comes from above.
    set_on("/scene/hidden/item", TC_Set_Visibility, "geometry=on");
    EXPECT_EQ(filtered("/scene", ""), (box{0, 0, 0, 1, 1, 1})) << "the locked-off segment adds nothing";
    EXPECT_EQ(circumcuboid("/scene"), (box{0, 0, 0, 11, 11, 11})) << "the unfiltered volume counts it";

    // Locked on above: the segment's own "off" yields to it.
    set_on("/scene", TC_Set_Visibility, "lines=on");
    // The lock now sits above /scene/hidden, whose own "off" and lock are both still in place. The
    // upper one wins, so the far line counts and the maximum becomes 11.
    set_on("/scene", TC_Set_Rendering_Options, "attribute lock=visibility");
    EXPECT_EQ(filtered("/scene", ""), (box{0, 0, 0, 11, 11, 11}));
}

TEST_F(BoundingVolumesTest, ASubsegmentWithItsOwnCameraAddsNothing)
{
    polyline("/scene", {0, 0, 0, 1, 1, 1});
    // This line reaches past the parent's on both sides, so counting it by mistake would show in
    // the minimum as well as the maximum.
    polyline("/scene/view", {-20, -20, -20, 30, 30, 30});
    set_on("/scene/view", [](const char *) { TC_Set_Camera_By_Volume("orthographic", -1, 1, -1, 1); }, nullptr);
    EXPECT_EQ(circumcuboid("/scene"), (box{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(filtered("/scene", ""), (box{0, 0, 0, 1, 1, 1}));
    // Named itself, the segment's own camera does not leave it out.
    EXPECT_EQ(circumcuboid("/scene/view"), (box{-20, -20, -20, 30, 30, 30}));
}

TEST_F(BoundingVolumesTest, ExcludeBoundingIsHonouredByTheFilterOnlyAndBelowTheNamedSegment)
{
    polyline("/scene", {0, 0, 0, 1, 1, 1});
    polyline("/scene/excluded", {5, 5, 5, 6, 6, 6});
    set_on("/scene/excluded", TC_Set_Heuristics, "exclude bounding");
    EXPECT_EQ(circumcuboid("/scene"), (box{0, 0, 0, 6, 6, 6}));
    EXPECT_EQ(filtered("/scene", ""), (box{0, 0, 0, 1, 1, 1}));
    // The exclusion acts on a segment reached from above, not on the one the caller names, so the
    // same segment now yields its own box.
    EXPECT_EQ(filtered("/scene/excluded", ""), (box{5, 5, 5, 6, 6, 6}));
}

TEST_F(BoundingVolumesTest, OneGeometryItemByKeyCountsWhateverItsVisibility)
{
    TC_Open_Segment("/items");
    // Everything in the segment is switched off, yet both items below must still be bounded when
    // asked for by key.
    TC_Set_Visibility("off");
    const TC_Key marker = TC_KInsert_Marker(3, 4, 5);
    const float line[6] = {-1, 0, 0, 1, 0, 0};
    const TC_Key polyline_key = TC_KInsert_Polyline(2, line);
    TC_Close_Segment();
    box b{};
    ASSERT_EQ(TC_Compute_Circumcuboid_By_Key(marker, b.data(), b.data() + 3), -1);
    // A marker is one point, so both corners coincide. That is a valid box without extent, unlike
    // the inverted one.
    EXPECT_EQ(b, (box{3, 4, 5, 3, 4, 5}));
    ASSERT_EQ(TC_Compute_Circumcuboid_By_Key(polyline_key, b.data(), b.data() + 3), -1);
    EXPECT_EQ(b, (box{-1, 0, 0, 1, 0, 0}));
}

TEST_F(BoundingVolumesTest, CircleOutlinesAreSampledAndTextSetsItsFlag)
{
    TC_Open_Segment("/conics");
    // These three points fix the unit circle but none has y = -1. The minimum checked below can
    // only come from following the whole outline, and the sampling explains the tolerance.
    const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0};
    TC_Insert_Circle(a, b, c);
    TC_Close_Segment();
    const box found = circumcuboid("/conics");
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(found[i], -1.0f, 1e-5f);
        EXPECT_NEAR(found[3 + i], 1.0f, 1e-5f);
    }
    tt_bounding record = empty_bounds(BOUNDING_CUBOID);
    TC_Open_Segment("/label");
    const TC_Key text = TC_KInsert_Text(2, 3, 4, "label");
    TC_Close_Segment();
    // The item function is called directly rather than through a public entry, so the test enters
    // a routine itself first.
    enter_routine("Bounding_Volumes_Test");
    ASSERT_EQ(bound_geometry_item(find_object_by_key(nullptr, text), nullptr, BOUNDS_ALL_VISIBILITY, 0, &record),
              ITEM_BOUNDS_ADDED);
    EXPECT_TRUE(record.flags & BOUNDING_TEXT_ANCHOR);
    EXPECT_EQ(record.cuboid.min[2], 4.0f);
    // A rectangle refuses a point off z = 0 and keeps what it had.
    tt_bounding rectangle = empty_bounds(BOUNDING_RECTANGLE);
    EXPECT_EQ(bound_geometry_item(find_object_by_key(nullptr, text), nullptr, BOUNDS_ALL_VISIBILITY, 0, &rectangle),
              ITEM_BOUNDS_FAILED);
    EXPECT_TRUE(rectangle.flags & BOUNDING_EMPTY);
}

TEST_F(BoundingVolumesTest, AnItemThatCannotBeBoundedIsPassedOver)
{
    // The polyline sorts before the marker; the subsegment follows the
    // geometry. A polyline that lost its points fails its step, and what
    // comes after it in the segment must still count.
    TC_Open_Segment("/scene");
    const float line[6] = {0, 0, 0, 1, 1, 1};
    const TC_Key key = TC_KInsert_Polyline(2, line);
    TC_Insert_Marker(-4, -4, -4);
    TC_Close_Segment();
    polyline("/scene/child", {8, 8, 8, 9, 9, 9});
    // The lookup returns a general object record. The cast is valid because the key was given for
    // a polyline.
    auto *item = reinterpret_cast<tt_polyline *>(find_object_by_key(nullptr, key));
    ASSERT_NE(item, nullptr);
    const int32_t count = item->point_count;
    // Only the count is changed and the points stay in place, so restoring it below makes the item
    // whole again before the final reset.
    item->point_count = 0;
    // The marker supplies the minimum -4 and the child segment the maximum 9. If the failed
    // polyline ended the walk, one or both would be missing.
    EXPECT_EQ(circumcuboid("/scene"), (box{-4, -4, -4, 9, 9, 9}));
    EXPECT_EQ(filtered("/scene", ""), (box{-4, -4, -4, 9, 9, 9}));
    item->point_count = count;
}

TEST_F(BoundingVolumesTest, IncludeAndStyleCyclesEnd)
{
    // Sanity checking stays off while the cycles are built and walked. The include keys are
    // asserted because a refused include would leave no cycle to test.
    set_sanity(false);
    polyline("/a", {0, 0, 0, 1, 1, 1});
    polyline("/b", {2, 2, 2, 3, 3, 3});
    const TC_Key a = TC_KCreate_Segment("/a");
    const TC_Key b = TC_KCreate_Segment("/b");
    TC_Open_Segment("/a");
    const TC_Key a_includes_b = TC_KInclude_Segment_By_Key(b);
    TC_Close_Segment();
    TC_Open_Segment("/b");
    const TC_Key b_includes_a = TC_KInclude_Segment_By_Key(a);
    TC_Close_Segment();
    ASSERT_NE(a_includes_b, -1);
    ASSERT_NE(b_includes_a, -1);
    // The walk must end after taking in both segments: 0..1 from /a and 2..3 from /b. The filtered
    // call starts from the other side of the cycle and must find the same box.
    EXPECT_EQ(circumcuboid("/a"), (box{0, 0, 0, 3, 3, 3}));
    EXPECT_EQ(filtered("/b", ""), (box{0, 0, 0, 3, 3, 3}));
    TC_Delete_By_Key(b_includes_a);

    polyline("/c", {4, 4, 4, 5, 5, 5});
    TC_KCreate_Segment("/d");
    set_on("/c", TC_Style_Segment, "/d");
    set_on("/d", TC_Style_Segment, "/c");
    set_on("/d", [](const char *) { TC_Translate_Object(1, 0, 0); }, nullptr);
    // /c takes /d's translation once; /d's style back onto /c adds nothing.
    EXPECT_EQ(circumcuboid("/c"), (box{5, 4, 4, 6, 5, 5}));
    set_sanity(true);
}

TEST_F(BoundingVolumesTest, ConditionalIncludesCountWhileTheirConditionHolds)
{
    polyline("/lib/part", {7, 7, 7, 8, 8, 8});
    polyline("/scene", {0, 0, 0, 1, 1, 1});
    TC_Open_Segment("/scene");
    // The condition has not been set yet, so the include exists but adds nothing to the first
    // result.
    ASSERT_NE(TC_KConditional_Include("/lib/part", "wanted"), -1);
    TC_Close_Segment();
    EXPECT_EQ(circumcuboid("/scene"), (box{0, 0, 0, 1, 1, 1}));
    // The condition is set on the including segment, not on the library part. Withdrawing it below
    // with "no wanted" takes the part out of the box again.
    set_on("/scene", TC_Set_Conditions, "wanted");
    EXPECT_EQ(circumcuboid("/scene"), (box{0, 0, 0, 8, 8, 8}));
    set_on("/scene", TC_Set_Conditions, "no wanted");
    EXPECT_EQ(filtered("/scene", ""), (box{0, 0, 0, 1, 1, 1}));
}

TEST_F(BoundingVolumesTest, DetailedFilterBoundsAShellByItsVisibleFacesOnly)
{
    // Two triangles far apart; the far one is hidden on its own. Under a
    // rotation the shell's points are used one by one, and "detailed"
    // keeps only those of visible faces (edges and vertices are filtered
    // off, so that they do not bring the hidden face's points back).
    TC_Open_Segment("/shell");
    const float points[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 10, 10, 0, 11, 10, 0, 10, 11, 0};
    // Each face is a vertex count followed by that many point indices, so the list holds triangles
    // (0, 1, 2) and (3, 4, 5). The far one is face 1, which is opened and hidden below.
    const int32_t faces[8] = {3, 0, 1, 2, 3, 3, 4, 5};
    const TC_Key shell = TC_KInsert_Shell(6, points, 8, faces);
    TC_Open_Geometry(shell);
    TC_Open_Face(1);
    TC_Set_Visibility("faces=off");
    TC_Close_Face();
    TC_Close_Geometry();
    // The rotation belongs to the segment, since the shell has been closed by now. Under it the
    // near points become about (0, 0), (0.87, 0.5) and (-0.5, 0.87), which is why every detailed
    // bound stays below 2.
    TC_Rotate_Object(0, 0, 30);
    TC_Close_Segment();
    const char *options = "visibility=(edges=off,vertices=off)";
    const box plain = filtered("/shell", options);
    std::string detailed_options = std::string("detailed,") + options;
    const box detailed = filtered("/shell", detailed_options.c_str());
    for (int i = 0; i < 6; ++i)
        EXPECT_LT(std::fabs(detailed[i]), 2.0f) << i;
    // Index 4 is the maximum y. The far point (10, 10) alone turns to y = 5 + 8.66 = 13.66, so a
    // value above 9 shows that the plain filter still counts the hidden face.
    EXPECT_GT(plain[4], 9.0f);
    // Without the rotation the shell's own box corners are exact enough.
    EXPECT_GT(circumcuboid("/shell")[4], 9.0f);
}

TEST_F(BoundingVolumesTest, TheScreenExtentOfASegmentUnderNoDisplayIsRefused)
{
    const TC_Key key = TC_KCreate_Segment("/floating");
    float l = 0, r = 0, b = 0, t = 0;
    EXPECT_EQ(TC_Compute_Screen_Extent_By_Key(key, &l, &r, &b, &t), 0);
    // The refusal still writes the extents: they leave their starting zeros for -1 on the left and
    // 1 at the top.
    EXPECT_EQ(l, -1.0f);
    EXPECT_EQ(t, 1.0f);
    EXPECT_EQ(TC_Compute_Screen_Extent_By_Key(-12345, &l, &r, &b, &t), 0);
}

/* ---- under threads ---- */

bool eventually(const std::function<bool()> &test)
{
    // The test is polled up to 4000 times with a pause of at least 1 ms, so it gets about four
    // seconds or more. A condition that never comes true gives false instead of hanging the run.
    for (int i = 0; i < 4000; ++i) {
        if (test())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

int32_t waiting_readers(tt_database_lock *lock)
{
    // Other threads change this count, so it is read inside the lock's own section, which is held
    // just long enough to copy the number.
    lock->section->enter();
    const int32_t n = lock->waiting_readers;
    lock->section->leave();
    return n;
}

class BoundingThreadTest : public BoundingVolumesTest {};

TEST_F(BoundingThreadTest, ShowEntriesReadUnderTheSharedSideInFullThreading)
{
    const float centre[3] = {0, 0, 0};
    TC_Open_Segment("/shared");
    TC_Set_Bounding_Sphere(centre, 1.0);
    TC_Close_Segment();
    const TC_Key key = TC_KCreate_Segment("/shared");
    tt_segment *segment = find_one_segment("/shared");
    ASSERT_NE(segment, nullptr);
    tt_world *world = _TOLVAR;
    const auto mode = world->threading_mode;
    world->threading_mode = THREADING_FULL;
    tt_database_lock *lock = world->database_lock;

    // A writer holds the database while a reader asks: the reader must
    // wait for it and see the volume the writer leaves.
    ASSERT_TRUE(lock_database_exclusive(lock));
    std::atomic<bool> done{false};
    box seen{};
    // The reader writes an ordinary box, not an atomic one. The test may therefore look at it only
    // after the join.
    std::thread reader([&] {
        TC_Show_Bounding_Cuboid_By_Key(key, seen.data(), seen.data() + 3);
        done = true;
    });
    // The poll ends either when the reader queues or when it finishes, so a reader that did not
    // wait cannot stall the test. Such a reader would be caught by the box instead, having seen
    // radius 1 rather than 2.
    const bool waited = eventually([&] { return done || waiting_readers(lock) == 1; });
    // The stored volume is changed directly, which is allowed only while this thread holds the
    // exclusive side.
    segment->bounds->sphere.radius = 2.0f;
    unlock_database(lock);
    reader.join();
    // The mode goes back only after the reader has ended, so no thread sees the threading rules
    // change during a call.
    world->threading_mode = mode;
    EXPECT_TRUE(waited);
    EXPECT_EQ(seen, (box{-2, -2, -2, 2, 2, 2}));
}

TEST_F(BoundingThreadTest, TheKeyFormCalledFromInsideAnotherEntryTakesNoHoldOfItsOwn)
{
    polyline("/inner", {0, 0, 0, 1, 1, 1});
    const TC_Key key = TC_KCreate_Segment("/inner");
    tt_world *world = _TOLVAR;
    const auto mode = world->threading_mode;
    world->threading_mode = THREADING_FULL;
    tt_database_lock *lock = world->database_lock;

    // The writer here stands for the hold of the entry that calls in: an
    // inner call must not queue behind it for a second hold.
    ASSERT_TRUE(lock_database_exclusive(lock));
    std::atomic<bool> inner_done{false};
    box inner{};
    // Entering a routine and pushing its name makes this thread look as if it were already inside
    // an entry. That is what turns the following key call into an inner one.
    std::thread caller([&] {
        enter_routine("Bounding_Volumes_Outer");
        push_routine_name();
        TC_Compute_Circumcuboid_By_Key(key, inner.data(), inner.data() + 3);
        pop_routine_name();
        inner_done = true;
    });
    // The result is stored first and checked after the unlock and join. If the inner call did
    // queue, releasing the hold lets its thread finish and the test fails without deadlock.
    const bool finished_under_the_hold = eventually([&] { return inner_done.load(); });
    unlock_database(lock);
    caller.join();
    EXPECT_TRUE(finished_under_the_hold);
    EXPECT_EQ(inner, (box{0, 0, 0, 1, 1, 1}));

    // Called by a program, it waits for the writer like every reader.
    ASSERT_TRUE(lock_database_exclusive(lock));
    std::atomic<bool> outer_done{false};
    // This thread pushes no routine name, so its call counts as an outer one and has to take a
    // hold of its own.
    std::thread program([&] {
        box b{};
        TC_Compute_Circumcuboid_By_Key(key, b.data(), b.data() + 3);
        outer_done = true;
    });
    EXPECT_TRUE(eventually([&] { return waiting_readers(lock) == 1; }));
    EXPECT_FALSE(outer_done);
    // The hold must go before the join, because the program thread cannot return while the writer
    // keeps the database.
    unlock_database(lock);
    program.join();
    world->threading_mode = mode;
}

TEST_F(BoundingThreadTest, ComputationsRunBesideEachOtherInFullThreading)
{
    polyline("/many/a", {0, 0, 0, 1, 1, 1});
    polyline("/many/b", {2, 2, 2, 3, 3, 3});
    tt_world *world = _TOLVAR;
    const auto mode = world->threading_mode;
    world->threading_mode = THREADING_FULL;
    // The threads count correct answers in an atomic and leave the checking to the main thread.
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                box b{};
                if (TC_Compute_Circumcuboid("/many", b.data(), b.data() + 3) == -1 && b == box{0, 0, 0, 3, 3, 3})
                    ++right;
                // The wildcard names both children, whose boxes 0..1 and 2..3 join to the same
                // 0..3 that the parent gives.
                if (TC_Filter_Circumcuboid("/many/*", "", b.data(), b.data() + 3) == -1 && b == box{0, 0, 0, 3, 3, 3})
                    ++right;
            }
        });
    for (std::thread &t : threads)
        t.join();
    world->threading_mode = mode;
    // Four threads make 20 rounds of two computations, 160 in all. A single wrong or failed answer
    // leaves the count short.
    EXPECT_EQ(right.load(), 4 * 20 * 2);
}

} // namespace
