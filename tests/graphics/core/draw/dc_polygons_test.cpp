// The standard device-coordinate polygon and face actions on the recording
// driver: a triangle arrives whole with its depths, polygons on both sides
// of the stack limit cover their area with their own points, the triangle
// callbacks and the colorized form, and a face filled with n - 1 points and
// outlined with n in the edge part's colour and weight.
#include "polygon_drawing_fixture.h"

#include <algorithm>
#include <cmath>

#include "draw/dc_polygons.h"
#include "update/fan_out.h"

namespace {

// These values index the `routines` table of the rendition's callback part, which bind() fills.
constexpr int32_t CALLBACK_DRAW_DC_FACE = 4;
constexpr int32_t CALLBACK_DRAW_DC_POLYTRIANGLE = 55;
constexpr int32_t CALLBACK_DRAW_DC_POLYLINE = 60;

// Compares exactly, with no tolerance, so a coordinate or depth that was scaled and scaled back
// counts as a different point.
bool same_point(const tt_dc_point &a, const tt_dc_point &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Sums the cross product of each edge, the last point wrapping to the first, and halves it. The
// square (0,0) (10,0) (10,10) (0,10) gives 0 + 100 + 100 + 0 = 200, so 100. The sign follows the
// direction of the outline, and no points give 0.
double signed_area(const dc_points &p)
{
    double sum = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const tt_dc_point &a = p[i], &b = p[(i + 1) % p.size()];
        // The casts make both products double, so float rounding does not build up over a long
        // outline.
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return sum / 2;
}

/* A star of `n` points around (50, 50): every other point pulled in, so
 * the outline is concave and the triangulator cannot take a fan. Depths
 * differ per point. */
dc_points star(int n)
{
    dc_points p;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * M_PI * i / n;
        // Even points lie at radius 40 and odd ones at 20. With an odd `n` the last index is even,
        // so the last point and point 0 are both outer points.
        const double radius = i % 2 ? 20.0 : 40.0;
        p.push_back({static_cast<float>(50 + radius * std::cos(angle)),
                     static_cast<float>(50 + radius * std::sin(angle)), 0.1f + 0.037f * static_cast<float>(i)});
    }
    return p;
}

// The callback routines are plain function pointers and carry no context, so they reach the test's
// log through this pointer. They do not check it: a test must set it before drawing and reset it
// before its vector goes out of scope.
std::vector<captured_call> *g_triangle_callback_calls = nullptr;
void triangle_callback(tt_net_rendition *rendition, const tt_dc_point *points)
{
    // This signature has no count, so three points are copied. The copy outlives the caller's
    // array.
    g_triangle_callback_calls->push_back({rendition, dc_points(points, points + 3)});
}
// The face and polyline tests bind this routine too, since it takes the rendition, count and
// points those slots pass.
void polytriangle_callback(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points)
{
    g_triangle_callback_calls->push_back({rendition, dc_points(points, points + count)});
}

class DcPolygonsTest : public PolygonDrawingTest {
protected:
    void SetUp() override
    {
        PolygonDrawingTest::SetUp();
        // A depth factor that is not a power of two, so that scaling depths
        // there and back would move them.
        display_->device.pixels[1] = 777;
        rendition_->transform->depth_scale = 65535.0f;
    }

    // Stores back the rendition that modify_callback_rendition() answers, so later draws use the
    // one holding the routine. Bindings add up within a test. The cast at the call drops the
    // signature, so the caller must pair each slot with a routine of the right form.
    void bind(int32_t point, void (*routine)())
    {
        rendition_ = modify_callback_rendition(rendition_);
        rendition_->callbacks->routines[point] = routine;
    }
};

TEST_F(DcPolygonsTest, ATriangleArrivesAsOneTriangleWithItsDepthsUnchanged)
{
    const dc_points triangle = {{10.0f, 10.0f, 0.123457f}, {80.0f, 20.0f, 0.777773f}, {30.0f, 70.0f, 0.314159f}};
    default_draw_dc_polygon(rendition_, 3, triangle.data());
    ASSERT_EQ(triangles_.size(), 1u);
    ASSERT_EQ(triangles_[0].points.size(), 3u);
    // Looks for each corner anywhere in the triangle, so the starting corner and the direction are
    // left free while the coordinates must match exactly.
    for (const tt_dc_point &p : triangle)
        EXPECT_TRUE(std::any_of(triangles_[0].points.begin(), triangles_[0].points.end(),
                                [&](const tt_dc_point &q) { return same_point(p, q); }))
            << p.x << "," << p.y;
}

// Three checks work together: n points must give n - 2 triangles, each corner must be a point of
// the outline, and the areas must add up to the outline's. A gap would lower the sum and an
// overlap would raise it.
TEST_F(DcPolygonsTest, PolygonsEitherSideOfTheStackLimitCoverTheirAreaWithTheirOwnPoints)
{
    for (int n : {DC_POLYGON_STACK_POINTS, DC_POLYGON_STACK_POINTS + 1}) {
        SCOPED_TRACE(n);
        // The log grows over both rounds, so it is emptied before the second count.
        triangles_.clear();
        const dc_points outline = star(n);
        default_draw_dc_polygon(rendition_, n, outline.data());
        ASSERT_EQ(static_cast<int>(triangles_.size()), n - 2);
        double covered = 0;
        for (const captured_call &t : triangles_) {
            ASSERT_EQ(t.points.size(), 3u);
            // The absolute value is taken per triangle; otherwise two triangles of opposite
            // direction could cancel out and hide an overlap.
            covered += std::fabs(signed_area(t.points));
            for (const tt_dc_point &q : t.points)
                EXPECT_TRUE(std::any_of(outline.begin(), outline.end(),
                                        [&](const tt_dc_point &p) { return same_point(p, q); }));
        }
        EXPECT_NEAR(covered, std::fabs(signed_area(outline)), 1e-3);
    }
}

TEST_F(DcPolygonsTest, FewerThanThreePointsDrawNothing)
{
    const dc_points two = {{1, 1, 0}, {5, 5, 0}};
    default_draw_dc_polygon(rendition_, 2, two.data());
    default_draw_dc_colorized_polygon(rendition_, 2, two.data(), 0xFF00FF00u);
    // Looks at the whole call log, so a polygon sent on through some other recorded slot would
    // fail here as well.
    EXPECT_TRUE(recorder_->calls().empty());
}

TEST_F(DcPolygonsTest, TriangleCallbacksTakeTheTrianglesBeforeTheDevice)
{
    std::vector<captured_call> called;
    g_triangle_callback_calls = &called;
    const dc_points square = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};

    bind(CALLBACK_DRAW_DC_TRIANGLE, reinterpret_cast<void (*)()>(&triangle_callback));
    default_draw_dc_polygon(rendition_, 4, square.data());
    EXPECT_EQ(called.size(), 2u);  // each triangle once, through the fan-out
    EXPECT_TRUE(triangles_.empty());

    // The triangle routine stays bound from above. If both routines ran for the two triangles the
    // count would be 4, so 2 shows that one replaces the other.
    called.clear();
    bind(CALLBACK_DRAW_DC_POLYTRIANGLE, reinterpret_cast<void (*)()>(&polytriangle_callback));
    default_draw_dc_polygon(rendition_, 4, square.data());
    ASSERT_EQ(called.size(), 2u);  // the polytriangle routine wins over the triangle routine
    // Each call carries one triangle of three points, not both triangles in a batch of six.
    EXPECT_EQ(called[0].points.size(), 3u);
    EXPECT_TRUE(triangles_.empty());
    g_triangle_callback_calls = nullptr;
}

TEST_F(DcPolygonsTest, TheColorizedFormHandsOnItsOneColour)
{
    std::vector<uint32_t> colours;
    std::vector<int32_t> singles;
    using colorized = void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *, int32_t);
    recorder_->intercept(&tt_driver_actions::draw_dc_colorized_polytriangle,
                         std::function<colorized>(
                             [&](tt_net_rendition *, int32_t count, const tt_dc_point *, const uint32_t *c, int32_t s) {
                                 // The four-point square becomes two calls of three points, each
                                 // handing on the same colour, hence two entries in both vectors.
                                 EXPECT_EQ(count, 3);
                                 colours.push_back(*c);
                                 singles.push_back(s);
                             }));
    const dc_points square = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    default_draw_dc_colorized_polygon(rendition_, 4, square.data(), 0x11223344u);
    EXPECT_EQ(colours, (std::vector<uint32_t>{0x11223344u, 0x11223344u}));
    EXPECT_EQ(singles, (std::vector<int32_t>{-1, -1}));
    EXPECT_TRUE(triangles_.empty());
}

TEST_F(DcPolygonsTest, AFaceFillsNMinusOnePointsAndOutlinesNInTheEdgeColourAndWeight)
{
    rendition_ = modify_edge_rendition(rendition_);
    rendition_->edge->color = 0x0000FF00u;
    rendition_->edge->pixel_weight = 3;
    rendition_ = modify_line_rendition(rendition_);
    rendition_->line->color = 0x000000FFu;
    rendition_->line->pixel_weight = 1;
    // The two parts must be separate records, or setting the line colour would have overwritten
    // the edge colour.
    ASSERT_NE(rendition_->line, rendition_->edge);

    // The last point repeats the first. The fill needs no closing point and gets 5 of the 6; the
    // outline gets all 6 so that its last edge is drawn.
    const dc_points closed = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 15, 0}, {0, 10, 0}, {0, 0, 0}};
    default_draw_dc_face(rendition_, 6, closed.data());
    ASSERT_EQ(polygons_.size(), 1u);
    EXPECT_EQ(polygons_[0].points.size(), 5u);
    ASSERT_EQ(polylines_.size(), 1u);
    EXPECT_EQ(polylines_[0].points.size(), 6u);
    // The fill must come first, or it would paint over the inner half of the outline.
    EXPECT_EQ(recorder_->call_names(), (std::vector<std::string>{"draw_dc_polygon", "draw_dc_polyline"}));
}

TEST_F(DcPolygonsTest, TheOutlineDrawsWithTheEdgePartAsLinePart)
{
    rendition_ = modify_edge_rendition(rendition_);
    rendition_->edge->color = 0x0000FF00u;
    rendition_->edge->pixel_weight = 3;
    uint32_t seen_color = 0;
    int32_t seen_weight = 0;
    // The line part is read while the call runs, because the rendition passed to the outline may
    // differ from the caller's and need not last beyond it.
    recorder_->intercept(&tt_driver_actions::draw_dc_polyline,
                         points_routine([&](tt_net_rendition *r, int32_t, const tt_dc_point *) {
                             seen_color = r->line->color;
                             seen_weight = r->line->pixel_weight;
                         }));
    const dc_points closed = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 0, 0}};
    const uint32_t line_color_before = rendition_->line->color;
    default_draw_dc_face(rendition_, 4, closed.data());
    EXPECT_EQ(seen_color, 0x0000FF00u);
    EXPECT_EQ(seen_weight, 3);
    EXPECT_EQ(rendition_->line->color, line_color_before);  // the caller's rendition is left as it was
}

TEST_F(DcPolygonsTest, FaceAndPolylineCallbacksReplaceTheSlots)
{
    std::vector<captured_call> called;
    g_triangle_callback_calls = &called;
    bind(CALLBACK_DRAW_DC_FACE, reinterpret_cast<void (*)()>(&polytriangle_callback));
    bind(CALLBACK_DRAW_DC_POLYLINE, reinterpret_cast<void (*)()>(&polytriangle_callback));
    const dc_points closed = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 0, 0}};
    // Four points reach the face routine as three and the polyline routine as four, the same split
    // as for the driver slots.
    default_draw_dc_face(rendition_, 4, closed.data());
    ASSERT_EQ(called.size(), 2u);
    EXPECT_EQ(called[0].points.size(), 3u);  // the fill
    EXPECT_EQ(called[1].points.size(), 4u);  // the outline
    EXPECT_TRUE(polygons_.empty());
    EXPECT_TRUE(polylines_.empty());
    g_triangle_callback_calls = nullptr;
}

} // namespace
