// The standard draw_3d_tristrip on the recording driver: strip and fan
// walks, batches of 64 triangles, near-plane clipping, back faces,
// parameter wrapping, and strips whose indices lie outside the set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "draw/hidden_surface_passes.h"
#include "draw/tristrip_drawing.h"
#include "update/depth_sort_capture.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "strip_drawing_fixture.h"

namespace {

/* A free-standing strip set over caller arrays (the test owns them). */
struct strip_set {
    std::vector<int32_t> lengths;
    std::vector<int32_t> indices;
    std::vector<float> points;
    std::vector<float> parameters;
    tt_tristrip set{};

    strip_set(std::vector<int32_t> l, std::vector<int32_t> i, std::vector<float> p)
        : lengths(std::move(l)), indices(std::move(i)), points(std::move(p))
    {
        set.strip_count = static_cast<int32_t>(lengths.size());
        set.vertex_entry_count = static_cast<int32_t>(indices.size());
        set.lengths = lengths.data();
        set.vertex_indices = indices.data();
        set.points = points.data();
        set.reference_count = 1;
    }
};

/* A zig-zag strip of `triangles` triangles inside the window. */
strip_set zig_zag(int32_t triangles)
{
    std::vector<float> points;
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < triangles + 2; ++i) {
        points.insert(points.end(), {static_cast<float>(i % 50) * 1.5f + 1.0f, i % 2 ? 20.0f : 10.0f, 0.5f});
        indices.push_back(i);
    }
    return strip_set({triangles + 2}, indices, points);
}

using TristripDrawingTest = StripDrawingTest;

TEST_F(TristripDrawingTest, AFanOfLengthMinus5DrawsThreeTrianglesSharingTheFirstIndex)
{
    // Five points around (50, 50): the fan's triangles are (0,1,2),
    // (0,2,3), (0,3,4).
    strip_set s({-5}, {0, 1, 2, 3, 4}, {50, 50, 0, 80, 50, 0, 70, 70, 0, 50, 80, 0, 30, 70, 0});
    default_draw_3d_tristrip(rendition_, &s.set);
    ASSERT_EQ(slots(), std::vector<std::string>{"polytriangle"});
    const strip_event &e = events_[0];
    ASSERT_EQ(e.count, -9);
    const float expected[3][3][2] = {{{50, 50}, {80, 50}, {70, 70}},
                                     {{50, 50}, {70, 70}, {50, 80}},
                                     {{50, 50}, {50, 80}, {30, 70}}};
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(e.points[3 * t + k].x, expected[t][k][0]) << t << "," << k;
            EXPECT_FLOAT_EQ(e.points[3 * t + k].y, expected[t][k][1]) << t << "," << k;
        }
    // The counts were worked out and written back; the cache is gone.
    EXPECT_EQ(s.set.vertex_count, 5);
    EXPECT_EQ(s.set.cache, nullptr);
}

TEST_F(TristripDrawingTest, AStripOfOneHundredTrianglesReachesTheDeviceIn64And36)
{
    strip_set s = zig_zag(100);
    default_draw_3d_tristrip(rendition_, &s.set);
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0].count, -3 * 64);
    EXPECT_EQ(events_[1].count, -3 * 36);
    // A strip alternates: the second triangle is (2, 1, 3)'s predecessor
    // (1, 2, 3) in storage order.
    EXPECT_FLOAT_EQ(events_[0].points[3].x, s.points[3]);
    EXPECT_FLOAT_EQ(events_[0].points[5].x, s.points[9]);
}

TEST_F(TristripDrawingTest, NearPlaneClippingGivesTwoTrianglesForOneVertexBehindAndOneForTwo)
{
    use_perspective();
    struct {
        std::vector<float> points;
        size_t triangles;
    } cases[] = {
        {{0, 0, 2, 4, 0, 2, 0, 4, 0.5f}, 2},  // third vertex behind w = 1
        {{0, 0, 2, 4, 0, 0.5f, 0, 4, 0.5f}, 1},
        {{0, 0, 2, 4, 0, 2, 0, 4, 2}, 1},       // all in front
    };
    for (auto &c : cases) {
        events_.clear();
        strip_set s({3}, {0, 1, 2}, c.points);
        default_draw_3d_tristrip(rendition_, &s.set);
        ASSERT_EQ(events_.size(), 1u);
        EXPECT_EQ(events_[0].count, -3 * static_cast<int32_t>(c.triangles));
        for (const tt_dc_point &p : events_[0].points) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            EXPECT_LE(std::fabs(p.x), 4.0f);  // nothing is thrown beyond the crossing
        }
    }
    // Two vertices behind: from (0, 0, 2) to (4, 0, 0.5) the plane w = 1
    // lies two thirds along, at x = 8/3 in object space, 8/3 on screen.
    events_.clear();
    strip_set s({3}, {0, 1, 2}, {0, 0, 2, 4, 0, 0.5f, 0, 4, 0.5f});
    default_draw_3d_tristrip(rendition_, &s.set);
    ASSERT_EQ(events_.size(), 1u);
    bool found = false;
    for (const tt_dc_point &p : events_[0].points)
        found = found || (std::fabs(p.x - 8.0f / 3.0f) < 1e-4f && std::fabs(p.y) < 1e-4f);
    EXPECT_TRUE(found);
}

TEST_F(TristripDrawingTest, BackFaceCullingDropsTheTriangleTurnedAwayAndOnlyThatOne)
{
    // Two triangles of opposite winding as two one-triangle strips.
    std::vector<float> points = {10, 10, 0, 30, 10, 0, 10, 30, 0, 60, 10, 0, 60, 30, 0, 80, 10, 0};
    rendition_ = modify_transform_rendition(rendition_);
    rendition_->transform->flags |= TRANSFORM_CULL_BACK_FACES;
    strip_set s({3, 3}, {0, 1, 2, 3, 4, 5}, points);
    default_draw_3d_tristrip(rendition_, &s.set);
    ASSERT_EQ(events_.size(), 1u);
    ASSERT_EQ(events_[0].count, -3);
    const float kept_x = events_[0].points[0].x;

    // The winding turned over keeps the other one.
    events_.clear();
    strip_set turned({3, 3}, {0, 2, 1, 3, 5, 4}, points);
    default_draw_3d_tristrip(rendition_, &turned.set);
    ASSERT_EQ(events_.size(), 1u);
    ASSERT_EQ(events_[0].count, -3);
    EXPECT_NE(events_[0].points[0].x, kept_x);

    // Without culling both are drawn.
    events_.clear();
    rendition_->transform->flags &= ~TRANSFORM_CULL_BACK_FACES;
    default_draw_3d_tristrip(rendition_, &s.set);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].count, -6);
}

TEST_F(TristripDrawingTest, WithDifferentBackMaterialBackFacesAreDrawnInTheBackColour)
{
    constexpr uint32_t kFront = 0xFF0000FF, kBack = 0xFF00FF00;
    rendition_ = modify_face_rendition(rendition_);
    tt_face_rendition *face = rendition_->face;
    tt_material_rendition *back = clone_material_rendition(rendition_, face->front);
    release_material_rendition(face->back);
    face->back = back;
    face->front_color = kFront;
    face->back_color = kBack;
    rendition_ = modify_transform_rendition(rendition_);
    rendition_->transform->heuristics |= HEURISTIC_HANDEDNESS_LEFT;

    std::vector<float> points = {10, 10, 0, 30, 10, 0, 10, 30, 0, 60, 10, 0, 60, 30, 0, 80, 10, 0};
    strip_set s({3, 3}, {0, 1, 2, 3, 4, 5}, points);
    default_draw_3d_tristrip(rendition_, &s.set);
    ASSERT_EQ(events_.size(), 2u);
    std::vector<uint32_t> colors = {events_[0].face_front_color, events_[1].face_front_color};
    std::vector<uint32_t> expected = {kBack, kFront};
    std::sort(colors.begin(), colors.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(colors, expected);
    EXPECT_EQ(events_[0].count, -3);
    EXPECT_EQ(events_[1].count, -3);
}

TEST_F(TristripDrawingTest, WrappingParametersAreMadeContinuousAcrossTheSeam)
{
    struct {
        float u[3];
        int32_t flags;
        float expected[3];
    } cases[] = {
        {{0.95f, 0.05f, 0.9f}, 0x1000, {0.95f, 1.05f, 0.9f}},
        {{0.95f, 0.05f, 0.9f}, 0, {0.95f, 0.05f, 0.9f}},
        {{0.0f, 0.2f, 0.4f}, 0x1000, {0.3f, 0.2f, 0.4f}},  // an exact 0 takes the mean of the others
    };
    for (auto &c : cases) {
        events_.clear();
        strip_set s({3}, {0, 1, 2}, {10, 10, 0, 30, 10, 0, 10, 30, 0});
        s.parameters = {c.u[0], 0.5f, c.u[1], 0.5f, c.u[2], 0.5f};
        s.set.parameters = s.parameters.data();
        s.set.parameter_width = 2;
        s.set.texture_flags = c.flags;
        default_draw_3d_tristrip(rendition_, &s.set);
        ASSERT_EQ(slots(), std::vector<std::string>{"textured polytriangle"});
        ASSERT_EQ(events_[0].width, 2);
        ASSERT_EQ(events_[0].parameters.size(), 6u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(events_[0].parameters[2 * k], c.expected[k], 1e-6f) << k;
            EXPECT_FLOAT_EQ(events_[0].parameters[2 * k + 1], 0.5f);
        }
    }
}

TEST_F(TristripDrawingTest, StripsNamingVerticesOutsideTheGivenCountAreDropped)
{
    // Four vertices given; the second strip names vertex 7, the third a
    // negative one: only the first strip and the last are drawn, and
    // nothing is read past the four transformed points.
    std::vector<float> points = {10, 10, 0, 30, 10, 0, 10, 30, 0, 30, 30, 0};
    struct {
        int32_t vertex_count;
        std::vector<int32_t> lengths, indices;
        int32_t triangles;
    } cases[] = {
        {4, {3, 3, 3, 4}, {0, 1, 2, 1, 2, 7, 2, -1, 3, 0, 1, 2, 3}, 3},
        {4, {-4}, {0, 1, 2, 4}, 0},
        {0, {3, 3}, {0, 1, -2, 1, 2, 3}, 1},  // counts worked out: a negative index still drops its strip
    };
    for (auto &c : cases) {
        events_.clear();
        strip_set s(c.lengths, c.indices, points);
        s.set.vertex_count = c.vertex_count;
        default_draw_3d_tristrip(rendition_, &s.set);
        int32_t drawn = 0;
        for (const strip_event &e : events_)
            drawn += -e.count / 3;
        EXPECT_EQ(drawn, c.triangles);
    }
}

TEST_F(TristripDrawingTest, UnderSortedTransparencyASetIsCapturedUnlessAPointLiesBehindTheNearPlane)
{
    use_perspective();
    rendition_ = modify_effects_rendition(rendition_);
    rendition_->effects->transparency_deferred = RENDITION_YES;
    rendition_->effects->transparency_hsr_algorithm = HSR_Z_SORT_ONLY;
    rendition_->effects->transparency_style = TRANSPARENCY_STYLE_NONE;

    strip_set in_front({3}, {0, 1, 2}, {0, 0, 2, 4, 0, 2, 0, 4, 2});
    default_draw_3d_tristrip(rendition_, &in_front.set);
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(display_->capture_count, 1);
    EXPECT_EQ(in_front.set.cache, nullptr);  // the capture holds its own count
    free_captured_items(display_);

    strip_set behind({3}, {0, 1, 2}, {0, 0, 2, 4, 0, 2, 0, 4, 0.5f});
    default_draw_3d_tristrip(rendition_, &behind.set);
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_EQ(display_->capture_count, 0);

    // Screen door is not sorted: drawn at once.
    events_.clear();
    rendition_->effects->transparency_style = TRANSPARENCY_STYLE_SCREEN_DOOR;
    strip_set door({3}, {0, 1, 2}, {0, 0, 2, 4, 0, 2, 0, 4, 2});
    default_draw_3d_tristrip(rendition_, &door.set);
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_EQ(display_->capture_count, 0);
}

/* A lit-colour action that counts its calls and answers a colour made
 * from the plane it was given. */
int g_lit_calls = 0;
void counting_lit_color(tt_net_rendition *, const tt_light_list *, const tt_material *, const float *plane,
                        const float *, float *color)
{
    ++g_lit_calls;
    color[0] = plane ? std::fabs(plane[0]) : 0.0f;
    color[1] = plane ? std::fabs(plane[1]) : 0.0f;
    color[2] = plane ? std::fabs(plane[2]) : 0.0f;
    color[3] = 1.0f;
}

TEST_F(TristripDrawingTest, VertexNormalsLightEachVertexOnceAndGoOutAsGouraudTriangles)
{
    display_->own_actions.compute_lit_color = counting_lit_color;
    g_lit_calls = 0;
    // Four vertices, two triangles sharing two of them; unit normals
    // along x, y, z and x again.
    strip_set s({4}, {0, 1, 2, 3}, {10, 10, 0, 30, 10, 0, 10, 30, 0, 30, 30, 0});
    std::vector<float> normals = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
    s.set.normals = normals.data();
    default_draw_3d_tristrip(rendition_, &s.set);
    ASSERT_EQ(slots(), std::vector<std::string>{"gouraud polytriangle"});
    EXPECT_EQ(g_lit_calls, 4);
    ASSERT_EQ(events_[0].colors.size(), 6u);
    // Triangle (0, 1, 2) then (1, 2, 3): red, green, blue; green, blue, red.
    const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;
    EXPECT_EQ(events_[0].colors, (std::vector<uint32_t>{red, green, blue, green, blue, red}));
}

TEST_F(TristripDrawingTest, FacePlanesLightEachFaceOnceAndGoOutAsColorizedTriangles)
{
    display_->own_actions.compute_lit_color = counting_lit_color;
    g_lit_calls = 0;
    // Two strips naming the same face twice: face 0 is lit once.
    strip_set s({3, 3}, {0, 1, 2, 1, 2, 3}, {10, 10, 0, 30, 10, 0, 10, 30, 0, 30, 30, 0});
    std::vector<int32_t> faces = {0, 0, 0, 0, 0, 0};
    std::vector<float> planes = {0, 0, 1, 0, 0, 0, 1, 0};
    s.set.face_numbers = faces.data();
    s.set.face_planes = planes.data();
    s.set.own_face_count = 1;
    default_draw_3d_tristrip(rendition_, &s.set);
    ASSERT_EQ(slots(), std::vector<std::string>{"colorized polytriangle"});
    EXPECT_EQ(g_lit_calls, 1);
    EXPECT_EQ(events_[0].colors, (std::vector<uint32_t>{0xFF0000FFu, 0xFF0000FFu}));
}

TEST_F(TristripDrawingTest, UnlitVertexColoursGoOutPerVertexFromEachSetsOwnColours)
{
    // Two sets of one draw sharing its cache, over the same four points,
    // each with colours of its own: the device words the first set made
    // in the cache must not colour the second.
    const std::vector<float> points = {10, 10, 0, 30, 10, 0, 10, 30, 0, 30, 30, 0};
    strip_set first({4}, {0, 1, 2, 3}, points), second({4}, {0, 1, 2, 3}, points);
    std::vector<float> first_colors = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    std::vector<float> second_colors = {0.5f, 0.5f, 0.5f, 1, 1, 0, 0, 1, 1, 2, -1, 0.25f};
    first.set.colors = first_colors.data();
    second.set.colors = second_colors.data();
    tt_polyhedron_cache *cache = new_polyhedron_cache(nullptr);
    cache->vertex_count = 4;
    cache->face_count = 2;
    for (strip_set *s : {&first, &second}) {
        s->set.cache = cache;
        retain_polyhedron_cache(cache);
        default_draw_3d_tristrip(rendition_, &s->set);
        release_polyhedron_cache(s->set.cache);
        s->set.cache = nullptr;
    }
    release_polyhedron_cache(cache);
    ASSERT_EQ(slots(), (std::vector<std::string>{"gouraud polytriangle", "gouraud polytriangle"}));
    // Words are alpha, red, green, blue from the high byte; a channel is
    // trunc(255.99 x value) clamped to 0..1: 0.5 gives 0x7F, 0.25 0x3F.
    const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu, white = 0xFFFFFFFFu;
    const uint32_t grey = 0xFF7F7F7Fu, yellow = 0xFFFFFF00u, cyan = 0xFF00FFFFu, clamped = 0xFFFF003Fu;
    // Triangles (0, 1, 2) and (1, 2, 3), one word a point.
    EXPECT_EQ(events_[0].colors, (std::vector<uint32_t>{red, green, blue, green, blue, white}));
    EXPECT_EQ(events_[1].colors, (std::vector<uint32_t>{grey, yellow, cyan, yellow, cyan, clamped}));
}

TEST_F(TristripDrawingTest, UnlitVertexColoursOfBackFacesCarryTheBackMaterialsAlpha)
{
    rendition_ = modify_face_rendition(rendition_);
    tt_face_rendition *face = rendition_->face;
    tt_material_rendition *back = clone_material_rendition(rendition_, face->front);
    back->material.opacity = 0.5f;
    release_material_rendition(face->back);
    face->back = back;
    rendition_ = modify_transform_rendition(rendition_);
    rendition_->transform->heuristics |= HEURISTIC_HANDEDNESS_LEFT;

    // One triangle turned each way, every vertex white.
    std::vector<float> points = {10, 10, 0, 30, 10, 0, 10, 30, 0, 60, 10, 0, 60, 30, 0, 80, 10, 0};
    strip_set s({3, 3}, {0, 1, 2, 3, 4, 5}, points);
    std::vector<float> colors(18, 1.0f);
    s.set.colors = colors.data();
    default_draw_3d_tristrip(rendition_, &s.set);
    ASSERT_EQ(events_.size(), 2u);
    // The front alpha is trunc(255.99 x 1) = 0xFF, the back one
    // trunc(255.99 x 0.5) = 0x7F.
    std::vector<std::vector<uint32_t>> got = {events_[0].colors, events_[1].colors};
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::vector<uint32_t>>{std::vector<uint32_t>(3, 0x7FFFFFFFu),
                                                       std::vector<uint32_t>(3, 0xFFFFFFFFu)}));
}

} // namespace
