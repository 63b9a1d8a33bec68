// Fan-out of device-coordinate polytriangles, polylines and polymarkers to
// bound single-primitive routines: how many calls, and which points and
// colours each receives.
#include <vector>

#include "update/fan_out.h"
#include "draw_context_fixture.h"

namespace {

// Point i of the fixture has x = i and colour word i, so the x and colour index logged in g_calls
// show which vertex and colour a primitive started from. A test binds a logging routine to a
// callback point, runs a fan-out with a signed count and compares the log with the expected
// starts. Colour indices are pointer differences against base pointers that SetUp stores, so the
// colours passed must come from the fixture's own arrays. The log grows across fan-outs and has to
// be cleared between two of them.
struct Call {
    float first_x;
    int64_t color;  // index of the first colour handed over, -1 for none
};
std::vector<Call> g_calls;
const uint32_t *g_colors = nullptr;
const float *g_float_colors = nullptr;

// The subtraction counts colours, not bytes, and is only meaningful for a pointer into the array
// g_colors points to; null is kept apart as -1 because 0 is a real index.
int64_t color_index(const uint32_t *color) { return color ? color - g_colors : -1; }

void triangle(tt_net_rendition *, const tt_dc_point *points) { g_calls.push_back({points[0].x, -1}); }
void colored(tt_net_rendition *, const tt_dc_point *points, const uint32_t *color)
{
    g_calls.push_back({points[0].x, color_index(color)});
}
void reshaded(tt_net_rendition *, const tt_dc_point *points, const float *colors, const float *, const float *,
              int32_t, intptr_t)
{
    // The difference counts floats, so the colour of vertex 1 is logged as 4, not 1.
    g_calls.push_back({points[0].x, colors ? colors - g_float_colors : -1});
}

class FanOutTest : public DrawContextTest {
protected:
    void SetUp() override
    {
        DrawContextTest::SetUp();
        g_calls.clear();
        for (int i = 0; i < 12; ++i) {
            points_[i] = tt_dc_point{static_cast<float>(i), 0, 0};
            colors_[i] = static_cast<uint32_t>(i);
        }
        g_colors = colors_;
        g_float_colors = float_colors_;
    }
    template <typename Routine>
    void bind(int32_t point, Routine routine)
    {
        take(modify_callback_rendition(context_));
        // The cast erases the routine's signature, so the compiler cannot check it against the
        // callback point; a mismatched routine would be called through the wrong type.
        context_->callbacks->routines[point] = reinterpret_cast<void (*)()>(routine);
    }
    static std::vector<float> firsts()
    {
        std::vector<float> out;
        for (const Call &c : g_calls)
            out.push_back(c.first_x);
        return out;
    }
    static std::vector<int64_t> colors()
    {
        std::vector<int64_t> out;
        for (const Call &c : g_calls)
            out.push_back(c.color);
        return out;
    }

    tt_dc_point points_[12];
    uint32_t colors_[12];
    float float_colors_[48] = {};
};

TEST_F(FanOutTest, PolytrianglesGiveStripOrSeparateTriangles)
{
    bind(CALLBACK_DRAW_DC_TRIANGLE, triangle);
    struct Case {
        int32_t count;
        // A positive count n is a strip of n - 2 triangles: 5 points start at 0, 1 and 2. A
        // negative count means separate triangles of three points, with an incomplete one dropped:
        // -7 gives starts 0 and 3 and leaves the seventh point unused.
        std::vector<float> firsts;
    } cases[] = {{5, {0, 1, 2}}, {-7, {0, 3}}, {3, {0}}, {2, {}}, {1, {}}, {0, {}}, {-2, {}}, {-6, {0, 3}}};
    for (const Case &c : cases) {
        g_calls.clear();
        fan_out_3d_polytriangle(context_, c.count, points_);
        EXPECT_EQ(firsts(), c.firsts) << c.count;
    }
}

TEST_F(FanOutTest, PolylinesGiveConnectedOrSeparateSegments)
{
    // The triangle logger serves for lines too, since it takes the same arguments and reads just
    // the first point.
    bind(CALLBACK_DRAW_DC_LINE, triangle);
    struct Case {
        int32_t count;
        // Positive n gives n - 1 connected segments. Negative n pairs the points off, so -5 gives
        // starts 0 and 2 and drops the fifth point.
        std::vector<float> firsts;
    } cases[] = {{1, {}}, {-5, {0, 2}}, {3, {0, 1}}, {0, {}}, {-4, {0, 2}}};
    for (const Case &c : cases) {
        g_calls.clear();
        fan_out_3d_polyline(context_, c.count, points_);
        EXPECT_EQ(firsts(), c.firsts) << c.count;
    }
}

TEST_F(FanOutTest, ColoursAdvanceByPrimitiveOrVertex)
{
    bind(CALLBACK_DRAW_DC_COLORIZED_TRIANGLE, colored);
    fan_out_3d_colorized_polytriangle(context_, 5, points_, colors_, 0);
    EXPECT_EQ(colors(), (std::vector<int64_t>{0, 1, 2}));
    g_calls.clear();
    fan_out_3d_colorized_polytriangle(context_, -6, points_, colors_, 0);
    EXPECT_EQ(colors(), (std::vector<int64_t>{0, 1}));  // one colour a triangle
    g_calls.clear();
    // With the last argument 1 the colour pointer stays on the first entry for the whole strip,
    // where 0 moved it on by one for each triangle.
    fan_out_3d_colorized_polytriangle(context_, 5, points_, colors_, 1);
    EXPECT_EQ(colors(), (std::vector<int64_t>{0, 0, 0}));

    bind(CALLBACK_DRAW_DC_GOURAUD_TRIANGLE, colored);
    g_calls.clear();
    fan_out_dc_gouraud_polytriangle(context_, -6, points_, colors_);
    // The colour pointer moves with the first vertex here: the second separate triangle begins at
    // vertex 3 and so at colour 3, not 1.
    EXPECT_EQ(colors(), (std::vector<int64_t>{0, 3}));  // a colour a vertex

    bind(CALLBACK_DRAW_DC_GOURAUD_LINE, colored);
    g_calls.clear();
    fan_out_dc_polyline(context_, -4, points_, colors_);
    EXPECT_EQ(colors(), (std::vector<int64_t>{0, 2}));

    bind(CALLBACK_DRAW_DC_COLORIZED_MARKER, colored);
    g_calls.clear();
    fan_out_dc_colorized_polymarker(context_, 3, points_, colors_, 0);
    EXPECT_EQ(colors(), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(firsts(), (std::vector<float>{0, 1, 2}));
}

TEST_F(FanOutTest, ReshadedDataAdvancesByVertex)
{
    bind(CALLBACK_DRAW_DC_RESHADED_TRIANGLE, reshaded);
    fan_out_dc_reshaded_polytriangle(context_, 4, points_, float_colors_, nullptr, nullptr, 0, 0);
    EXPECT_EQ(colors(), (std::vector<int64_t>{0, 4}));  // four floats a vertex
    bind(CALLBACK_DRAW_DC_RESHADED_LINE, reshaded);
    g_calls.clear();
    // Null arrays have to stay null for the second segment as well; advancing them by a vertex
    // offset would hand the routine a bogus non-null pointer, which would not log as -1.
    fan_out_dc_reshaded_polyline(context_, -4, points_, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(colors(), (std::vector<int64_t>{-1, -1}));
    EXPECT_EQ(firsts(), (std::vector<float>{0, 2}));
}

TEST_F(FanOutTest, NothingIsCalledWithoutABoundRoutine)
{
    fan_out_3d_polytriangle(context_, 5, points_);
    fan_out_3d_markers(context_, 3, points_);
    // The two fan-outs above ran with no routine bound, so they must return quietly instead of
    // calling through an empty table entry.
    EXPECT_TRUE(g_calls.empty());
    bind(CALLBACK_DRAW_DC_MARKER, triangle);
    fan_out_3d_markers(context_, 3, points_);
    EXPECT_EQ(firsts(), (std::vector<float>{0, 1, 2}));
}

} // namespace
