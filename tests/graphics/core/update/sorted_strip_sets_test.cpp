// Transparent strip sets captured by capture_transparent_strip_set and
// replayed sorted: the triangles of several sets merge by depth, farthest
// first, and reach the device through the display's triangle batch.
#include <cstring>
#include <vector>

#include "depth_sort_fixture.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "runtime/memory_pool.h"

namespace {

// Builds small sets of depth-tagged triangles, captures them as transparent items and checks what
// reaches the device once the items are sorted and drawn. Sets come from drawn_set, go onto
// display_ through capture_transparent_strip_set, and replay then takes the list, sorts it, draws
// it and flushes the batch. The recorders behind watch_triangles fill calls_ and xs_, so they must
// be installed before replay runs. Each triangle's x values tell which set and triangle it came
// from, which lets a test read the drawing order from xs_.
class SortedStripSetsTest : public DepthSortTest {
protected:
    /* A set of separate triangles as the strip action holds it: object
     * points lent, the device points in its drawing cache; triangle k at
     * depth depths[k] with first x `x0 + 100 k`. */
    static tt_tristrip *drawn_set(const std::vector<float> &depths, float x0)
    {
        const int32_t n = static_cast<int32_t>(depths.size());
        std::vector<int32_t> list;
        // Each triangle is a strip of its own: the length 3, then its three point indices.
        // Triangle 1 adds 3, 3, 4, 5.
        for (int32_t k = 0; k < n; ++k)
            list.insert(list.end(), {3, 3 * k, 3 * k + 1, 3 * k + 2});
        tt_tristrip *set = new_tristrip_set(static_cast<int32_t>(list.size()), list.data(), nullptr);
        tt_polyhedron_cache *cache = new_polyhedron_cache(nullptr);
        cache->vertex_count = 3 * n;
        // One block of 12 bytes, three floats, for each of the 3 n points.
        cache->device_points = static_cast<float *>(new_aligned_block(static_cast<size_t>(3 * n), 12));
        for (int32_t k = 0; k < n; ++k)
            for (int32_t v = 0; v < 3; ++v) {
                float *p = cache->device_points + 3 * (3 * k + v);
                // The x value names the set, triangle and corner: with x0 = 1000, corner 2 of
                // triangle 1 lies at 1102.
                p[0] = x0 + static_cast<float>(100 * k + v);
                // Only the third corner is raised, so the triangle has an area and is not a line.
                p[1] = static_cast<float>(v == 2);
                // All three corners share one depth, so the triangle's place in the order doesn't
                // depend on which corner is looked at.
                p[2] = depths[static_cast<size_t>(k)];
            }
        cache->transform_state = 1;
        set->cache = cache;
        set->vertex_count = 3 * n;
        return set;
    }

    void watch_triangles()
    {
        // A negative count stands for separate triangles, -n points in all. The raw count goes
        // into calls_ and the x of each triangle's first point into xs_; a positive count would
        // add no x.
        rec_->intercept(&tt_driver_actions::draw_dc_polytriangle,
                        std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                            [this](tt_net_rendition *, int32_t n, const tt_dc_point *p) {
                                calls_.push_back(n);
                                for (int32_t i = 0; i < -n; i += 3)
                                    xs_.push_back(p[i].x);
                            }));
    }

    void replay()
    {
        const int32_t count = display_->capture_count;
        tt_hidden_item_node *head = sort_transparent_items(take_list_in_capture_order(), count, ORDER_PAINTERS, nullptr);
        draw_sorted_items(display_, head);
        // Sends what the batch still holds, so that a partly filled batch is recorded before the
        // test looks.
        flush_dc_primitive_batch(display_);
    }

    std::vector<int32_t> calls_;
    std::vector<float> xs_;
};

TEST_F(SortedStripSetsTest, InterleavedSetsAreEmittedInterleavedFarthestFirst)
{
    watch_triangles();
    // Merged by falling depth, the sets alternate: 50 from a, 40 from b, 30 from a, 20 from b, 10
    // from a.
    tt_tristrip *a = drawn_set({50, 30, 10}, 0);
    tt_tristrip *b = drawn_set({40, 20}, 1000);
    capture_transparent_strip_set(a, rendition_, nullptr, 0);
    capture_transparent_strip_set(b, rendition_, nullptr, 0);
    // The caller's sets stay the caller's; the captures keep their copies.
    EXPECT_EQ(a->reference_count, 1);
    // The capture shares the drawing cache by counting it: one reference for the set, one for the
    // capture.
    EXPECT_EQ(a->cache->reference_count, 2);
    // Both sets are released before the replay, which therefore has only the captures to draw
    // from.
    release_tristrip_sets(a);
    release_tristrip_sets(b);
    replay();
    // A triangle's first corner is its last vertex.
    EXPECT_EQ(xs_, (std::vector<float>{2, 1002, 102, 1102, 202}));
    EXPECT_EQ(display_->shell_heap, nullptr);
}

TEST_F(SortedStripSetsTest, TheBatchIsFlushedBeforeThe342ndTriangle)
{
    watch_triangles();
    // One triangle more than a batch takes. The depths fall from 1000 to 659, all different, so
    // sorting keeps the order of the list.
    std::vector<float> depths(342);
    for (size_t k = 0; k < depths.size(); ++k)
        depths[k] = 1000.0f - static_cast<float>(k);
    tt_tristrip *set = drawn_set(depths, 0);
    capture_transparent_strip_set(set, rendition_, nullptr, 0);
    release_tristrip_sets(set);
    replay();
    // The first call carries 341 triangles, 1023 points, and the flush sends the one left over.
    EXPECT_EQ(calls_, (std::vector<int32_t>{-3 * 341, -3}));
}

TEST_F(SortedStripSetsTest, BackFacesFollowTheSetsFaceSides)
{
    watch_triangles();
    tt_tristrip *set = drawn_set({9, 8, 7}, 0);
    // One entry for each triangle; the 0 drops the middle one, whose x would be 102, leaving 2 and
    // 202.
    const int32_t sides[3] = {1, 0, 1};
    set->face_sides = sides;
    set->own_face_count = 3;
    set->cache->face_count = 3;
    capture_transparent_strip_set(set, rendition_, nullptr, CAPTURE_STRIPS_FACE_SIDES);
    set->face_sides = nullptr;  // the display's scratch: gone after the item
    release_tristrip_sets(set);
    replay();
    EXPECT_EQ(xs_, (std::vector<float>{2, 202}));
}

TEST_F(SortedStripSetsTest, LitSetsAreLitFromTheirCachesPlanesWhenDrawn)
{
    // The strip action lit the set by face planes; the replay lights each
    // triangle by its face's plane, one colour a triangle.
    std::vector<uint32_t> colours;
    rec_->intercept(&tt_driver_actions::compute_lit_color,
                    std::function<void(tt_net_rendition *, const tt_light_list *, const tt_material *, const float *,
                                       const float *, float *)>(
                        [](tt_net_rendition *, const tt_light_list *, const tt_material *, const float *plane,
                           const float *, float *out) {
                            // Brighter the more the plane faces +z.
                            out[0] = out[1] = out[2] = plane ? plane[2] : 0.0f;
                            out[3] = 1.0f;
                        }));
    rec_->intercept(&tt_driver_actions::draw_dc_colorized_polytriangle,
                    std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, const uint32_t *, int32_t)>(
                        [&colours](tt_net_rendition *, int32_t n, const tt_dc_point *, const uint32_t *c, int32_t) {
                            // There is one colour for each three points, and the mask drops the
                            // top byte so that only the three colour channels are compared.
                            for (int32_t i = 0; i < -n / 3; ++i)
                                colours.push_back(c[i] & 0xFFFFFF);
                        }));
    // rendition_ is read again after each take, because the part to be written belongs to the
    // rendition that the modify call returned.
    take(modify_face_rendition(rendition_));
    rendition_->face->lights = new_light_list(display_);
    take(modify_transform_rendition(rendition_));
    rendition_->transform->flags |= TRANSFORM_SOFTWARE_LIGHTING;

    tt_tristrip *set = drawn_set({9, 8}, 0);
    tt_polyhedron_cache *cache = set->cache;
    cache->face_count = 2;
    cache->face_planes = static_cast<float *>(new_aligned_block(2, 16));
    // Two planes of four floats, with z values 1 and 0.5. The greys become 255 and, from 127.5 cut
    // down, 127, which is 0x7F in each channel.
    const float planes[8] = {0, 0, 1, 0, 0, 0, 0.5f, 0};
    std::memcpy(cache->face_planes, planes, sizeof planes);
    capture_transparent_strip_set(set, rendition_, nullptr, 0);
    release_tristrip_sets(set);
    replay();
    EXPECT_EQ(colours, (std::vector<uint32_t>{0xFFFFFF, 0x7F7F7F}));
}

TEST_F(SortedStripSetsTest, ASetWithoutTransformedPointsIsNotCaptured)
{
    tt_tristrip *set = drawn_set({1}, 0);
    free_polyhedron_cache(set->cache);
    // Cleared because the cache has just been freed; the release at the end must not reach it
    // again.
    set->cache = nullptr;
    capture_transparent_strip_set(set, rendition_, nullptr, 0);
    EXPECT_EQ(display_->capture_count, 0);
    release_tristrip_sets(set);
}

TEST_F(SortedStripSetsTest, KeepingASetMakesItsDataItsOwn)
{
    const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int32_t list[4] = {3, 0, 1, 2};
    tt_tristrip *set = new_tristrip_set(4, list, nullptr);
    // The points are the test's own array, only lent to the set, as the borrowed flag below says.
    set->points = const_cast<float *>(points);
    set->vertex_count = 3;
    set->strip_flags = static_cast<uint16_t>(set->strip_flags | STRIP_BORROWED_VERTEX_DATA);
    keep_tristrip_set(set);
    EXPECT_EQ(set->reference_count, 2);
    // Keeping the set must copy the points: the address changes, the owning flag is set, and the
    // second point's x is still 1.
    EXPECT_NE(set->points, points);
    EXPECT_TRUE(set->strip_flags & STRIP_OWNS_VERTEX_DATA);
    EXPECT_EQ(set->points[3], 1.0f);
    // One release for the reference from creation and one for the reference that keeping added.
    release_tristrip_sets(set);
    release_tristrip_sets(set);
}

} // namespace
