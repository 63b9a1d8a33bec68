// The standard draw_3d_polyedge and draw_3d_polymarker on the recording
// driver: segment batches, trivial rejection, near-plane shortening, caps
// of wide edges, per-edge colours, marker index lists, and the colours of
// markers coloured by colour-map index (blending, wrapping, empty maps).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "attributes/color_map.h"
#include "draw/polyedge_drawing.h"
#include "draw/polymarker_drawing.h"
#include "draw/styled_polyline.h"
#include "geometry/draw_sets.h"
#include "geometry/polyhedron_cache.h"
#include "runtime/memory_pool.h"
#include "strip_drawing_fixture.h"

namespace {

/* A free-standing edge record over caller arrays. */
struct edge_record {
    // The set at the end points into these vectors. A copy of the record would still refer to the
    // arrays of the first one, and growing a vector after construction would leave its pointer
    // stale.
    std::vector<int32_t> lengths;
    std::vector<int32_t> indices;
    std::vector<float> points;
    std::vector<float> edge_colors;
    tt_polyedge set{};

    edge_record(std::vector<int32_t> l, std::vector<int32_t> i, std::vector<float> p)
        : lengths(std::move(l)), indices(std::move(i)), points(std::move(p))
    {
        set.run_count = static_cast<int32_t>(lengths.size());
        // This counts the entries of the index list, not the vertices. The number of vertices
        // stays 0 here, and a test that wants indices checked against it sets it.
        set.point_count = static_cast<int32_t>(indices.size());
        set.lengths = lengths.data();
        set.vertex_indices = indices.data();
        set.points = points.data();
        set.reference_count = 1;
    }
};

class PolyedgeDrawingTest : public StripDrawingTest {
protected:
    // Starts each test from thin edges of weight 1, which get no caps, so the line pattern is
    // changed only in the test that asks for wider ones.
    void SetUp() override
    {
        StripDrawingTest::SetUp();
        rendition_ = modify_edge_rendition(rendition_);
        rendition_->edge->pixel_weight = 1;
    }
};

TEST_F(PolyedgeDrawingTest, ThreeHundredEdgesGoOutAs128And128And44Segments)
{
    std::vector<float> points;
    std::vector<int32_t> indices;
    // 301 vertices make 300 edges. x stays between 5 and 94 and y is 40 or 60, so no edge is
    // rejected and the batch sizes depend on the number of edges alone.
    for (int32_t i = 0; i <= 300; ++i) {
        points.insert(points.end(), {static_cast<float>(i % 90) + 5.0f, i % 2 ? 60.0f : 40.0f, 0.5f});
        indices.push_back(i);
    }
    edge_record e({301}, indices, points);
    default_draw_3d_polyedge(rendition_, &e.set);
    ASSERT_EQ(slots(), (std::vector<std::string>{"polyline", "polyline", "polyline"}));
    // A negative count marks separate pairs of points, two for each segment: 128 edges give -256,
    // and the 44 left over after two full batches give -88.
    EXPECT_EQ(events_[0].count, -256);
    EXPECT_EQ(events_[1].count, -256);
    EXPECT_EQ(events_[2].count, -88);
    // Every edge is its own pair: the second segment starts where the
    // first ended.
    EXPECT_FLOAT_EQ(events_[0].points[2].x, events_[0].points[1].x);
    // The draw must not leave a cache behind on a set that came without one.
    EXPECT_EQ(e.set.cache, nullptr);
}

TEST_F(PolyedgeDrawingTest, AnEdgeWithBothEndsBeyondOneSideIsNotDrawn)
{
    // Both ends left of the window; one end left and one inside; both
    // above; one above and one left (no common side).
    edge_record e({2, 2, 2, 2}, {0, 1, 2, 3, 4, 5, 6, 7},
                  {-10, 5, 0, -5, 50, 0, -10, 5, 0, 50, 50, 0, 10, 120, 0, 90, 130, 0, -10, 50, 0, 50, 130, 0});
    default_draw_3d_polyedge(rendition_, &e.set);
    // The first and third edges are dropped, the second and fourth kept: two segments, so a count
    // of -4. The kept ends are passed on as they were, still outside the window at x = -10 and y =
    // 130; rejecting an edge does not shorten it.
    ASSERT_EQ(events_.size(), 1u);
    ASSERT_EQ(events_[0].count, -4);
    EXPECT_FLOAT_EQ(events_[0].points[0].x, -10.0f);
    EXPECT_FLOAT_EQ(events_[0].points[1].x, 50.0f);
    EXPECT_FLOAT_EQ(events_[0].points[2].y, 50.0f);
    EXPECT_FLOAT_EQ(events_[0].points[3].y, 130.0f);
}

TEST_F(PolyedgeDrawingTest, AnEdgeCrossingTheNearPlaneEndsOnIt)
{
    use_perspective();
    edge_record e({2}, {0, 1}, {0, 0, 2, 4, 0, 0.5f});
    default_draw_3d_polyedge(rendition_, &e.set);
    ASSERT_EQ(events_.size(), 1u);
    ASSERT_EQ(events_[0].count, -2);
    // w falls from 2 to 0.5 along the edge, so it reaches 1 after 1 / 1.5 of the way. There x = 4
    // * 2/3, and dividing by w = 1 leaves it unchanged.
    EXPECT_NEAR(events_[0].points[0].x, 0.0f, 1e-5f);
    // From (0, 0, 2) to (4, 0, 0.5): w = 1 two thirds along, x = 8/3.
    EXPECT_NEAR(events_[0].points[1].x, 8.0f / 3.0f, 1e-4f);
}

TEST_F(PolyedgeDrawingTest, AWideEdgeGetsRoundCapsAndSingleEdgeFlags)
{
    struct {
        int32_t weight;
        uint16_t pattern;
        // A wide edge without a cap gets the round one, but a start cap already present in the
        // pattern is kept.
        uint32_t expected_start_cap;
    } cases[] = {
        {3, 0, LINE_CAP_ROUND},                  // weight 3: round caps
        {1, 0, 0},                               // thin: left alone
        {3, LINE_CAP_SQUARE | LINE_CAP_ROUND, LINE_CAP_SQUARE | LINE_CAP_ROUND},
    };
    for (auto &c : cases) {
        events_.clear();
        // The edge part is made private again before each write, so the weight and pattern of a
        // case do not reach another holder of the part.
        rendition_ = modify_edge_rendition(rendition_);
        rendition_->edge->pixel_weight = c.weight;
        rendition_->edge->pattern = c.pattern;
        edge_record e({2}, {0, 1}, {10, 10, 0, 50, 50, 0});
        default_draw_3d_polyedge(rendition_, &e.set);
        ASSERT_EQ(events_.size(), 1u);
        EXPECT_EQ(events_[0].line_weight, c.weight);
        EXPECT_EQ(events_[0].line_pattern & LINE_MODIFIER_START_CAP, c.expected_start_cap) << c.weight;
        // The rendition handed in is never changed.
        EXPECT_EQ(rendition_->edge->pattern, c.pattern);
    }
}

TEST_F(PolyedgeDrawingTest, PerEdgeColoursGoOutOnePerSegment)
{
    edge_record e({3}, {0, 1, 2}, {10, 10, 0, 50, 50, 0, 90, 10, 0});
    e.edge_colors = {1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f};
    // Set only after the vector has been filled, because the assignment may move its storage.
    e.set.edge_colors = e.edge_colors.data();
    default_draw_3d_polyedge(rendition_, &e.set);
    ASSERT_EQ(slots(), std::vector<std::string>{"colorized polyline"});
    // Two edges over three vertices, so two colours: they belong to segments and not to points.
    ASSERT_EQ(events_[0].colors.size(), 2u);
    // Bytes blue, green, red, alpha: trunc(255.99 x channel).
    EXPECT_EQ(events_[0].colors[0], 0xFFFF0000u);
    // For the channels 0, 0.5 and 1, the green is 0.5 * 255.99 = 127.995, cut to 127 or 0x7F, and
    // the blue is 255. The alpha is full although the input has none.
    EXPECT_EQ(events_[0].colors[1], 0xFF007FFFu);
}

TEST_F(PolyedgeDrawingTest, EdgesNamingVerticesOutsideTheGivenCountAreNotDrawn)
{
    // Three vertices given: the edges to vertex 5 and to -1 are left out,
    // and nothing is read past the three points.
    edge_record e({2, 2, 2}, {0, 1, 1, 5, -1, 2}, {10, 10, 0, 50, 50, 0, 90, 10, 0});
    e.set.vertex_count = 3;
    default_draw_3d_polyedge(rendition_, &e.set);
    ASSERT_EQ(events_.size(), 1u);
    // Only the edge from vertex 0 to vertex 1 remains, one pair of points. A bad index costs its
    // own edge, not the whole set.
    EXPECT_EQ(events_[0].count, -2);
}

/* ---- markers ---- */

class PolymarkerDrawingTest : public StripDrawingTest {
protected:
    void SetUp() override
    {
        StripDrawingTest::SetUp();
        rendition_ = modify_marker_rendition(rendition_);
        rendition_->marker->half_width = rendition_->marker->half_height = 2.0f;
        // Makes the vertex part and the marker part one and the same, so the sizes set above hold
        // whichever of them is read. The part then has two holders, hence the extra reference;
        // without it the count would be one short when both let go.
        if (rendition_->vertex != rendition_->marker) {
            ++rendition_->marker->reference_count;
            release_marker_rendition(rendition_->vertex);
            rendition_->vertex = rendition_->marker;
        }
    }

    void TearDown() override
    {
        // The map was allocated by use_color_map, so the fixture frees it. The sizes must match
        // the allocation, which means that count may not be changed in between.
        if (map_) {
            pool_free(sizeof(tt_material) * static_cast<size_t>(map_->count), map_->entries);
            pool_free(sizeof(tt_color_map), map_);
        }
        StripDrawingTest::TearDown();
    }

    /* A colour map of `count` entries whose diffuse colours are
     * (0.1 x (i + 1), 0.2 x i, 1 - 0.25 x i). */
    void use_color_map(int32_t count)
    {
        map_ = static_cast<tt_color_map *>(pool_alloc_zeroed(sizeof(tt_color_map)));
        map_->count = count;
        map_->entries = count ? static_cast<tt_material *>(pool_alloc_zeroed(sizeof(tt_material) * count)) : nullptr;
        for (int32_t i = 0; i < count; ++i) {
            // Each entry differs from the others in all three channels, so a wrong entry or a
            // wrong mixture shows in the drawn colour.
            map_->entries[i].diffuse[0] = 0.1f * static_cast<float>(i + 1);
            map_->entries[i].diffuse[1] = 0.2f * static_cast<float>(i);
            map_->entries[i].diffuse[2] = 1.0f - 0.25f * static_cast<float>(i);
            map_->entries[i].opacity = 1.0f;
            map_->entries[i].flags = MATERIAL_DIFFUSE;
        }
        map_->flags = count ? MATERIAL_DIFFUSE : 0;
        rendition_ = modify_window_rendition(rendition_);
        // The copy is made from the part still in use, so it must come before that part's
        // reference is dropped; the drop may free it.
        tt_color_map_rendition *part = clone_color_map_rendition(rendition_, rendition_->window->color_map);
        if (rendition_->window->color_map && --rendition_->window->color_map->reference_count == 0)
            free_index_array_part(rendition_->window->color_map);
        rendition_->window->color_map = part;
        // The source is set without taking a reference: the map stays the fixture's own and is
        // freed by it.
        part->source = &map_->header;
        part->entry_count = count;
    }

    static uint32_t word(const float *rgb)
    {
        // Channels must lie between 0 and 1; a larger one would spill into the next byte. The
        // result is cut, not rounded: 0.1 gives 25.599 and so 25.
        auto b = [](float c) { return static_cast<uint32_t>(c * 255.99f); };
        return b(rgb[2]) | b(rgb[1]) << 8 | b(rgb[0]) << 16 | 0xFFu << 24;
    }

    tt_color_map *map_ = nullptr;
};

TEST_F(PolymarkerDrawingTest, AnIndexListWithoutAVertexCountUsesTheLargestIndexPlusOne)
{
    // Ten points exactly: vertex 9 is the last one read.
    std::vector<float> points;
    for (int i = 0; i < 10; ++i)
        points.insert(points.end(), {static_cast<float>(5 + 9 * i), 50.0f, 0.5f});
    std::vector<int32_t> indices = {7, 2, 9, 2, 0};
    tt_polymarker m{};
    // With an index list this is the number of markers. The number of points is left at 0, so the
    // draw has to find it from the largest index, 9, which gives 10.
    m.vertex_count = 5;
    m.vertex_indices = indices.data();
    m.points = points.data();
    m.reference_count = 1;
    default_draw_3d_polymarker(rendition_, &m);
    ASSERT_EQ(slots(), std::vector<std::string>{"polymarker"});
    ASSERT_EQ(events_[0].count, 5);
    const int expected[5] = {7, 2, 9, 2, 0};
    // Markers come out in the order of the list, and vertex 2, named twice, is drawn twice.
    for (int k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ(events_[0].points[k].x, points[3 * expected[k]]) << k;
    EXPECT_EQ(m.cache, nullptr);
}

TEST_F(PolymarkerDrawingTest, MarkersOutsideTheWindowAreSkipped)
{
    std::vector<float> points = {10, 10, 0.5f, -20, 10, 0.5f, 50, 150, 0.5f, 90, 90, 0.5f};
    tt_polymarker m{};
    m.point_count = 4;
    m.points = points.data();
    m.reference_count = 1;
    default_draw_3d_polymarker(rendition_, &m);
    ASSERT_EQ(events_.size(), 1u);
    // The second marker is left of the window and the third above it. The two that remain move
    // together and keep their order.
    ASSERT_EQ(events_[0].count, 2);
    EXPECT_FLOAT_EQ(events_[0].points[0].x, 10.0f);
    EXPECT_FLOAT_EQ(events_[0].points[1].x, 90.0f);
}

TEST_F(PolymarkerDrawingTest, ColoursByIndexBlendWrapAndStayInsideTheMap)
{
    // With blending, the index is taken down to the whole number below it and the fraction weighs
    // the next entry. For -6.25 that is -7, which wraps to entry 1 of 4, with 0.75 of the way to
    // entry 2. For -0.5 the pair wraps round the end: entries 3 and 0.
    struct {
        int32_t entries;
        float index;
        int32_t blend;
        int32_t first, second;  // entries mixed (second -1: the first alone)
        float weight;
    } cases[] = {
        {4, 2.25f, 1, 2, 3, 0.25f}, {4, 2.25f, 0, 2, -1, 0.0f}, {4, 3.5f, 0, 0, -1, 0.0f},
        {4, -0.5f, 1, 3, 0, 0.5f},  {4, -1.5f, 0, 3, -1, 0.0f}, {4, -1.5f, 1, 2, 3, 0.5f},
        {4, -7.0f, 0, 2, -1, 0.0f}, {4, -6.25f, 1, 1, 2, 0.75f}, {4, 9.0f, 0, 1, -1, 0.0f},
    };
    std::vector<float> points = {50, 50, 0.5f};
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " blend " << c.blend);
        // use_color_map overwrites map_ without freeing the earlier map, so the map of the
        // previous case has to go first.
        if (map_) {
            pool_free(sizeof(tt_material) * static_cast<size_t>(map_->count), map_->entries);
            pool_free(sizeof(tt_color_map), map_);
            map_ = nullptr;
        }
        use_color_map(c.entries);
        events_.clear();
        float index = c.index;
        tt_polymarker m{};
        m.point_count = 1;
        m.points = points.data();
        m.color_indices = &index;
        m.blend_indices = c.blend;
        m.reference_count = 1;
        default_draw_3d_polymarker(rendition_, &m);
        ASSERT_EQ(slots(), std::vector<std::string>{"colorized polymarker"});
        float rgb[3];
        for (int k = 0; k < 3; ++k) {
            // For index 2.25 blended, red goes a quarter of the way from 0.3 to 0.4, giving 0.325.
            // The channels then become the bytes 83, 115 and 111, so the word is 0xFF53736F.
            const float a = map_->entries[c.first].diffuse[k];
            rgb[k] = c.second < 0 ? a : a + c.weight * (map_->entries[c.second].diffuse[k] - a);
        }
        EXPECT_EQ(events_[0].colors[0], word(rgb));
    }
}

TEST_F(PolymarkerDrawingTest, AnEmptyColourMapGivesBlackAndMarksTheCache)
{
    // With no entries there is nothing to wrap an index into. The indices below, one positive and
    // one negative, both have to be answered without reading the map.
    use_color_map(0);
    std::vector<float> points = {50, 50, 0.5f, 60, 60, 0.5f};
    float indices[2] = {1.0f, -1.5f};
    tt_polymarker m{};
    m.point_count = 2;
    m.points = points.data();
    m.color_indices = indices;
    m.reference_count = 1;
    // A cache held by someone else survives the draw, so its flag can be
    // read afterwards.
    m.cache = new_polyhedron_cache(nullptr);
    m.cache->vertex_count = 2;
    default_draw_3d_polymarker(rendition_, &m);
    ASSERT_EQ(slots(), std::vector<std::string>{"colorized polymarker"});
    // Black with full alpha, once per marker: the markers are still drawn, not dropped.
    EXPECT_EQ(events_[0].colors, (std::vector<uint32_t>{0xFF000000u, 0xFF000000u}));
    ASSERT_NE(m.cache, nullptr);
    EXPECT_EQ(m.cache->color_map_missing, -1);
    // Gives up the reference taken when the cache was made. It comes last because the flag is read
    // from the cache just before.
    release_polyhedron_cache(m.cache);
}

} // namespace
