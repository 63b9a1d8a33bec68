// The standard 3D polygon on the recording driver: the direct road and the
// fill, outline and face modes, the screen-door stipple, back faces, the
// guard band (a run closed along one side, a window enclosed without an
// edge in the band, an outline wholly outside), and the cut at the near
// limit under a perspective matrix.
#include "polygon_drawing_fixture.h"

#include <algorithm>
#include <cmath>

#include "draw/dc_polygons.h"
#include "draw/polygon_3d.h"

namespace {

// Polygons are sent through default_draw_3d_polygon and judged by the calls that come out at the
// device-coordinate slots. Each test first changes parts of rendition_, storing back what a
// modify_ call returns, then hands a flat list of x, y, z floats to the drawing helper. The
// captured renditions and points show which slot was chosen, what clipping did to the points and
// which attributes were in force. Tests that need attributes as they stand during a call intercept
// the slot themselves. The last test calls the guard-band functions directly.
constexpr float NUDGE = 0.001f;

class Polygon3dTest : public PolygonDrawingTest {
protected:
    void draw(std::vector<float> points)
    {
        // The record only points into the vector, so the by-value parameter has to stay alive
        // until the action returns. The action gets no copy made by the fixture.
        tt_polygon polygon = polygon_of(points);
        default_draw_3d_polygon(rendition_, &polygon);
    }
    // Writes into the face part in place, so the mode holds for every later draw of the test until
    // it is set again.
    void set_mode(int32_t mode) { rendition_->face->drawing_mode = mode; }
};

// Points that pass the clip test gain 0.001 in x and y, while z arrives as given. The tolerance of
// 1e-5 is tight enough that a point left at 10 instead of 10.001 would fail.
TEST_F(Polygon3dTest, FillOnlyInsideTheWindowIsOnePolygonOfTheNudgedPoints)
{
    draw({10, 10, 0.25f, 60, 10, 0.5f, 30, 50, 0.75f});
    ASSERT_EQ(polygons_.size(), 1u);
    const dc_points &p = polygons_[0].points;
    ASSERT_EQ(p.size(), 3u);
    expect_point(p[0], 10 + NUDGE, 10 + NUDGE, 1e-5f);
    expect_point(p[2], 30 + NUDGE, 50 + NUDGE, 1e-5f);
    EXPECT_FLOAT_EQ(p[1].z, 0.5f);
    EXPECT_TRUE(polylines_.empty());
    EXPECT_TRUE(faces_.empty());
}

TEST_F(Polygon3dTest, WithoutTheClipTestPointsGoOutUnnudged)
{
    // With the clip test off the points skip the nudge, so the comparison below uses a tolerance
    // of zero.
    rendition_->transform->heuristics &= ~HEURISTIC_CLIPPING;
    draw({10, 10, 0, 60, 10, 0, 30, 50, 0});
    ASSERT_EQ(polygons_.size(), 1u);
    expect_point(polygons_[0].points[0], 10, 10, 0.0f);
}

TEST_F(Polygon3dTest, TheModesChooseFillOutlineOrFace)
{
    struct Case {
        int32_t mode;
        size_t polygons, polylines, faces;
        // The square has 4 corners. A fill passes those 4, while the outline and the face repeat
        // the first corner at the end and pass 5.
        size_t points;  // of the one call made
    } cases[] = {
        {FACE_DRAW_FACES, 1, 0, 0, 4},
        {FACE_DRAW_NONE, 0, 1, 0, 5},            // the closed outline
        {FACE_DRAW_FACES_AND_EDGES, 0, 0, 1, 5}, // the face, closed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // The captures pile up across draws, so they are emptied to make the counts those of this
        // mode alone.
        polygons_.clear();
        polylines_.clear();
        faces_.clear();
        set_mode(c.mode);
        draw({10, 10, 0, 60, 10, 0, 60, 60, 0, 10, 60, 0});
        EXPECT_EQ(polygons_.size(), c.polygons);
        EXPECT_EQ(polylines_.size(), c.polylines);
        EXPECT_EQ(faces_.size(), c.faces);
        for (auto *calls : {&polygons_, &polylines_, &faces_}) {
            // The slots that were not called hold no entry to index; the expected point count
            // applies to the one that was.
            if (!calls->empty()) {
                EXPECT_EQ((*calls)[0].points.size(), c.points);
            }
        }
    }
}

// The outline reaches the polyline slot with a rendition whose line part is its edge part, so the
// edge colour and weight are read through the line attributes. The caller's rendition must not
// show that exchange afterwards, which the last check compares.
TEST_F(Polygon3dTest, OutlineOnlyDrawsTheClosedOutlineWithTheEdgePartNeverFilled)
{
    rendition_ = modify_edge_rendition(rendition_);
    rendition_->edge->color = 0x00ABCDEFu;
    rendition_->edge->pixel_weight = 2;
    std::vector<uint32_t> colours;
    recorder_->intercept(&tt_driver_actions::draw_dc_polyline,
                         points_routine([&](tt_net_rendition *r, int32_t count, const tt_dc_point *) {
                             // Three corners and the repeated first one.
                             EXPECT_EQ(count, 4);
                             EXPECT_EQ(r->line, r->edge);
                             EXPECT_EQ(r->line->pixel_weight, 2);
                             colours.push_back(r->line->color);
                         }));
    set_mode(FACE_DRAW_NONE);
    draw({10, 10, 0, 60, 10, 0, 30, 50, 0});
    EXPECT_EQ(colours, (std::vector<uint32_t>{0x00ABCDEFu}));
    EXPECT_TRUE(polygons_.empty());
    EXPECT_TRUE(triangles_.empty());
    EXPECT_NE(rendition_->line, rendition_->edge);  // the caller's rendition keeps its line part
}

// The callback table holds plain function pointers, which cannot carry captured state, so the
// count is kept in a global and has to be reset before each use.
int g_edge_routine_points = 0;
void edge_routine(tt_net_rendition *, int32_t count, const tt_dc_point *) { g_edge_routine_points += count; }

TEST_F(Polygon3dTest, TheEdgeRoutineDrawsTheOutlines)
{
    rendition_ = modify_callback_rendition(rendition_);
    // The table stores every routine under one generic function type; the pointer has to be cast
    // back to its real signature before it is called.
    rendition_->callbacks->routines[3] = reinterpret_cast<void (*)()>(&edge_routine);  // "draw dc edge"
    g_edge_routine_points = 0;
    set_mode(FACE_DRAW_NONE);
    draw({10, 10, 0, 60, 10, 0, 30, 50, 0});
    EXPECT_EQ(g_edge_routine_points, 4);
    EXPECT_TRUE(polylines_.empty());
    EXPECT_EQ(rendition_->callbacks->routines[60], nullptr);  // the caller's part is unchanged
}

// With five corners the face slot receives 6 points, the first one repeated. The standard face
// action then fills with 5, dropping the repeat, and outlines with all 6.
TEST_F(Polygon3dTest, AFaceThroughTheStandardFaceFillsNMinusOneAndOutlinesNInTheEdgeAttributes)
{
    // The face call is still recorded, but it also goes on to the standard action, whose own
    // polygon and polyline calls are then captured in turn.
    pass_to_standard(&tt_driver_actions::draw_dc_face, faces_, default_draw_dc_face);
    rendition_ = modify_edge_rendition(rendition_);
    rendition_->edge->color = 0x00FF0000u;
    rendition_->edge->weight = 4.0f;
    rendition_->edge->weight_units = 4;  // pixels
    // Starts at a value that cannot be mistaken for a result: the outline arrives with a pixel
    // weight of 4, so it was worked out from weight and weight_units on the way.
    rendition_->edge->pixel_weight = -1;
    uint32_t outline_color = 0;
    int32_t outline_weight = 0;
    recorder_->intercept(&tt_driver_actions::draw_dc_polyline,
                         points_routine([&](tt_net_rendition *r, int32_t count, const tt_dc_point *p) {
                             // This routine stands in for the fixture's polyline capture, so it
                             // has to store the call itself. Colour and weight are read here,
                             // while the call is running, and not later through the stored
                             // rendition pointer.
                             polylines_.push_back({r, dc_points(p, p + count)});
                             outline_color = r->line->color;
                             outline_weight = r->line->pixel_weight;
                         }));
    set_mode(FACE_DRAW_FACES_AND_EDGES);
    draw({10, 10, 0, 60, 10, 0, 60, 60, 0, 10, 60, 0, 5, 30, 0});
    ASSERT_EQ(faces_.size(), 1u);
    EXPECT_EQ(faces_[0].points.size(), 6u);
    ASSERT_EQ(polygons_.size(), 1u);
    EXPECT_EQ(polygons_[0].points.size(), 5u);
    ASSERT_EQ(polylines_.size(), 1u);
    EXPECT_EQ(polylines_[0].points.size(), 6u);
    EXPECT_EQ(outline_color, 0x00FF0000u);
    EXPECT_EQ(outline_weight, 4);
}

// Transparency is turned into a pattern: the polygon is drawn at opacity 1 with an 8 by 8 block in
// which nonzero cells are see-through. The changed face part belongs to the rendition used for the
// call, so the caller's face pointer, pattern and opacity are compared before and after.
TEST_F(Polygon3dTest, HalfOpacityWithScreenDoorGivesAStippleOf32TransparentCells)
{
    rendition_ = modify_effects_rendition(rendition_);
    rendition_->effects->transparency_style = 2;
    rendition_->face->front->material.opacity = 0.5f;
    const tt_face_rendition *own_face = rendition_->face;
    const int32_t own_pattern = own_face->pattern;

    // An ASSERT inside the routine below leaves only that routine, so these starting values make
    // the later checks fail if the block was missing or no polygon was drawn.
    int transparent = -1, pattern = 0;
    float opacity = 0;
    std::vector<uint8_t> row0;
    recorder_->intercept(&tt_driver_actions::draw_dc_polygon,
                         points_routine([&](tt_net_rendition *r, int32_t, const tt_dc_point *) {
                             const tt_pixel_block *block = r->face->user_pattern;
                             ASSERT_NE(block, nullptr);
                             ASSERT_EQ(block->element_size, 8);
                             ASSERT_EQ(block->element_count, 8);
                             const auto *cells = static_cast<const uint8_t *>(block->data);
                             transparent = static_cast<int>(
                                 std::count_if(cells, cells + 64, [](uint8_t c) { return c != 0; }));
                             row0.assign(cells, cells + 8);
                             pattern = r->face->pattern;
                             opacity = r->face->front->material.opacity;
                             // Front and back are the same part here, so the opacity of 1 holds
                             // whichever way the polygon faces.
                             EXPECT_EQ(r->face->front, r->face->back);
                         }));
    draw({10, 10, 0, 60, 10, 0, 30, 50, 0});
    EXPECT_EQ(transparent, 32);
    // Row 0 of the dither ranks is 63 15 51 3 60 12 48 0: the cells ranked
    // 32 and above are transparent at half opacity.
    EXPECT_EQ(row0, (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(pattern, 127);
    EXPECT_FLOAT_EQ(opacity, 1.0f);
    // The caller's rendition keeps its own face part.
    EXPECT_EQ(rendition_->face, own_face);
    EXPECT_EQ(own_face->pattern, own_pattern);
    EXPECT_FLOAT_EQ(own_face->front->material.opacity, 0.5f);

    uint8_t cells[64];
    // Both calls share one array. The first leaves 32 ones in it, so the count of zero after the
    // second shows that an opaque result clears the old cells instead of leaving them.
    EXPECT_EQ(screen_door_cells(0.5f, cells), 32);
    EXPECT_EQ(screen_door_cells(1.0f, cells), 0);
    EXPECT_EQ(std::count(cells, cells + 64, 1), 0);
}

// The style is set as for the stipple, but an opaque face needs no changed attributes. The pointer
// comparison shows that the caller's rendition itself is passed on, not a copy.
TEST_F(Polygon3dTest, FullOpacityDrawsWithTheCallersRendition)
{
    rendition_ = modify_effects_rendition(rendition_);
    rendition_->effects->transparency_style = 2;
    draw({10, 10, 0, 60, 10, 0, 30, 50, 0});
    ASSERT_EQ(polygons_.size(), 1u);
    EXPECT_EQ(polygons_[0].rendition, rendition_);
}

TEST_F(Polygon3dTest, BackFacesAreCulledOrDrawnInTheBackColour)
{
    // Counter-clockwise seen from +z: the identity's viewer looks along z.
    std::vector<float> ccw = {10, 10, 0, 60, 10, 0, 30, 50, 0};
    // The same corners with the last two swapped, so only the direction of travel differs from the
    // first triangle.
    std::vector<float> cw = {10, 10, 0, 30, 50, 0, 60, 10, 0};
    rendition_->face->front_color = 0x1u;
    rendition_->face->back_color = 0x2u;
    rendition_ = modify_transform_rendition(rendition_);
    rendition_->transform->flags |= TRANSFORM_CULL_BACK_FACES;
    draw(ccw);
    draw(cw);
    ASSERT_EQ(polygons_.size(), 1u);  // one of the two faced away and was culled

    // Culling has to go off again, or the back face would never reach the slot. The handedness bit
    // is set as well for this second half.
    rendition_->transform->flags &= ~TRANSFORM_CULL_BACK_FACES;
    rendition_->transform->heuristics |= HEURISTIC_HANDEDNESS_LEFT;
    std::vector<uint32_t> colours;
    recorder_->intercept(&tt_driver_actions::draw_dc_polygon,
                         points_routine([&](tt_net_rendition *r, int32_t, const tt_dc_point *) {
                             // The back colour is looked for in front_color, because the back face
                             // is drawn with a rendition that carries it there.
                             colours.push_back(r->face->front_color);
                         }));
    draw(ccw);
    draw(cw);
    ASSERT_EQ(colours.size(), 2u);
    // Sorting leaves open which of the two triangles faces away; the check only asks that each
    // colour was used once.
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(colours, (std::vector<uint32_t>{0x1u, 0x2u}));  // the back face in the back colour
}

// The run begins where the outline enters the band, not at the polygon's first point: the edge
// from (1000, 50) to (10, 50) enters at (355, 50), and the edge from (10, 10) leaves at (355, 10).
// Both ends lie on the same side, so the closing edge runs along x = 355 and no band corner has to
// be added.
TEST_F(Polygon3dTest, ARunLeavingAndReenteringOneSideIsFilledDirectly)
{
    // The band's right side is at 99 + 256.
    draw({10, 10, 0, 1000, 10, 0, 1000, 50, 0, 10, 50, 0});
    ASSERT_EQ(polygons_.size(), 1u);
    const dc_points &p = polygons_[0].points;
    ASSERT_EQ(p.size(), 4u);
    expect_point(p[0], 355, 50);
    expect_point(p[1], 10, 50);
    expect_point(p[2], 10, 10);
    expect_point(p[3], 355, 10);
    for (const tt_dc_point &q : p)
        EXPECT_LE(q.x, 355.0f);
}

TEST_F(Polygon3dTest, OutlinesOfClippedRunsGoFromEntryToExit)
{
    set_mode(FACE_DRAW_NONE);
    draw({10, 10, 0, 1000, 10, 0, 1000, 50, 0, 10, 50, 0});
    EXPECT_TRUE(polygons_.empty());
    // The outline may arrive in several polylines. They are strung into one path, dropping a point
    // equal to the one before it, so the check does not depend on how the calls are split. A path
    // closed along the band would return to (355, 50) and have five points instead of four.
    dc_points path;
    for (const captured_call &c : polylines_) {
        ASSERT_GE(c.points.size(), 2u);
        for (const tt_dc_point &q : c.points)
            if (path.empty() || path.back().x != q.x || path.back().y != q.y)
                path.push_back(q);
    }
    ASSERT_EQ(path.size(), 4u);
    expect_point(path[0], 355, 50);
    expect_point(path[1], 10, 50);
    expect_point(path[2], 10, 10);
    expect_point(path[3], 355, 10);
}

TEST_F(Polygon3dTest, ARunAroundACornerIsJoinedAlongTheBand)
{
    // A triangle reaching past the right and top sides: its run leaves
    // through one side and comes back through the other, so the band's
    // corner closes the filled outline.
    draw({10, 10, 0, 2000, 10, 0, 10, 2000, 0});
    ASSERT_FALSE(polygons_.empty());
    double area = 0;
    for (const captured_call &c : polygons_) {
        // The cross products of successive corners add up to twice the signed area. The absolute
        // value is taken per polygon, so the pieces may wind either way, but pieces that overlap
        // would be counted twice and miss the expected total.
        double twice = 0;
        for (size_t i = 0; i < c.points.size(); ++i) {
            // The index wraps to join the last corner to the first, so b visits each corner once
            // and the two bounds below cover them all.
            const tt_dc_point &a = c.points[i], &b = c.points[(i + 1) % c.points.size()];
            twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
            EXPECT_LE(b.x, 355.0f + 0.01f);
            EXPECT_LE(b.y, 355.0f + 0.01f);
        }
        area += std::fabs(twice) / 2;
    }
    // The hypotenuse x + y = 2010 passes outside the band's top-right
    // corner: what is filled is the square from (10, 10) to the corner.
    EXPECT_NEAR(area, 345.0 * 345.0, 2.0);
}

TEST_F(Polygon3dTest, AnEnclosingPolygonWithANotchIntoTheBandFillsTheBandLessTheNotch)
{
    // The band's lower-left corner lies inside: the one run (the notch)
    // is joined around all four corners.
    draw({-1000, -1000, 0, 1000, -1000, 0, 1000, 1000, 0, 60, 1000, 0, 50, 200, 0, 40, 1000, 0, -1000, 1000, 0});
    ASSERT_FALSE(polygons_.empty());
    double area = 0;
    for (const captured_call &c : polygons_) {
        double twice = 0;
        for (size_t i = 0; i < c.points.size(); ++i) {
            const tt_dc_point &a = c.points[i], &b = c.points[(i + 1) % c.points.size()];
            twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
        }
        area += std::fabs(twice) / 2;
    }
    // The band is 611 pixels square; the notch narrows from 20 pixels at
    // y = 1000 to its apex at y = 200, so 155 pixels of it lie inside.
    const double notch = 20.0 / 800.0 * 155.0 * 155.0 / 2.0;
    // The band runs from -256 to 355. At y = 355 the notch is 20 / 800 * 155 = 3.875 wide, so its
    // area is about 300 and the expected fill is 373321 - 300. The tolerance of 2 is far below
    // that, so filling the notch over would fail.
    EXPECT_NEAR(area, 611.0 * 611.0 - notch, 2.0);
}

// All edges lie at 1000 or -1000, beyond the band, so there is no run to build a fill from. The
// window's own rectangle, 0 to 99, is drawn instead of the larger band, with exact corners.
TEST_F(Polygon3dTest, APolygonEnclosingTheWindowWithNoEdgeInTheBandFillsTheWindow)
{
    draw({-1000, -1000, 0, 1000, -1000, 0, 1000, 1000, 0, -1000, 1000, 0});
    ASSERT_EQ(polygons_.size(), 1u);
    const dc_points &p = polygons_[0].points;
    ASSERT_EQ(p.size(), 4u);
    expect_point(p[0], 0, 0, 0.0f);
    expect_point(p[1], 0, 99, 0.0f);
    expect_point(p[2], 99, 99, 0.0f);
    expect_point(p[3], 99, 0, 0.0f);
}

TEST_F(Polygon3dTest, OutlinesWhollyOutsideOrAroundTheWindowInOutlineModeDrawNothing)
{
    // Still in fill mode: this strip spans the window's height but stays left of x = -900, so
    // having no edge in the band must not be taken for enclosing the window.
    draw({-1000, -1000, 0, -900, -1000, 0, -900, 1000, 0, -1000, 1000, 0});
    set_mode(FACE_DRAW_NONE);
    draw({-1000, -1000, 0, 1000, -1000, 0, 1000, 1000, 0, -1000, 1000, 0});
    EXPECT_TRUE(recorder_->calls().empty());
}

TEST_F(Polygon3dTest, TwoPointsAreHandedOnAndOneDrawsNothing)
{
    rendition_->transform->heuristics &= ~HEURISTIC_CLIPPING;
    draw({10, 10, 0});
    EXPECT_TRUE(recorder_->calls().empty());
    set_mode(FACE_DRAW_NONE);
    // Closing a two-point outline goes there and back: (10, 10), (40, 40), (10, 10).
    draw({10, 10, 0, 40, 40, 0});
    ASSERT_EQ(polylines_.size(), 1u);
    EXPECT_EQ(polylines_[0].points.size(), 3u);
}

TEST_F(Polygon3dTest, APerspectivePolygonCrossingTheNearLimitIsCutAtTheLimit)
{
    // Device x = X / W, y = Y / W with W = z; the near limit is 1.
    rendition_ = modify_transform_rendition(rendition_);
    // Fetched after the modify call, so that the writes land in the transform part that the draw
    // will use.
    tt_transform_rendition *t = rendition_->transform;
    t->projection_mode = PROJECTION_MODE_PERSPECTIVE;
    t->near_limit = 1.0f;
    t->complete->elements[11] = 1.0f;
    t->complete->elements[15] = 0.0f;
    // W falls from 4 to -4 along each side edge and reaches 1 after 3/8 of the way, where y = 8 -
    // 32 * 3/8 = -4. Dividing only after this cut keeps W away from 0, which the uncut edge passes
    // halfway.
    draw({8, 8, 4, -8, 8, 4, -8, -24, -4, 8, -24, -4});
    ASSERT_EQ(polygons_.size(), 1u);
    const dc_points &p = polygons_[0].points;
    ASSERT_EQ(p.size(), 4u);
    // The two points in front divided by their w of 4; the edges into the
    // points behind cut where w = 1 and divided by 1.
    expect_point(p[0], 2, 2);
    expect_point(p[1], -2, 2);
    expect_point(p[2], -8, -4);
    expect_point(p[3], 8, -4);
    for (const tt_dc_point &q : p) {
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
        // In this projection mode z comes out as 0, although the corners have an object z of 4 and
        // the cut points one of 1.
        EXPECT_EQ(q.z, 0.0f);
    }
}

TEST_F(Polygon3dTest, APolygonWhollyBehindTheNearLimitDrawsNothing)
{
    rendition_ = modify_transform_rendition(rendition_);
    tt_transform_rendition *t = rendition_->transform;
    t->projection_mode = PROJECTION_MODE_PERSPECTIVE_DEPTH;
    t->near_limit = 1.0f;
    t->complete->elements[11] = 1.0f;
    t->complete->elements[15] = 0.0f;
    // W equals z, so the three values are 0.5, 0.5 and 0, all under the limit of 1; the last could
    // not be divided by at all.
    draw({8, 8, 0.5f, -8, 8, 0.5f, 0, -8, 0.0f});
    EXPECT_TRUE(recorder_->calls().empty());
}

TEST_F(Polygon3dTest, PolygonsPastTheStackLimitClipLikeSmallOnes)
{
    // A circle of many points around a centre left of the window, reaching
    // past the band's left side: filled and outlined, every point drawn
    // lies in the band.
    set_mode(FACE_DRAW_FACES_AND_EDGES);
    // One size sits at the limit itself and one well past it, so both ways of holding the points
    // are compared against the same bounds.
    for (int n : {POLYGON_STACK_POINTS, 5 * POLYGON_STACK_POINTS}) {
        SCOPED_TRACE(n);
        polygons_.clear();
        polylines_.clear();
        std::vector<float> circle;
        for (int i = 0; i < n; ++i) {
            // The centre (-200, 50) and radius 300 give x from -500 to 100 and y from -250 to 350,
            // so the circle crosses the band's left side at -256 and no other.
            const double a = 2 * M_PI * i / n;
            circle.insert(circle.end(), {static_cast<float>(-200 + 300 * std::cos(a)),
                                         static_cast<float>(50 + 300 * std::sin(a)), 0.0f});
        }
        draw(circle);
        ASSERT_FALSE(polygons_.empty());
        // A clipped polygon in this mode arrives as separate fills and outlines, where an
        // unclipped one makes a single face call.
        ASSERT_FALSE(polylines_.empty());
        for (auto *calls : {&polygons_, &polylines_})
            for (const captured_call &c : *calls)
                for (const tt_dc_point &q : c.points)
                    EXPECT_GE(q.x, -256.0f - 0.01f);
    }
}

TEST_F(Polygon3dTest, GuardBandEdgeCodesAndCrossings)
{
    // The codes are 1 for low x, 2 for high y, 4 for high x and 8 for low y. They are not
    // combined: (-257, 500) is outside in both directions and gives 1, so x is decided first.
    // Points exactly on the band's limits count as inside and give 0.
    struct Case {
        tt_dc_point p;
        int32_t code;
    } cases[] = {{{-257, 500, 0}, 1}, {{400, 500, 0}, 4}, {{0, -300, 0}, 8}, {{0, 400, 0}, 2},
                 {{-256, -256, 0}, 0}, {{355, 355, 0}, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(guard_edge_code(rendition_, c.p), c.code) << c.p.x << "," << c.p.y;

    tt_dc_point out{};
    // The return value is the side crossed. The segment meets x = 355 halfway along its 710, so z
    // is interpolated to 0.5.
    EXPECT_EQ(clip_segment_to_guard_band(rendition_, &out, {0, 0, 0}, {710, 0, 1}), 4);
    expect_point(out, 355, 0);
    EXPECT_NEAR(out.z, 0.5f, 1e-5f);

    tt_dc_point in{}, leave{};
    int32_t in_side = 0, leave_side = 0;
    // Both ends are outside here, so the result is -1 when the segment passes through the band and
    // 0 when it misses. In the missing case below, the line is already at about y = -488 when it
    // reaches x = -256.
    EXPECT_EQ(clip_outside_segment_to_guard_band(rendition_, {-500, 0, 0}, {600, 0, 0}, &in, &in_side, &leave,
                                                 &leave_side),
              -1);
    EXPECT_EQ(in_side, 1);
    EXPECT_EQ(leave_side, 4);
    expect_point(in, -256, 0);
    expect_point(leave, 355, 0);
    // Past the corner: never inside.
    EXPECT_EQ(clip_outside_segment_to_guard_band(rendition_, {-500, 0, 0}, {0, -1000, 0}, &in, &in_side, &leave,
                                                 &leave_side),
              0);
}

} // namespace
