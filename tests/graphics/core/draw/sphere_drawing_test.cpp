/*
 * sphere_drawing_test.cpp - the standard sphere action: densities by
 * level, the rows of 8 and 24 bands, level 1, the point-like sphere of
 * radius 0, the strips and the edges.
 *
 * The strip fixture's display has its draw_3d_tristrip and
 * draw_3d_polyedge slots replaced by recorders that copy what reaches
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "database/geometry_records.h"
#include "draw/sphere_drawing.h"
#include "geometry/draw_sets.h"
#include "geometry/insert_frame.h"
#include "geometry/shell.h"
#include "strip_drawing_fixture.h"

namespace {

struct seen_sphere_strips {
    int32_t vertex_count = 0;
    int32_t face_pattern = 0;
    float opacity = 0.0f;
    std::vector<int32_t> lengths;
    std::vector<int32_t> indices;
    std::vector<float> points;
};

struct seen_sphere_edges {
    std::vector<int32_t> lengths;
    std::vector<int32_t> indices;
    std::vector<float> points;
};

std::vector<seen_sphere_strips> g_sphere_strips;
std::vector<seen_sphere_edges> g_sphere_edges;

void record_sphere_strips(tt_net_rendition *rendition, tt_tristrip *s)
{
    seen_sphere_strips seen;
    seen.vertex_count = s->vertex_count;
    seen.face_pattern = rendition->face ? rendition->face->pattern : 0;
    seen.opacity = rendition->face && rendition->face->front ? rendition->face->front->material.opacity : -1.0f;
    seen.lengths.assign(s->lengths, s->lengths + s->strip_count);
    seen.indices.assign(s->vertex_indices, s->vertex_indices + s->vertex_entry_count);
    seen.points.assign(s->points, s->points + 3 * s->vertex_count);
    g_sphere_strips.push_back(seen);
}

void record_sphere_edges(tt_net_rendition *, tt_polyedge *e)
{
    seen_sphere_edges seen;
    seen.lengths.assign(e->lengths, e->lengths + e->run_count);
    seen.indices.assign(e->vertex_indices, e->vertex_indices + e->point_count);
    seen.points.assign(e->points, e->points + 3 * e->vertex_count);
    g_sphere_edges.push_back(seen);
}

class SphereDrawingTest : public StripDrawingTest {
protected:
    void SetUp() override
    {
        StripDrawingTest::SetUp();
        g_sphere_strips.clear();
        g_sphere_edges.clear();
        display_->own_actions.draw_3d_tristrip = &record_sphere_strips;
        display_->own_actions.draw_3d_polyedge = &record_sphere_edges;
        visibility(VISIBLE_FACES);
    }

    void visibility(uint32_t bits)
    {
        rendition_ = modify_options_rendition(rendition_);
        rendition_->options->visibility = rendition_->options->visible_and_selectable = bits;
    }

    void level(int32_t l)
    {
        rendition_ = modify_geometry_rendition(rendition_);
        rendition_->geometry->sphere_levels[0] = l;
    }

    void draw_sphere(float radius)
    {
        const float centre[3] = {50.0f, 50.0f, 0.5f};
        TC_Open_Segment("/scene");
        const TC_Key key = TC_KInsert_Sphere(centre, radius, nullptr, nullptr);
        TC_Close_Segment();
        tt_object_header *item = find_item_of_type(key, TYPE_SPHERE);
        ASSERT_NE(item, nullptr);
        g_sphere_strips.clear();
        g_sphere_edges.clear();
        display_->actions->draw_3d_sphere(rendition_, item);
    }
};

TEST_F(SphereDrawingTest, DensitiesDivideSeventyTwoWithAtLeastTwoBands)
{
    struct {
        int32_t level, columns, bands;
    } const cases[] = {{10, 12, 6}, {100, 72, 36}, {1, 2, 2}, {2, 2, 2}, {3, 3, 2},
                       {14, 18, 8}, {48, 72, 24}, {0, 0, 0}, {-4, 0, 0}};
    for (const auto &c : cases) {
        int32_t columns = -1, bands = -1;
        sphere_density(c.level, &columns, &bands);
        EXPECT_EQ(columns, c.columns) << "level " << c.level;
        EXPECT_EQ(bands, c.bands) << "level " << c.level;
    }
}

TEST_F(SphereDrawingTest, LevelTenDrawsTwelveColumnsAndSixBands)
{
    level(10);
    draw_sphere(20.0f);
    ASSERT_EQ(g_sphere_strips.size(), 1u);
    const seen_sphere_strips &s = g_sphere_strips[0];
    EXPECT_EQ(s.vertex_count, 84);
    EXPECT_EQ(s.lengths, std::vector<int32_t>(6, 26));
    // Every point lies on the sphere; row 0 and row 6 are the poles.
    for (int32_t v = 0; v < 84; ++v) {
        const float *p = &s.points[3 * v];
        EXPECT_NEAR(std::sqrt((p[0] - 50) * (p[0] - 50) + (p[1] - 50) * (p[1] - 50) + (p[2] - 0.5f) * (p[2] - 0.5f)),
                    20.0f, 1e-3f);
    }
    EXPECT_NEAR(s.points[1], 70.0f, 1e-4f);
    EXPECT_NEAR(s.points[3 * 72 + 1], 30.0f, 1e-4f);
    // A strip closes on its first pair.
    EXPECT_EQ(s.indices[24], s.indices[0]);
    EXPECT_EQ(s.indices[25], s.indices[1]);

    level(100);
    draw_sphere(20.0f);
    ASSERT_EQ(g_sphere_strips.size(), 1u);
    EXPECT_EQ(g_sphere_strips[0].vertex_count, 72 * 37);
    EXPECT_EQ(g_sphere_strips[0].lengths, std::vector<int32_t>(36, 146));
}

TEST_F(SphereDrawingTest, RadiusZeroIsOnePointLikeEdge)
{
    visibility(VISIBLE_FACES | VISIBLE_EDGES);
    level(10);
    draw_sphere(0.0f);
    EXPECT_TRUE(g_sphere_strips.empty());
    ASSERT_EQ(g_sphere_edges.size(), 1u);
    EXPECT_EQ(g_sphere_edges[0].lengths, std::vector<int32_t>{2});
    EXPECT_EQ(g_sphere_edges[0].indices, (std::vector<int32_t>{0, 1}));
    for (int c = 0; c < 2; ++c) {
        EXPECT_FLOAT_EQ(g_sphere_edges[0].points[3 * c], 50.0f);
        EXPECT_FLOAT_EQ(g_sphere_edges[0].points[3 * c + 1], 50.0f);
    }
}

/* Level 1 asks for 2 columns and no band: it is drawn with 2 bands, and
 * every coordinate is a number. */
TEST_F(SphereDrawingTest, LevelOneDrawsTwoBandsWithoutDividingByZero)
{
    level(1);
    visibility(VISIBLE_FACES | VISIBLE_EDGES);
    draw_sphere(20.0f);
    ASSERT_EQ(g_sphere_strips.size(), 1u);
    const seen_sphere_strips &s = g_sphere_strips[0];
    EXPECT_EQ(s.vertex_count, 6);
    EXPECT_EQ(s.lengths, (std::vector<int32_t>{6, 6}));
    for (float x : s.points)
        EXPECT_TRUE(std::isfinite(x));
    // Rows: the top pole, the equator, the bottom pole.
    EXPECT_NEAR(s.points[1], 70.0f, 1e-4f);
    EXPECT_NEAR(s.points[3 * 2 + 1], 50.0f, 1e-4f);
    EXPECT_NEAR(s.points[3 * 4 + 1], 30.0f, 1e-4f);
    // One parallel (the equator, closed) and two meridians of three rows.
    ASSERT_EQ(g_sphere_edges.size(), 1u);
    EXPECT_EQ(g_sphere_edges[0].lengths, (std::vector<int32_t>{3, 3, 3}));
}

/* 8 and 24 bands fall between table steps: their rows are placed at
 * whole fractions of a half turn all the same. */
TEST_F(SphereDrawingTest, EightAndTwentyFourBandsReachBothPoles)
{
    struct {
        int32_t level, columns, bands;
    } const cases[] = {{16, 18, 8}, {40, 72, 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        level(c.level);
        draw_sphere(20.0f);
        ASSERT_EQ(g_sphere_strips.size(), 1u);
        const seen_sphere_strips &s = g_sphere_strips[0];
        ASSERT_EQ(s.vertex_count, c.columns * (c.bands + 1));
        for (int32_t r = 0; r <= c.bands; ++r) {
            const double angle = M_PI * r / c.bands;
            EXPECT_NEAR(s.points[3 * (r * c.columns) + 1], 50.0 + 20.0 * std::cos(angle), 1e-3) << "row " << r;
        }
    }
}

TEST_F(SphereDrawingTest, GenericEdgesAreParallelsAndMeridians)
{
    level(10);
    visibility(VISIBLE_EDGES);
    draw_sphere(20.0f);
    EXPECT_TRUE(g_sphere_strips.empty());
    ASSERT_EQ(g_sphere_edges.size(), 1u);
    std::vector<int32_t> expected(5, 13);
    expected.insert(expected.end(), 12, 7);
    EXPECT_EQ(g_sphere_edges[0].lengths, expected);
}

/* With interior silhouettes alone, the edges are the borders between
 * quads facing the eye and quads facing away: seen along z, the
 * meridians at the sphere's outline, x = 50 +- 20. */
TEST_F(SphereDrawingTest, InteriorSilhouettesFollowTheOutline)
{
    level(10);
    visibility(VISIBLE_INTERIOR_SILHOUETTE_EDGES);
    draw_sphere(20.0f);
    EXPECT_TRUE(g_sphere_strips.empty());
    ASSERT_EQ(g_sphere_edges.size(), 1u);
    const seen_sphere_edges &e = g_sphere_edges[0];
    ASSERT_FALSE(e.lengths.empty());
    for (int32_t length : e.lengths)
        EXPECT_EQ(length, 2);
    // Two meridians of six bands each.
    EXPECT_EQ(e.lengths.size(), 12u);
    for (size_t i = 0; i < e.indices.size(); ++i) {
        const float *p = &e.points[3 * e.indices[i]];
        EXPECT_NEAR(std::fabs(p[2] - 0.5f), 0.0f, 1e-3f) << "position " << i;  // on the outline z = 0.5
    }
}

/* A transparent sphere under screen-door transparency is drawn opaque
 * with the stipple as its face pattern. */
TEST_F(SphereDrawingTest, ScreenDoorTransparencyDrawsAnOpaqueStipple)
{
    level(10);
    rendition_ = modify_face_rendition(rendition_);
    rendition_->face->front->material.opacity = 0.5f;
    rendition_ = modify_effects_rendition(rendition_);
    rendition_->effects->transparency_style = 2;  // screen door
    draw_sphere(20.0f);
    ASSERT_EQ(g_sphere_strips.size(), 1u);
    EXPECT_EQ(g_sphere_strips[0].face_pattern, 127);
    EXPECT_FLOAT_EQ(g_sphere_strips[0].opacity, 1.0f);
}

} // namespace
