/*
 * Tests of the clip-and-draw routines: what reaches the display's
 * device-coordinate actions after the window rectangle, a clip region and
 * the cutting-plane sets have cut dots, lines, triangles and polygons, and
 * the bounding-volume comparison the clip code shares.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "database/bounding.h"
#include "database/geometry_insert.h"
#include "draw/clipped_drawing.h"
#include "update/cutting_planes.h"
#include "update/draw_flags.h"
#include "geometry/cutting_sections.h"
#include "database/geometry_words.h"
#include "draw_context_fixture.h"

namespace {

/* One call of a device-coordinate action. */
struct Call {
    // Holds the string literal passed by the recording action, so the pointer stays valid after
    // the call.
    const char *action;
    // Points and colours are copied, so tests can look at them after the drawing routine has
    // returned.
    std::vector<tt_dc_point> points;
    std::vector<uint32_t> colors;
    // Filled in by the colorized actions and left at 0 by the others.
    int32_t single = 0;
    tt_net_rendition *rendition = nullptr;  // valid only during the call
    uint32_t transform_flags = 0;           // of the rendition the piece came with
};

// The actions are plain functions with no test object to write to, so the record lives at
// namespace scope and SetUp has to empty it for each test.
std::vector<Call> calls;

void record(const char *action, tt_net_rendition *r, int32_t count, const tt_dc_point *points,
            const uint32_t *colors = nullptr, int32_t colour_count = 0, int32_t single = 0)
{
    Call c;
    c.action = action;
    c.points.assign(points, points + count);
    // Without colours the copy stays empty, which is how the uncoloured actions appear in the
    // record.
    if (colors)
        c.colors.assign(colors, colors + colour_count);
    c.single = single;
    c.rendition = r;
    // Read now, while the rendition is alive: tests may check these flags later, but must not
    // follow the stored pointer.
    c.transform_flags = r->transform->flags;
    calls.push_back(c);
}

void dots(tt_net_rendition *r, int32_t n, const tt_dc_point *p) { record("dots", r, n, p); }
// The colorized actions record one colour however many points arrive, so tests look at colors[0]
// alone.
void colorized_dots(tt_net_rendition *r, int32_t n, const tt_dc_point *p, const uint32_t *c, int32_t single)
{
    record("colorized dots", r, n, p, c, 1, single);
}
void polyline(tt_net_rendition *r, int32_t n, const tt_dc_point *p) { record("polyline", r, n, p); }
void colorized_polyline(tt_net_rendition *r, int32_t n, const tt_dc_point *p, const uint32_t *c, int32_t single)
{
    record("colorized polyline", r, n, p, c, 1, single);
}
void gouraud_polyline(tt_net_rendition *r, int32_t n, const tt_dc_point *p, const uint32_t *c)
{
    // Gouraud actions carry one colour per point, so the colour count equals the point count.
    record("gouraud polyline", r, n, p, c, n);
}
void polytriangle(tt_net_rendition *r, int32_t n, const tt_dc_point *p) { record("polytriangle", r, n, p); }
void gouraud_polytriangle(tt_net_rendition *r, int32_t n, const tt_dc_point *p, const uint32_t *c)
{
    record("gouraud polytriangle", r, n, p, c, n);
}
void colorized_polytriangle(tt_net_rendition *r, int32_t n, const tt_dc_point *p, const uint32_t *c, int32_t single)
{
    record("colorized polytriangle", r, n, p, c, 1, single);
}

// Replaces the display's device-coordinate actions with recorders, so each piece that survives
// clipping becomes one entry in calls. Helpers set the window, the clip region and the cutting
// planes the routines read from the context.
class ClippedDrawingTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        DrawContextTest::SetUp();
        calls.clear();
        tt_driver_actions &a = display_->own_actions;
        a.draw_dc_dots = dots;
        a.draw_dc_colorized_dots = colorized_dots;
        a.draw_dc_polyline = polyline;
        a.draw_dc_colorized_polyline = colorized_polyline;
        a.draw_dc_gouraud_polyline = gouraud_polyline;
        a.draw_dc_polytriangle = polytriangle;
        a.draw_dc_gouraud_polytriangle = gouraud_polytriangle;
        a.draw_dc_colorized_polytriangle = colorized_polytriangle;
        // Comes after the base SetUp because it works on context_. Pixels 0..99 put the cutting
        // limits at -0.5 and 100 on both axes.
        set_window(0, 99, 0, 99);
    }

    void set_window(int32_t left, int32_t right, int32_t bottom, int32_t top)
    {
        // The call may hand back a different rendition, so context_ is replaced before its
        // transform is written.
        context_ = modify_transform_rendition(context_);
        int32_t *r = context_->transform->pixel_rectangle;
        r[0] = left;
        r[1] = right;
        r[2] = bottom;
        r[3] = top;
    }

    /* Gives the context a clip region of the outline (x, y pairs). */
    void set_region(std::initializer_list<float> xy)
    {
        std::vector<float> pairs(xy);
        auto *region = static_cast<tt_draw_clip_region *>(pool_alloc_zeroed(sizeof(tt_draw_clip_region)));
        // This single reference belongs to the context's transform, which takes over the region
        // below.
        region->reference_count = 1;
        region->point_count = static_cast<int32_t>(pairs.size() / 2);
        // Each x, y pair becomes a point of three floats, so 8 input values need room for 12. The
        // pool memory is zeroed, which leaves every z at 0.
        region->points = static_cast<float *>(pool_alloc_zeroed(sizeof(float) * 3 * pairs.size() / 2));
        for (size_t i = 0; i < pairs.size() / 2; ++i) {
            region->points[3 * i] = pairs[2 * i];
            region->points[3 * i + 1] = pairs[2 * i + 1];
        }
        context_ = modify_transform_rendition(context_);
        // The region already held is released before its pointer is overwritten. A test that sets
        // two regions in turn would otherwise lose the first.
        release_draw_clip_region(context_->transform->clip_region);
        context_->transform->clip_region = region;
    }

    static void insert_section(const char *pathname, std::initializer_list<float> planes)
    {
        // Opening and closing creates the segment, so that find_one_segment has something to find.
        TC_Open_Segment(pathname);
        TC_Close_Segment();
        tt_segment *s = find_one_segment(pathname);
        std::vector<float> data(planes);
        // Every plane takes four floats, so the list's length must be a multiple of four. One call
        // makes one section, whose planes cut together.
        tt_cutting_section *section = new_cutting_section(static_cast<int32_t>(data.size() / 4), data.data());
        ASSERT_NE(section, nullptr);
        ASSERT_NE(link_new_geometry(&s->header, &section->geometry.header, 0, MARK_OWNER_FACES), nullptr);
        // Adding to the segment's plane count is a step of its own after linking the section.
        add_cutting_plane_count(s, 1);
    }

    void cut_in_force()
    {
        // Call this after insert_section: the planes are taken from the scene's segments at this
        // point, and the flag below then marks them as pending for the context.
        take(reset_net_cutting_planes(context_, segment("/scene")));
        context_ = modify_transform_rendition(context_);
        context_->transform->flags |= TRANSFORM_CUTTING_PLANES;
    }

    static int32_t count_of(const char *action)
    {
        // Compares the text of the names, not the pointers.
        auto same = [action](const Call &c) { return std::strcmp(c.action, action) == 0; };
        return static_cast<int32_t>(std::count_if(calls.begin(), calls.end(), same));
    }
};

TEST_F(ClippedDrawingTest, DotsAtTheWindowsMargins)
{
    // The margins themselves are still drawn: -0.5 and 100.0 pass, and a tenth of a pixel beyond
    // either one is cut.
    struct {
        float x;
        bool drawn;
    } const cases[] = {{-0.5f, true}, {-0.6f, false}, {100.0f, true}, {100.1f, false}, {50.0f, true}};
    for (const auto &c : cases) {
        calls.clear();
        const tt_dc_point dot = {c.x, 50.0f, 0.0f};
        clip_draw_dots(context_, 1, &dot, nullptr, CLIP_WINDOW);
        EXPECT_EQ(count_of("dots"), c.drawn ? 1 : 0) << "x = " << c.x;
    }
}

TEST_F(ClippedDrawingTest, DotsTakeTheirOwnColoursAndTheCloneRecordsTheWindow)
{
    // The middle dot lies left of the window. Its colour has to be dropped with it, so the second
    // call must show 0x33 and not 0x22.
    const tt_dc_point dots_in[3] = {{1, 1, 0}, {-5, 1, 0}, {3, 3, 0}};
    const uint32_t colors[3] = {0x11, 0x22, 0x33};
    clip_draw_dots(context_, 3, dots_in, colors, CLIP_WINDOW | CLIP_COLOR_PER_VERTEX);
    // Two dots survive and each gets a call of its own, since their colours differ.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].colors[0], 0x11u);
    EXPECT_EQ(calls[1].colors[0], 0x33u);
    // The pieces are drawn with a context that has window planes in force;
    // the caller's context is left as it was.
    EXPECT_NE(calls[0].rendition, context_);
    EXPECT_TRUE(calls[0].transform_flags & TRANSFORM_NO_CLIPPING_NEEDED);
    EXPECT_FALSE(context_->transform->flags & TRANSFORM_NO_CLIPPING_NEEDED);
    // Without colours per dot, the one colour serves every dot.
    calls.clear();
    clip_draw_dots(context_, 3, dots_in, colors, CLIP_WINDOW);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].colors[0], 0x11u);
}

TEST_F(ClippedDrawingTest, ClockwiseAndCounterClockwiseRegionsClipAlike)
{
    // The square encloses the whole region, so what remains after clipping is the region's own
    // outline.
    const tt_dc_point big[4] = {{0, 0, 0}, {30, 0, 0}, {30, 30, 0}, {0, 30, 0}};
    std::vector<std::vector<tt_dc_point>> results;
    for (bool clockwise : {false, true}) {
        calls.clear();
        if (clockwise)
            set_region({10, 10, 10, 20, 20, 20, 20, 10});
        else
            set_region({10, 10, 20, 10, 20, 20, 10, 20});
        clip_draw_polygon(context_, 4, big, nullptr, CLIP_REGION);
        ASSERT_EQ(calls.size(), 1u);
        std::vector<tt_dc_point> pts = calls[0].points;
        ASSERT_EQ(pts.size(), 4u);
        for (const tt_dc_point &p : pts) {
            // Each coordinate is compared with the nearer side of the region, 10 or 20, because
            // the order of the corners is not fixed here.
            EXPECT_NEAR(p.x, p.x < 15 ? 10.0f : 20.0f, 1e-4f);
            EXPECT_NEAR(p.y, p.y < 15 ? 10.0f : 20.0f, 1e-4f);
        }
        // The two windings may start from different corners, so the points are sorted by x and
        // then y before the results are compared.
        std::sort(pts.begin(), pts.end(), [](const tt_dc_point &a, const tt_dc_point &b) {
            return a.x != b.x ? a.x < b.x : a.y < b.y;
        });
        results.push_back(pts);
    }
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(results[0][i].x, results[1][i].x, 1e-4f);
        EXPECT_NEAR(results[0][i].y, results[1][i].y, 1e-4f);
    }
    // The region is used up by the clipped call, not by the caller.
    EXPECT_NE(context_->transform->clip_region, nullptr);
}

TEST_F(ClippedDrawingTest, ALineCrossingNearItsFarEndIsCutFromThatEnd)
{
    // The right plane (x <= 100) crosses at t = 1000 / 1001, above 0.999.
    const tt_dc_point line[2] = {{1100, 50, 0}, {99, 50, 0}};
    clip_draw_lines(context_, 2, line, nullptr, nullptr, nullptr, nullptr, 0, 0, CLIP_WINDOW);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].points.size(), 2u);
    // Cut from the far end: the kept end comes first, exactly as given.
    EXPECT_EQ(calls[0].points[0].x, 99.0f);
    // The cut end is computed and needs a tolerance, unlike the kept end, which must equal its
    // input exactly.
    EXPECT_NEAR(calls[0].points[1].x, 100.0f, 1e-3f);
}

TEST_F(ClippedDrawingTest, LinesKeepWhatIsInsideWithTheirColours)
{
    // The first segment enters through the left side and the second leaves through the top, so
    // both a near and a far end get cut.
    const tt_dc_point line[3] = {{-50, 50, 0}, {50, 50, 0}, {50, 150, 0}};
    const uint32_t colors[3] = {0xFF000000u, 0x000000C8u, 0x00000000u};
    clip_draw_lines(context_, 3, line, colors, nullptr, nullptr, nullptr, 0, 0, CLIP_WINDOW | CLIP_COLOR_PER_VERTEX);
    // The two cut segments arrive as separate calls, although they share the point (50, 50).
    ASSERT_EQ(count_of("gouraud polyline"), 2);
    const Call &first = calls[0];
    EXPECT_NEAR(first.points[0].x, -0.5f, 1e-4f);
    EXPECT_EQ(first.points[1].x, 50.0f);
    // The cut end interpolates the first three bytes and keeps its own fourth.
    EXPECT_EQ(first.colors[0] >> 24, 0xFFu);
    // The left plane at -0.5 is met after 49.5 of 100 units, t = 0.495, so the low byte going from
    // 0 to 200 becomes about 99. The tolerance of 1 allows for rounding to a byte.
    EXPECT_NEAR(static_cast<double>(first.colors[0] & 0xFF), 0.495 * 200, 1.0);
    const Call &second = calls[1];
    EXPECT_NEAR(second.points[1].y, 100.0f, 1e-4f);

    // Segments in pairs, nothing inside: nothing drawn.
    calls.clear();
    // As one connected line the middle stretch from (-20, 50) to (200, 0) would cross the window.
    // The negative count makes the points independent pairs, so that stretch does not exist.
    const tt_dc_point pairs[4] = {{-10, 0, 0}, {-20, 50, 0}, {200, 0, 0}, {300, 50, 0}};
    clip_draw_lines(context_, -4, pairs, nullptr, nullptr, nullptr, nullptr, 0, 0, CLIP_WINDOW);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ClippedDrawingTest, AStripCutByNoPlaneIsDrawnTriangleByTriangle)
{
    const tt_dc_point strip[5] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}, {0, 20, 0}};
    // The last argument asks for no clipping, yet the strip still comes out split: 5 points give 5
    // - 2 = 3 triangles.
    clip_draw_triangles(context_, 5, strip, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    ASSERT_EQ(calls.size(), 3u);
    for (size_t t = 0; t < 3; ++t) {
        EXPECT_STREQ(calls[t].action, "polytriangle");
        ASSERT_EQ(calls[t].points.size(), 3u);
        // Each triangle's corners are those of the strip, in the strip's order.
        EXPECT_EQ(calls[t].points[0].x, strip[t].x);
        EXPECT_EQ(calls[t].points[0].y, strip[t].y);
        EXPECT_EQ(calls[t].points[2].y, strip[t + 2].y);
    }
}

TEST_F(ClippedDrawingTest, TrianglesTakeTheirColourKinds)
{
    // Both triangles lie inside the window, so cutting cannot alter the colours under test.
    const tt_dc_point tris[6] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {20, 0, 0}, {30, 0, 0}, {20, 10, 0}};
    const uint32_t per_triangle[2] = {7, 9};
    // A count of -6 means separate triangles of three points each rather than a strip, so two
    // colours are enough.
    clip_draw_triangles(context_, -6, tris, per_triangle, nullptr, nullptr, nullptr, 0, 0,
                        CLIP_WINDOW | CLIP_COLOR_PER_PRIMITIVE);
    ASSERT_EQ(count_of("colorized polytriangle"), 2);
    EXPECT_EQ(calls[0].colors[0], 7u);
    EXPECT_EQ(calls[1].colors[0], 9u);

    calls.clear();
    const uint32_t per_vertex[6] = {1, 2, 3, 4, 5, 6};
    clip_draw_triangles(context_, -6, tris, per_vertex, nullptr, nullptr, nullptr, 0, 0,
                        CLIP_WINDOW | CLIP_COLOR_PER_VERTEX);
    ASSERT_EQ(count_of("gouraud polytriangle"), 2);
    // The second triangle starts at vertex 3, so its colours must be taken from that offset too.
    EXPECT_EQ(calls[1].colors, (std::vector<uint32_t>{4, 5, 6}));
}

TEST_F(ClippedDrawingTest, APolygonCutByTheWindowBecomesAStrip)
{
    // A square reaching past the right edge: cut at x = 100 into a quadrilateral.
    const tt_dc_point square[4] = {{50, 10, 0}, {150, 10, 0}, {150, 60, 0}, {50, 60, 0}};
    const uint32_t colour = 0xABCDEFu;
    // Without a per-vertex flag the pointer refers to one colour for the whole polygon, so a
    // single value is enough and the colorized action is used.
    clip_draw_polygon(context_, 4, square, &colour, CLIP_WINDOW);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].action, "colorized polytriangle");
    EXPECT_EQ(calls[0].colors[0], colour);
    ASSERT_EQ(calls[0].points.size(), 4u);
    for (const tt_dc_point &p : calls[0].points)
        EXPECT_LE(p.x, 100.0f);
    // Strip order: the two consecutive triples cover the 50 x 50 piece once.
    double area = 0.0;
    // Four points in a strip make two triangles, k = 0 and k = 1, each half of the 50 x 50 piece,
    // or 1250.
    for (size_t k = 0; k + 2 < 4; ++k) {
        const tt_dc_point &a = calls[0].points[k], &b = calls[0].points[k + 1], &d = calls[0].points[k + 2];
        // The absolute value is needed because neighbouring triangles of a strip wind in opposite
        // directions and their signed areas would cancel.
        area += std::fabs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)) / 2.0;
    }
    EXPECT_NEAR(area, 2500.0, 1e-3);

    // A polygon outside the window draws nothing.
    calls.clear();
    const tt_dc_point away[3] = {{200, 10, 0}, {300, 10, 0}, {250, 60, 0}};
    clip_draw_polygon(context_, 3, away, nullptr, CLIP_WINDOW);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ClippedDrawingTest, AConcavePolygonIsTriangulatedFirst)
{
    // An L shape inside the window: concave, so it arrives as triangles.
    const tt_dc_point l_shape[6] = {{10, 10, 0}, {30, 10, 0}, {30, 20, 0}, {20, 20, 0}, {20, 40, 0}, {10, 40, 0}};
    clip_draw_polygon(context_, 6, l_shape, nullptr, CLIP_WINDOW);
    // Six corners triangulate into 6 - 2 = 4 triangles, and none is cut because the whole shape
    // lies inside the window.
    ASSERT_EQ(calls.size(), 4u);
    double area = 0.0;
    for (const Call &c : calls) {
        ASSERT_EQ(c.points.size(), 3u);
        const tt_dc_point &a = c.points[0], &b = c.points[1], &d = c.points[2];
        area += std::fabs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)) / 2.0;
    }
    // The L is a bar of 20 x 10 with an upright of 10 x 20 on it, 400 in all. Together with the
    // count of four this catches a triangle that fills the notch.
    EXPECT_NEAR(area, 20.0 * 10.0 + 10.0 * 20.0, 1e-3);
}

TEST_F(ClippedDrawingTest, EachCuttingPlaneSetDrawsAgainUnlessTheSetsAreDisjoint)
{
    // One section of two planes: x > 50 and y > 50 together are cut away.
    insert_section("/scene/corner", {1, 0, 0, -50, 0, 1, 0, -50});
    cut_in_force();
    const tt_dc_point dots_in[3] = {{10, 10, 0}, {60, 10, 0}, {60, 60, 0}};
    clip_draw_dots(context_, 3, dots_in, nullptr, CLIP_CUTTING_PLANES);
    // (10, 10) lies in both sets, (60, 10) in one, (60, 60) in neither.
    ASSERT_EQ(calls.size(), 3u);
    // The dot inside both sets is drawn once for each, which accounts for two of the three calls.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Call &c) { return c.points[0].x == 10.0f; }), 2);
    // The pieces are drawn without the planes pending.
    EXPECT_FALSE(calls[0].transform_flags & TRANSFORM_CUTTING_PLANES);

    calls.clear();
    context_ = modify_flags_rendition(context_);
    // Drawing a transparent piece twice would blend it twice, so with this flag the sets must not
    // overlap: (10, 10) is drawn by the first set alone and (60, 10) by the second.
    context_->flags->words[1] |= RENDITION_TRANSPARENT;
    clip_draw_dots(context_, 3, dots_in, nullptr, CLIP_CUTTING_PLANES);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].points[0].x, 10.0f);
    EXPECT_EQ(calls[1].points[0].x, 60.0f);
}

TEST_F(ClippedDrawingTest, NoRequestDrawsEverythingAsGiven)
{
    // Both ends lie far outside the window that SetUp put in place, so an unchanged line shows
    // that the window is ignored unless it is requested.
    const tt_dc_point far_away[2] = {{-1000, -1000, 0}, {5000, 5000, 0}};
    clip_draw_lines(context_, 2, far_away, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].points[0].x, -1000.0f);
    EXPECT_EQ(calls[0].points[1].x, 5000.0f);
}

TEST(BoundingVolumesOfTheClipCode, CuboidsDifferingOnlyInTheMaximumCornerAreUnequal)
{
    tt_bounding a{}, b{};
    a.form = b.form = BOUNDING_CUBOID;
    const float min[3] = {0, 0, 0}, max[3] = {1, 1, 1};
    std::memcpy(a.cuboid.min, min, sizeof min);
    std::memcpy(a.cuboid.max, max, sizeof max);
    // Starting again from a copy of a keeps each comparison down to one changed coordinate, here
    // and before the second change below.
    b = a;
    EXPECT_TRUE(compare_bounding_volumes(&a, &b));
    b.cuboid.max[2] = 2.0f;
    EXPECT_FALSE(compare_bounding_volumes(&a, &b));
    b = a;
    b.cuboid.max[0] = 0.5f;
    EXPECT_FALSE(compare_bounding_volumes(&a, &b));
    tt_bounding copy{};
    // The copy starts out zeroed, so equality afterwards shows that the form and both corners were
    // carried over.
    copy_bounding_volume(&copy, &b);
    EXPECT_TRUE(compare_bounding_volumes(&copy, &b));
    // Null is accepted on either side: it differs from a real volume, and two nulls count as
    // equal.
    EXPECT_FALSE(compare_bounding_volumes(&a, nullptr));
    EXPECT_TRUE(compare_bounding_volumes(nullptr, nullptr));
}

} // namespace
