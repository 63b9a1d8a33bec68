// The selection table's hand-off actions: what each leaves in the
// selection primitive record of the window, the cutting planes that send
// the pieces back through the table, and the record's own copies.

#include "draw/selection_handoff.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "database/geometry_insert.h"
#include "update/cutting_planes.h"
#include "draw_context_fixture.h"
#include "geometry/cutting_sections.h"
#include "database/geometry_words.h"
#include "update/quick_moves.h"

namespace {

using triple = std::array<float, 3>;

/* Point k of a call: distinct in every coordinate. */
tt_dc_point point(int32_t k) { return {10.0f * k + 1, 20.0f * k + 2, 0.01f * k}; }
triple as_triple(const tt_dc_point &p) { return {p.x, p.y, p.z}; }
// A null vertex pointer reads back as (-1, -1, -1). No point used in these tests has that value,
// so a vertex that was not recorded fails its comparison instead of crashing the test.
triple vertex_of(const tt_selection_primitive &record, int k)
{
    const float *v = record.vertex[k];
    return v ? triple{v[0], v[1], v[2]} : triple{-1, -1, -1};
}

// Kept at namespace scope because note_polyline sits in an action slot as a plain function and has
// no access to the fixture. SetUp empties it for each test.
std::vector<tt_dc_point> polyline_pieces;
void note_polyline(tt_net_rendition *, int32_t n, const tt_dc_point *p)
{
    // A negative count marks separate pairs instead of a strip, so its absolute value is the
    // number of points to copy.
    const int32_t count = n > 0 ? n : -n;
    polyline_pieces.insert(polyline_pieces.end(), p, p + count);
}

class SelectionHandoffTest : public DrawContextTest {
protected:
    // Prepares the values the tests compare against, then puts a table holding the hand-off
    // actions on top of the display's actions. The modify calls return the rendition to go on
    // with, so context_ is reassigned before its parts are written.
    void SetUp() override
    {
        DrawContextTest::SetUp();
        context_ = modify_transform_rendition(context_);
        int32_t *r = context_->transform->pixel_rectangle;
        r[0] = 0, r[1] = 99, r[2] = 0, r[3] = 99;
        // This depth reappears as the z of the window rectangle's corners.
        context_->transform->maximum_depth = 4.0f;
        context_ = modify_face_rendition(context_);
        context_->face->front_color = FRONT;
        take(modify_extent_rendition(context_));
        record_ = get_window_deferrals(context_, segment("/scene"));
        ASSERT_NE(record_, nullptr);
        // The actions receive just a rendition, so looking the record up through context_ must
        // find the same record that the tests read through record_.
        ASSERT_EQ(enclosing_window_deferrals(context_), record_);
        table_ = push_derived_actions(display_, "visual selection");
        ASSERT_NE(table_, nullptr);
        install_selection_handoff(table_);
        polyline_pieces.clear();
    }
    // Undoes SetUp in reverse. The table and the record go first because their release still needs
    // the display and the rendition, which belong to the base fixture.
    void TearDown() override
    {
        pop_derived_actions(display_);
        free_window_deferrals(record_, context_);
        DrawContextTest::TearDown();
    }

    void depth_buffer(bool on)
    {
        // Take the part for modification before writing it. The tests then expect a flag of 1 and
        // higher shading and vertex kinds, for example 0, 0, 4 turning into 1, 1, 5 for a plain
        // line.
        context_ = modify_transform_rendition(context_);
        context_->transform->depth_adjustment = on ? -1 : 0;
    }
    const tt_selection_primitive &record() const { return record_->selection_primitive; }
    void kinds_are(int32_t shading, int32_t depth, int32_t vertex) const
    {
        EXPECT_EQ(record().shading_kind, shading);
        EXPECT_EQ(record().depth_flag, depth);
        EXPECT_EQ(record().vertex_kind, vertex);
    }

    static constexpr uint32_t FRONT = 0x11223344u;
    tt_window_deferrals *record_ = nullptr;
    tt_driver_actions *table_ = nullptr;
};

TEST_F(SelectionHandoffTest, ALineCallLeavesItsLastSegment)
{
    struct line_case {
        int32_t count;
        int32_t first;  // the point the recorded segment starts at; -1: none
    };
    // In a strip of n points the last segment starts at n - 2, so 5 gives 3. For separate pairs
    // the count is first rounded down to an even number: -7 leaves 6 points, whose last pair
    // starts at 4. Fewer than two points make no segment.
    const line_case cases[] = {
        {5, 3},   // a strip of five points: its fourth segment
        {-6, 4},  // three separate pairs: the third
        {2, 0}, {-2, 0}, {-7, 4},  // an odd point left over is no segment
        {1, -1}, {0, -1}, {-1, -1},
    };
    std::vector<tt_dc_point> points;
    for (int32_t k = 0; k < 8; ++k)
        points.push_back(point(k));
    for (bool depth : {false, true}) {
        depth_buffer(depth);
        for (const line_case &c : cases) {
            SCOPED_TRACE(testing::Message() << "count " << c.count << " depth " << depth);
            record_->selection_primitive = tt_selection_primitive{};
            // Plants a stale third vertex, as an earlier triangle would leave behind. The line
            // call has to clear it, or the record would look like a triangle; the nullptr check
            // below relies on this.
            record_->selection_primitive.vertex[2] = &record_->selection_primitive.vertex_copies[3][0];
            display_->actions->draw_dc_polyline(context_, c.count, points.data());
            EXPECT_EQ(record().color, FRONT);
            EXPECT_EQ(record().vertex[2], nullptr);
            // Colour and kinds are expected even for counts that yield no segment, which is why
            // they are checked before the early continue.
            kinds_are(depth ? 1 : 0, depth ? 1 : 0, depth ? 5 : 4);
            if (c.first < 0) {
                EXPECT_EQ(record().vertex[0], nullptr);
                EXPECT_EQ(record().vertex[1], nullptr);
                continue;
            }
            EXPECT_EQ(vertex_of(record(), 0), as_triple(points[c.first]));
            EXPECT_EQ(vertex_of(record(), 1), as_triple(points[c.first + 1]));
        }
    }
}

TEST_F(SelectionHandoffTest, TriangleCallsLeaveTheirLastTriangle)
{
    std::vector<tt_dc_point> points;
    for (int32_t k = 0; k < 9; ++k)
        points.push_back(point(k));
    // One distinct value for each point. The colorized form reads the array by triangle and the
    // gouraud form by vertex, so a mix-up of the two indexings shows in the recorded colour.
    const uint32_t colors[9] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    struct triangle_case {
        int32_t count;
        int32_t first;        // the recorded triangle's first point
        uint32_t colorized;   // the colour of the last triangle, one colour per triangle
    };
    // A strip of n points ends with the triangle starting at n - 3, so 5 gives 2. Separate
    // triangles start at multiples of three: -9 gives 6, the third triangle, whose own colour is
    // entry 2.
    const triangle_case cases[] = {
        {5, 2, 0xA2},   // a strip of five points: triangle (2, 3, 4), the third
        {-6, 3, 0xA1},  // two separate triangles: the second
        {3, 0, 0xA0},
        {-9, 6, 0xA2},
    };
    for (const triangle_case &c : cases) {
        SCOPED_TRACE(c.count);
        const std::array<triple, 3> expected = {as_triple(points[c.first]), as_triple(points[c.first + 1]),
                                                as_triple(points[c.first + 2])};
        auto recorded = [&] {
            return std::array<triple, 3>{vertex_of(record(), 0), vertex_of(record(), 1), vertex_of(record(), 2)};
        };

        record_->selection_primitive = tt_selection_primitive{};
        display_->actions->draw_dc_polytriangle(context_, c.count, points.data());
        EXPECT_EQ(recorded(), expected);
        EXPECT_EQ(record().color, FRONT);
        kinds_are(0, 0, 4);

        record_->selection_primitive = tt_selection_primitive{};
        display_->actions->draw_dc_colorized_polytriangle(context_, c.count, points.data(), colors, 0);
        EXPECT_EQ(recorded(), expected);
        EXPECT_EQ(record().color, c.colorized);
        // With a last argument of 1 the first colour is expected whatever the count; with 0 it is
        // the last triangle's. The record is not reset in between, so the second call must
        // overwrite the colour.
        display_->actions->draw_dc_colorized_polytriangle(context_, c.count, points.data(), colors, 1);
        EXPECT_EQ(record().color, 0xA0u);

        record_->selection_primitive = tt_selection_primitive{};
        display_->actions->draw_dc_gouraud_polytriangle(context_, c.count, points.data(), colors);
        EXPECT_EQ(recorded(), expected);
        kinds_are(2, 0, 4);
        for (int k = 0; k < 3; ++k) {
            ASSERT_NE(record().vertex_color[k], nullptr);
            uint32_t color = 0;
            // The colour is copied out as bytes, so the comparison does not depend on the type or
            // alignment of the pointer in the record.
            std::memcpy(&color, record().vertex_color[k], sizeof color);
            EXPECT_EQ(color, colors[c.first + k]) << k;
        }

        // The phong and textured forms record the plain triangle.
        record_->selection_primitive = tt_selection_primitive{};
        display_->actions->draw_dc_phong_polytriangle(context_, c.count, points.data(), nullptr, nullptr);
        EXPECT_EQ(recorded(), expected);
        EXPECT_EQ(record().color, FRONT);
        record_->selection_primitive = tt_selection_primitive{};
        display_->actions->draw_dc_textured_polytriangle(context_, c.count, points.data(), nullptr, nullptr,
                                                         nullptr, 0, 0);
        EXPECT_EQ(recorded(), expected);
    }
    // The depth buffer raises the gouraud shading kind from 2 to 3. The plain triangle after it
    // works on the same record and must bring the kind down to 1, not keep the gouraud value.
    depth_buffer(true);
    display_->actions->draw_dc_gouraud_polytriangle(context_, 3, points.data(), colors);
    kinds_are(3, 1, 5);
    display_->actions->draw_dc_polytriangle(context_, 3, points.data());
    kinds_are(1, 1, 5);
}

TEST_F(SelectionHandoffTest, AWindowRectangleIsFourCornersAtTheFarDepth)
{
    depth_buffer(true);
    select_window_rectangle(context_, 5, 40, 7, 30);
    // The arguments are low x, high x, low y, high y. The corners run round the rectangle from (5,
    // 7) by way of (5, 30) and (40, 30) to (40, 7), with z taken from maximum_depth.
    const std::array<triple, 4> expected = {triple{5, 7, 4}, triple{5, 30, 4}, triple{40, 30, 4}, triple{40, 7, 4}};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(vertex_of(record(), k), expected[static_cast<size_t>(k)]) << k;
    EXPECT_EQ(record().color, FRONT);
    // The shading kind stays 0 although the depth buffer is on, unlike for lines and triangles,
    // where it becomes 1.
    EXPECT_EQ(record().shading_kind, 0);
}

TEST_F(SelectionHandoffTest, UnderCuttingPlanesThePiecesComeBackThroughTheTable)
{
    // One plane: the half x > 50 is cut away.
    TC_Open_Segment("/scene/cut");
    TC_Close_Segment();
    tt_segment *s = segment("/scene/cut");
    // The plane's value at a point is x - 50, so the positive side is the part cut away.
    const float plane[4] = {1, 0, 0, -50};
    tt_cutting_section *section = new_cutting_section(1, plane);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(link_new_geometry(&s->header, &section->geometry.header, 0, MARK_OWNER_FACES), nullptr);
    add_cutting_plane_count(s, 1);
    // Linking the section and raising the count change the segment; this call brings the planes
    // into the rendition. The flag set below then marks them as present for the actions.
    take(reset_net_cutting_planes(context_, segment("/scene")));
    context_ = modify_transform_rendition(context_);
    context_->transform->flags |= TRANSFORM_CUTTING_PLANES;
    ASSERT_EQ(enclosing_window_deferrals(context_), record_);

    const tt_dc_point line[2] = {{10, 10, 0}, {90, 10, 0}};
    // The hand-off itself writes nothing: the piece goes to the table's
    // polyline slot.
    table_->draw_dc_polyline = &note_polyline;
    select_dc_polyline(context_, 2, line);
    EXPECT_EQ(record().vertex[0], nullptr);
    // One piece of two points: the line from x = 10 to 90 is cut where it meets the plane at 50.
    ASSERT_EQ(polyline_pieces.size(), 2u);
    EXPECT_FLOAT_EQ(polyline_pieces[0].x, 10.0f);
    EXPECT_FLOAT_EQ(polyline_pieces[1].x, 50.0f);

    // With the hand-off in the slot, the piece is what the record holds.
    install_selection_handoff(table_);
    select_dc_polyline(context_, 2, line);
    ASSERT_NE(record().vertex[1], nullptr);
    EXPECT_EQ(vertex_of(record(), 0), (triple{10, 10, 0}));
    EXPECT_FLOAT_EQ(record().vertex[1][0], 50.0f);

    const tt_dc_point triangle[3] = {{10, 10, 0}, {90, 10, 0}, {10, 60, 0}};
    // Drops the vertices left by the line, so the loop below sees just what the triangle call
    // recorded.
    record_->selection_primitive = tt_selection_primitive{};
    select_dc_polytriangle(context_, 3, triangle);
    // Whatever came back, no vertex beyond the plane was recorded.
    for (int k = 0; k < 3; ++k) {
        // Cutting leaves a quadrilateral with new corners at (50, 10) and (50, 35). How it is
        // split into triangles is left open, so null vertices are skipped and the bound has a
        // small tolerance for the computed crossings.
        if (record().vertex[k]) {
            EXPECT_LE(record().vertex[k][0], 50.0f + 1e-3f) << k;
        }
    }
}

TEST_F(SelectionHandoffTest, TheRecordedVerticesOutliveTheArraysTheyCameFrom)
{
    const uint32_t colors[3] = {0xC0, 0xC1, 0xC2};
    {
        // A heap array that is freed at the end of the block, so a record pointing into it instead
        // of at its own copies would be left dangling.
        auto points = std::make_unique<tt_dc_point[]>(5);
        for (int32_t k = 0; k < 5; ++k)
            points[k] = point(k);
        display_->actions->draw_dc_polyline(context_, 5, points.get());
    }  // the caller's array is gone
    EXPECT_EQ(vertex_of(record(), 0), as_triple(point(3)));
    EXPECT_EQ(vertex_of(record(), 1), as_triple(point(4)));
    {
        auto points = std::make_unique<tt_dc_point[]>(3);
        auto own_colors = std::make_unique<uint32_t[]>(3);
        for (int32_t k = 0; k < 3; ++k) {
            // Points 5 to 7 share no value with the line recorded before, so leftovers of that
            // call cannot pass for the triangle.
            points[k] = point(k + 5);
            own_colors[k] = colors[k];
        }
        display_->actions->draw_dc_gouraud_polytriangle(context_, 3, points.get(), own_colors.get());
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(vertex_of(record(), k), as_triple(point(k + 5))) << k;
        uint32_t color = 0;
        std::memcpy(&color, record().vertex_color[k], sizeof color);
        EXPECT_EQ(color, colors[k]) << k;
    }
    // The rectangle's corners are made on the action's own stack.
    select_window_rectangle(context_, 1, 2, 3, 4);
    display_->actions->draw_dc_polyline(context_, 1, nullptr);  // runs over the same stack
    // Corner 3 is (high x, low y, far depth) = (2, 3, 4). The line call with one point clears
    // vertex[2], but leaves this corner, and its null array must not be read.
    EXPECT_EQ(vertex_of(record(), 3), (triple{2, 3, 4}));
}

} // namespace
