// Transparency ordering: the depth-key sort, the ordering codes and
// groups, drawing each kind through the table in use, transparent shells
// merged through the heap, and the finish routine of the deferred passes.
#include <algorithm>
#include <cstring>
#include <random>

#include "depth_sort_fixture.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/shell.h"
#include "database/pathnames.h"
#include "database/segments.h"
#include "runtime/memory_pool.h"
#include "text/glyph_cache.h"

namespace {

// Fixture for tests that capture primitives through rendition_, take them back from display_, and
// compare the order in which they reach the recording driver rec_. The watch functions put an
// observer on one driver slot, and the observer appends to the vectors at the bottom. Nothing here
// empties those vectors, so a test that draws twice sees both draws added together.
class OrderingTest : public DepthSortTest {
protected:
    /* A polygon item at depth z whose first x tells it apart. */
    void polygon_at(float x, float z)
    {
        // The three corners share one depth, so the minimum and the maximum are both z and the
        // painters key and the z sort key rank such polygons alike. The y values differ so that
        // the triangle has an area.
        const tt_dc_point pts[3] = {{x, 0, z}, {x + 1, 0, z}, {x, 1, z}};
        capture_dc_polygon(rendition_, 3, pts);
    }
    /* The first x of every polygon drawn, in order. */
    std::vector<float> polygons_drawn()
    {
        return polygon_xs_;
    }
    // Must run before the draw that is to be observed. Calls on an intercepted slot still appear
    // in call_names(), which lets a test check both the order and the contents.
    void watch_polygons()
    {
        rec_->intercept(&tt_driver_actions::draw_dc_polygon,
                        std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                            [this](tt_net_rendition *, int32_t, const tt_dc_point *p) { polygon_xs_.push_back(p[0].x); }));
    }
    /* A strip set of separate triangles, triangle k at depth depths[k],
     * its vertex data owned. */
    static tt_tristrip *strips_at(const std::vector<float> &depths)
    {
        // The list gives a length and then that many vertex indices for each triangle. For two
        // depths it is 3,0,1,2,3,3,4,5, so the length passed on is four times the number of
        // triangles.
        const int32_t n = static_cast<int32_t>(depths.size());
        std::vector<int32_t> list;
        for (int32_t k = 0; k < n; ++k)
            list.insert(list.end(), {3, 3 * k, 3 * k + 1, 3 * k + 2});
        // The zeroed block leaves the fields not set below at zero or null.
        auto *set = static_cast<tt_tristrip *>(pool_alloc_zeroed(sizeof(tt_tristrip)));
        build_tristrip_set(set, static_cast<int32_t>(list.size()), list.data(), nullptr);
        // This count belongs to the test. Capturing adds one of its own, so callers decrement
        // directly afterwards and leave the capture as the last holder.
        set->reference_count = 1;
        set->vertex_count = 3 * n;
        set->points = new_point_block(3 * n);
        for (int32_t k = 0; k < n; ++k)
            for (int32_t v = 0; v < 3; ++v) {
                // Points lie as three consecutive floats, and triangle k starts at vertex 3k.
                // Vertex 2 of triangle 1 is vertex 5, at float offset 15.
                float *p = set->points + 3 * (3 * k + v);
                // The x value names both triangle and corner: 102 is corner 2 of triangle 1. The
                // expected values in the shell tests are read this way.
                p[0] = static_cast<float>(100 * k + v);
                p[1] = static_cast<float>(v == 2);
                p[2] = depths[static_cast<size_t>(k)];
            }
        set->strip_flags = STRIP_OWNS_VERTEX_DATA;
        return set;
    }
    /* The first x of each triangle handed to the polytriangle action, and
     * the calls' sizes. */
    void watch_triangles()
    {
        rec_->intercept(&tt_driver_actions::draw_dc_polytriangle,
                        std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                            [this](tt_net_rendition *, int32_t n, const tt_dc_point *p) {
                                // Separate triangles come with a negative count: n = -6 means six
                                // points, so i takes 0 and 3 and two triangles are noted. A
                                // positive count makes the loop body run zero times, so such a
                                // call adds nothing.
                                for (int32_t i = 0; i < -n; i += 3)
                                    triangle_xs_.push_back(p[i].x);
                            }));
    }

    std::vector<float> polygon_xs_, triangle_xs_;
};

TEST_F(OrderingTest, DepthKeySortMatchesADescendingSortWithCompanions)
{
    // The fixed seed makes the keys repeat from run to run, so a failing size can be reproduced.
    std::mt19937 random(7);
    // The sizes run from nothing to sort, through single and paired keys, up to long arrays that
    // need repeated partitioning.
    for (int size : {0, 1, 2, 33, 34, 100, 1000, 5000}) {
        // An upper bound of 3 yields just four different keys and therefore long runs of ties,
        // while a million yields few.
        for (int distinct : {3, 1000000}) {
            std::vector<float> keys(static_cast<size_t>(size));
            std::uniform_int_distribution<int> value(0, distinct);
            for (float &k : keys)
                k = static_cast<float>(value(random));
            std::vector<void *> companions(keys.size());
            // The companion is computed from its key, so a pair that got separated shows up after
            // the sort: key 3 must still carry 49. The largest value, 1000000 * 16 + 1 = 16000001,
            // is below 2^24, so float arithmetic keeps it exact. Equal keys have equal companions,
            // which means the order among ties is not tested.
            for (size_t i = 0; i < keys.size(); ++i)
                companions[i] = reinterpret_cast<void *>(static_cast<uintptr_t>(keys[i] * 16 + 1));
            // Both bounds are inclusive. An empty array would give the range 0 to -1 and has no
            // first element, so it is skipped.
            if (size)
                quick_sort_depth_keys(keys.data(), companions.data(), 0, size - 1, DEPTH_SORT_LIMIT);
            // Ascending when read backwards means descending when read forwards, with ties
            // allowed.
            EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend())) << size << " " << distinct;
            for (size_t i = 0; i < keys.size(); ++i)
                ASSERT_EQ(reinterpret_cast<uintptr_t>(companions[i]), static_cast<uintptr_t>(keys[i] * 16 + 1));
        }
    }
    // A depth limit of 0 finishes by the exchange sort.
    std::vector<float> keys = {1, 5, 3, 5, 2};
    std::vector<void *> companions(keys.size());
    // The range 0 to 4 covers the five keys. With no depth left for partitioning, the result must
    // still be fully descending and keep both fives.
    quick_sort_depth_keys(keys.data(), companions.data(), 0, 4, 0);
    EXPECT_EQ(keys, (std::vector<float>{5, 5, 3, 2, 1}));
}

TEST_F(OrderingTest, CodesChooseTheKey)
{
    // Painters: greatest depth maximum first; z sort: depth min + max.
    polygon_at(1, 10);  // depths 10..10
    const tt_dc_point tall[3] = {{2, 0, 0}, {3, 0, 15}, {2, 1, 0}};  // 0..15: painters first, z sort last
    capture_dc_polygon(rendition_, 3, tall);
    polygon_at(3, 12);
    std::vector<float> order;
    auto first_xs = [](tt_hidden_item_node *head) {
        std::vector<float> xs;
        for (; head; head = head->next)
            xs.push_back(head->item->points[0]);
        return xs;
    };
    tt_hidden_item_node *tail = nullptr;
    // The keys are the depth maxima 10, 15 and 12 for items 1, 2 and 3, which gives 2, 3, 1. The
    // nodes are relinked, so the returned head replaces the one passed in, and tail receives the
    // last node.
    tt_hidden_item_node *head = sort_transparent_items(take_list_in_capture_order(), 3, ORDER_PAINTERS, &tail);
    EXPECT_EQ(first_xs(head), (std::vector<float>{2, 3, 1}));
    EXPECT_EQ(tail->item->points[0], 1.0f);
    // The keys are now 10+10=20, 0+15=15 and 12+12=24, so the tall polygon moves from first to
    // last. A null tail pointer is accepted when the caller does not need the end.
    head = sort_transparent_items(head, 3, ORDER_Z_SORT_ONLY, nullptr);
    EXPECT_EQ(first_xs(head), (std::vector<float>{3, 1, 2}));
    // Code 0 does no sorting but still has to report the last node, here item 2.
    head = sort_transparent_items(head, 3, 0, &tail);  // unchanged
    EXPECT_EQ(first_xs(head), (std::vector<float>{3, 1, 2}));
    EXPECT_EQ(tail->item->points[0], 2.0f);
    // These items were not drawn, so the test has to release the list itself.
    release_hidden_node_list(head);
    // An empty list yields a null head and also overwrites tail, which still held a node of the
    // list just released.
    EXPECT_EQ(sort_transparent_items(nullptr, 0, ORDER_PAINTERS, &tail), nullptr);
    EXPECT_EQ(tail, nullptr);
}

TEST_F(OrderingTest, PrioritiesDrawLowestFirstAndGroupsOpenInPlace)
{
    // Items with priorities 5, 1 and an empty group and a group of two.
    TC_Open_Segment("/p");
    TC_Close_Segment();
    tt_segment *segment = find_one_segment("/p");
    // Captured items take their priority from the current item, so changing segment->priority
    // between captures gives the polygons different priorities.
    display_->current_item = &segment->header;
    segment->priority = 5;
    polygon_at(5, 0);
    segment->priority = 1;
    polygon_at(1, 0);
    // Builds a group the way a capture would: members are captured while open_group is set and so
    // land in the group, then a node for the group itself is pushed onto the display's list.
    auto make_group = [&](int32_t priority, std::vector<float> members) {
        auto *group = static_cast<tt_hidden_item_group *>(pool_alloc_zeroed(sizeof(tt_hidden_item_group)));
        display_->open_group = group;
        for (float x : members) {
            // Member priorities are ten times x, so 2.7 gets 27 and 2.2 gets 22. They are far
            // above the outer priorities on purpose: if members were ranked against outer items,
            // they would come after the polygon of priority 5.
            segment->priority = static_cast<int32_t>(x * 10);
            polygon_at(x, 0);
        }
        // The group must be closed before its own node is linked, or later polygons would go on
        // landing inside it.
        display_->open_group = nullptr;
        auto *node = static_cast<tt_hidden_item_node *>(pool_alloc_zeroed(sizeof(tt_hidden_item_node)));
        auto *item = static_cast<tt_hidden_item *>(pool_alloc_zeroed(sizeof(tt_hidden_item)));
        node->item = item;
        node->priority = priority;
        item->kind = HIDDEN_GROUP;
        item->reference_count = 1;
        item->data = group;
        // The capture list has its newest node in front, and the count must grow along with it.
        node->next = display_->capture_list;
        display_->capture_list = node;
        ++display_->capture_count;
    };
    // A group without members has to disappear from the sorted list and leave no gap in the links.
    make_group(3, {});
    make_group(2, {2.7f, 2.2f});
    display_->current_item = nullptr;
    tt_hidden_item_node *tail = nullptr;
    // The count of 4 is that of the top-level nodes, two polygons and two groups; members are not
    // included.
    tt_hidden_item_node *head = sort_transparent_items(take_list_in_capture_order(), 4, ORDER_PRIORITY, &tail);
    std::vector<float> xs;
    for (tt_hidden_item_node *n = head; n; n = n->next)
        xs.push_back(n->item->points[0]);
    // The outer order is 1, 2, 3, 5. The group of priority 2 is replaced by its members in their
    // own order, 22 before 27, and the empty group of priority 3 adds nothing.
    EXPECT_EQ(xs, (std::vector<float>{1, 2.2f, 2.7f, 5}));
    // Expanding groups changes the list, so tail and its null link are checked on the result.
    EXPECT_EQ(tail->item->points[0], 5.0f);
    EXPECT_EQ(tail->next, nullptr);
    release_hidden_node_list(head);
}

TEST_F(OrderingTest, AnEmptyListDrawsNothingAndCodeZeroKeepsCaptureOrder)
{
    // Both the drawing routine and the finish routine accept having nothing to draw and make no
    // driver call.
    draw_sorted_items(display_, nullptr);
    defer_hidden_transparency(display_);
    EXPECT_TRUE(rec_->calls().empty());

    watch_polygons();
    polygon_at(1, 5);
    polygon_at(2, 50);
    polygon_at(3, 20);
    defer_hidden_transparency(display_);  // the options' algorithm 0: no ordering
    EXPECT_EQ(polygons_drawn(), (std::vector<float>{1, 2, 3}));
    // The finish routine consumes the capture: list, count and blocks are reset so that the next
    // pass starts empty.
    EXPECT_EQ(display_->capture_list, nullptr);
    EXPECT_EQ(display_->capture_count, 0);
    EXPECT_EQ(display_->capture_blocks, nullptr);
    EXPECT_EQ(display_->sorted_transparency, 0);
}

TEST_F(OrderingTest, TheFinishRoutineOrdersByTheTransparencySettingsUnderItsOwnTable)
{
    take(modify_effects_rendition(rendition_));
    rendition_->effects->transparency_deferred = RENDITION_YES;
    rendition_->effects->transparency_hsr_algorithm = ORDER_PAINTERS;
    take(modify_options_rendition(rendition_));
    // Algorithm 0 in the options would keep the capture order 1, 2, 3. The expected order
    // therefore shows that the transparency setting in the effects was the one used.
    rendition_->options->hsr_algorithm = 0;
    // The table name and the sorted word are noted during the draw, because both have their former
    // values again once the finish routine returns.
    const char *table_name = nullptr;
    int32_t sorted_word = 0;
    // With these effects the polygons reach the colorized slot, so that is the slot to observe.
    rec_->intercept(&tt_driver_actions::draw_dc_colorized_polygon,
                    std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, uint32_t)>(
                        [&](tt_net_rendition *r, int32_t, const tt_dc_point *p, uint32_t) {
                            polygon_xs_.push_back(p[0].x);
                            table_name = r->display->actions->name;
                            sorted_word = r->display->sorted_transparency;
                        }));
    polygon_at(1, 5);
    polygon_at(2, 50);
    polygon_at(3, 20);
    // Saved to check that the routine puts the display's own action table back after drawing under
    // the temporary one.
    tt_driver_actions *own = display_->actions;
    defer_hidden_transparency(display_);
    // The depths are 5, 50 and 20, so deepest first is 2, 3, 1.
    EXPECT_EQ(polygon_xs_, (std::vector<float>{2, 3, 1}));
    ASSERT_NE(table_name, nullptr);
    EXPECT_STREQ(table_name, "hidden transparency");
    EXPECT_EQ(sorted_word, -1);
    EXPECT_EQ(display_->actions, own);
    EXPECT_EQ(display_->sorted_transparency, 0);
}

TEST_F(OrderingTest, TheFirstItemDrawnWithBlendingChoosesTheOrderWhenTheFirstItemDoesNot)
{
    // Items drawn with blending order by their transparency algorithm
    // (painters: deepest first) even behind a first item that was drawn
    // without blending and whose own transparency algorithm is "none".
    tt_net_rendition *plain = rendition_;
    // Working on a clone leaves the plain rendition without blending, so the two can be used side
    // by side in one capture list.
    rendition_ = modify_effects_rendition(clone_net_rendition(plain));
    rendition_->effects->transparency_deferred = RENDITION_YES;
    rendition_->effects->transparency_hsr_algorithm = ORDER_PAINTERS;
    const char *table_name = nullptr;
    // Shared by both slots, since a polygon counts here whether it arrives plain or colorized and
    // the order runs across the two.
    auto record = [&](tt_net_rendition *r, const tt_dc_point *p) {
        polygon_xs_.push_back(p[0].x);
        table_name = r->display->actions->name;
    };
    rec_->intercept(&tt_driver_actions::draw_dc_polygon,
                    std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                        [&](tt_net_rendition *r, int32_t, const tt_dc_point *p) { record(r, p); }));
    rec_->intercept(&tt_driver_actions::draw_dc_colorized_polygon,
                    std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *, uint32_t)>(
                        [&](tt_net_rendition *r, int32_t, const tt_dc_point *p, uint32_t) { record(r, p); }));
    polygon_at(2, 20);
    polygon_at(3, 50);
    tt_net_rendition *blending = rendition_;
    rendition_ = plain;  // the newest item, first in the list, without blending
    polygon_at(1, 35);
    // The fixture's member goes back to the blending rendition before the plain one is freed, so
    // that it does not keep a freed pointer. The item captured with the plain one is still drawn
    // after this.
    rendition_ = blending;
    free_net_rendition(plain);
    defer_hidden_transparency(display_);
    // The depths are 35, 20 and 50 for items 1, 2 and 3, so painters order is 3, 1, 2. Neither
    // capture order (2, 3, 1) nor list order (1, 3, 2) would match.
    EXPECT_EQ(polygon_xs_, (std::vector<float>{3, 1, 2}));
    ASSERT_NE(table_name, nullptr);
    EXPECT_STREQ(table_name, "hidden transparency");
}

TEST_F(OrderingTest, AnItemBetweenTwoShellTrianglesIsDrawnBetweenThem)
{
    watch_polygons();
    watch_triangles();
    tt_tristrip *strips = strips_at({30, 10});  // triangle 0 deeper than triangle 1
    capture_polyhedron(rendition_, nullptr, 0, strips, nullptr, 0);
    // The count goes from 2 back to 1. A plain decrement is enough because the capture still holds
    // the set.
    --strips->reference_count;  // the capture holds its own count
    polygon_at(7, 20);
    // The shell counts as one item however many triangles it has. Its maximum of 30 puts it ahead
    // of the polygon at 20.
    tt_hidden_item_node *head = sort_transparent_items(take_list_in_capture_order(), 2, ORDER_PAINTERS, nullptr);
    draw_sorted_items(display_, head);
    // Triangles are gathered in a batch, so the flush is needed before the driver calls can be
    // compared.
    flush_dc_primitive_batch(display_);
    // Opening the shell puts its triangles in the heap. The one at 30 is drawn before the polygon
    // at 20 and the one at 10 after it, which splits the shell into two driver calls.
    EXPECT_EQ(rec_->call_names(),
              (std::vector<std::string>{"draw_dc_polytriangle", "draw_dc_polygon", "draw_dc_polytriangle"}));
    EXPECT_EQ(triangle_xs_, (std::vector<float>{2, 102}));  // a triangle's first corner is its last vertex
    EXPECT_EQ(display_->shell_heap, nullptr);
}

TEST_F(OrderingTest, TrianglesLeftInTheHeapAreDrainedAtTheEnd)
{
    watch_triangles();
    tt_tristrip *strips = strips_at({3, 5, 4});
    capture_polyhedron(rendition_, nullptr, 0, strips, nullptr, 0);
    --strips->reference_count;
    polygon_at(7, 20);  // deeper than every shell triangle
    tt_hidden_item_node *head = sort_transparent_items(take_list_in_capture_order(), 2, ORDER_PAINTERS, nullptr);
    // The polygon at 20 goes first and the shell is last in the list. No later item pushes the
    // triangles out, so the end of the list has to empty the heap.
    draw_sorted_items(display_, head);
    flush_dc_primitive_batch(display_);
    // With nothing drawn in between, the three triangles share one batched call.
    EXPECT_EQ(rec_->call_names(), (std::vector<std::string>{"draw_dc_polygon", "draw_dc_polytriangle"}));
    EXPECT_EQ(triangle_xs_, (std::vector<float>{102, 202, 2}));  // depths 5, 4, 3
    EXPECT_EQ(display_->shell_heap, nullptr);
}

TEST_F(OrderingTest, ShellsWithTiedKeysStillDrain)
{
    // Two shells whose triangles all lie at one depth: every round of the
    // drain ties the top with its child.
    watch_triangles();
    for (int s = 0; s < 2; ++s) {
        tt_tristrip *strips = strips_at({8, 8, 8});
        capture_polyhedron(rendition_, nullptr, 0, strips, nullptr, 0);
        --strips->reference_count;
    }
    tt_hidden_item_node *head = sort_transparent_items(take_list_in_capture_order(), 2, ORDER_PAINTERS, nullptr);
    draw_sorted_items(display_, head);
    flush_dc_primitive_batch(display_);
    // Ties leave the order open, so the test counts: two shells of three triangles must give six,
    // with none lost or drawn twice.
    EXPECT_EQ(triangle_xs_.size(), 6u);
}

TEST_F(OrderingTest, BackFacesOfACulledShellAreDroppedAndAnAllBackShellLeavesNoHeap)
{
    take(modify_transform_rendition(rendition_));
    rendition_->transform->flags |= TRANSFORM_CULL_BACK_FACES;
    watch_triangles();
    // One entry per triangle, where zero marks a back face. The entries matter here because the
    // rendition asks for back faces to be culled.
    const int32_t all_back[2] = {0, 0};
    tt_tristrip *strips = strips_at({3, 4});
    capture_polyhedron(rendition_, nullptr, 0, strips, all_back, 2);
    --strips->reference_count;
    draw_sorted_items(display_, take_list_in_capture_order());
    // With no triangle left after culling, no heap may remain. This is checked before the flush,
    // directly after the draw.
    EXPECT_EQ(display_->shell_heap, nullptr);
    flush_dc_primitive_batch(display_);
    EXPECT_TRUE(triangle_xs_.empty());

    const int32_t one_front[2] = {0, 1};
    // A new set is needed because the first one was left to its capture, which has already been
    // drawn.
    strips = strips_at({3, 4});
    capture_polyhedron(rendition_, nullptr, 0, strips, one_front, 2);
    --strips->reference_count;
    draw_sorted_items(display_, take_list_in_capture_order());
    flush_dc_primitive_batch(display_);
    // Triangle 0 is dropped and triangle 1 stays, seen by its corner x of 102. The first half
    // added nothing to the vector, so the comparison covers the second draw alone.
    EXPECT_EQ(triangle_xs_, (std::vector<float>{102}));
}

TEST_F(OrderingTest, ShellCapturesDrawWithoutDepthWrites)
{
    tt_tristrip *strips = strips_at({3});
    capture_polyhedron(rendition_, nullptr, 0, strips, nullptr, 0);
    --strips->reference_count;
    tt_hidden_item *item = display_->capture_list->item;
    auto *record = static_cast<tt_capture_polyhedron *>(item->data);
    // The capture draws with a rendition of its own in which depth writes are off. The caller's
    // rendition must stay as it was, since other primitives go on using it.
    EXPECT_NE(record->front, rendition_);
    EXPECT_EQ(record->front->transform->depth_writes_off, RENDITION_YES);
    EXPECT_EQ(rendition_->transform->depth_writes_off, RENDITION_NO);
    // The vertex arrays are shared with the caller through the reference count and not copied.
    EXPECT_EQ(record->arrays, strips);
    EXPECT_EQ(strips->reference_count, 1);  // the capture's own count
}

std::vector<size_t> g_heap_sizes;
// Logs the size of each heap request and passes it on to malloc. A plain function carries no state
// of its own, so the log is a global that has to be cleared before use.
void *counting_heap(size_t size)
{
    g_heap_sizes.push_back(size);
    return std::malloc(size);
}

TEST_F(OrderingTest, EdgedPolygonsDrawRunsOfVisibleEdges)
{
    struct Case {
        std::vector<int32_t> flags;  // flag k: edge k-1 -> k; flag 0: closing edge
        std::vector<std::pair<int32_t, int32_t>> runs;  // (first point, point count)
    } cases[] = {
        {{1, 1, 1, 1, 1}, {{0, 6}}},         // all edges: one run closing back to the first point
        {{0, 1, 1, 1, 1}, {{0, 5}}},         // all but the closing edge
        {{1, 0, 0, 0, 0}, {{4, 2}}},         // the closing edge alone
        {{0, 1, 0, 1, 1}, {{0, 2}, {2, 3}}}, // two runs
        {{1, 1, 1, 0, 0}, {{0, 3}, {4, 2}}}, // the closing edge is not joined to a run from point 0
        {{0, 0, 0, 0, 0}, {}},
    };
    for (const Case &c : cases) {
        rec_->clear();
        std::vector<std::pair<int32_t, int32_t>> runs;
        // Installed anew for each case, because the lambda refers to the runs vector of the
        // current pass through the loop.
        rec_->intercept(&tt_driver_actions::draw_dc_polyline,
                        std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                            [&](tt_net_rendition *, int32_t n, const tt_dc_point *p) {
                                // Point i has x = i, so the first x of a run is the index of its
                                // first point.
                                const int32_t first = static_cast<int32_t>(p[0].x);
                                runs.push_back({first, n});
                                // A run that goes past index 4 includes the closing edge. For {4,
                                // 2} the sum is 6, so its second point must be point 0 again; {2,
                                // 3} sums to 5 and ends at point 4.
                                if (first + n > 5) {
                                    EXPECT_EQ(p[n - 1].x, 0.0f);  // the copy of the first point
                                }
                            }));
        std::vector<int32_t> flags = c.flags;
        // The edge record points into the local flags vector, so both must stay alive until the
        // draw is over.
        tt_capture_edges edges{flags.data()};
        tt_dc_point pts[5];
        for (int i = 0; i < 5; ++i)
            pts[i] = {static_cast<float>(i), static_cast<float>(i * i), 1};
        capture_dc_polygon(rendition_, 5, pts);
        tt_hidden_item_node *node = display_->capture_list;
        // Turns an ordinary captured polygon into an edged one by changing its kind and attaching
        // the edge flags.
        node->item->kind = HIDDEN_EDGED_POLYGON;
        node->item->data = &edges;
        // The node is detached from the display by hand, with list and count reset together, since
        // it goes straight to the drawing routine.
        display_->capture_list = nullptr;
        display_->capture_count = 0;
        draw_sorted_items(display_, node);
        EXPECT_EQ(runs, c.runs);
        // The interior is drawn once in each case, even when no edge is visible.
        EXPECT_EQ(rec_->calls("draw_dc_polygon").size(), 1u);
    }
}

TEST_F(OrderingTest, LongEdgedPolygonsTakeAPoolBufferAndShortOnesTheLocalOne)
{
    // With the closing copy of the first point, the two sizes need 301 and 256 points. The first
    // is expected to request a buffer and the second is not.
    for (int32_t n : {300, 255}) {
        std::vector<tt_dc_point> pts(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            pts[static_cast<size_t>(i)] = {static_cast<float>(i), static_cast<float>(i % 7), 1};
        std::vector<int32_t> flags(static_cast<size_t>(n), 1);
        tt_capture_edges edges{flags.data()};
        capture_dc_polygon(rendition_, n, pts.data());
        tt_hidden_item_node *node = display_->capture_list;
        node->item->kind = HIDDEN_EDGED_POLYGON;
        node->item->data = &edges;
        display_->capture_list = nullptr;
        display_->capture_count = 0;
        new_dc_primitive_batch(display_);
        rec_->clear();
        int32_t drawn = 0;
        rec_->intercept(&tt_driver_actions::draw_dc_polyline,
                        std::function<void(tt_net_rendition *, int32_t, const tt_dc_point *)>(
                            [&](tt_net_rendition *, int32_t count, const tt_dc_point *) { drawn = count; }));
        // The log is cleared and the heap function swapped directly around the draw, so requests
        // made while capturing are left out.
        g_heap_sizes.clear();
        tt_heap_request saved = set_heap_request(counting_heap);
        draw_sorted_items(display_, node);
        set_heap_request(saved);
        // With every edge visible there is a single run, which ends in a copy of the first point.
        EXPECT_EQ(drawn, n + 1);
        const size_t buffer = sizeof(tt_dc_point) * static_cast<size_t>(n + 1);
        // A request counts as the run buffer when it is at least that large and less than 256
        // bytes larger. The margin leaves room for allocator overhead and keeps unrelated requests
        // from matching.
        const bool pooled =
            std::any_of(g_heap_sizes.begin(), g_heap_sizes.end(), [&](size_t s) { return s >= buffer && s < buffer + 256; });
        EXPECT_EQ(pooled, n == 300) << n;
    }
}

TEST_F(OrderingTest, EachKindReachesItsAction)
{
    const tt_dc_point seg[2] = {{0, 0, 1}, {4, 4, 1}};
    const uint32_t color = 0xFF00FF00;
    const uint32_t two_colors[2] = {color, color};
    capture_dc_polyline(rendition_, 2, seg);
    capture_dc_colorized_polyline(rendition_, 2, seg, &color, 1);
    capture_dc_gouraud_polyline(rendition_, 2, seg, two_colors);
    capture_dc_polydot(rendition_, 1, seg);
    capture_dc_colorized_polydot(rendition_, 1, seg, &color, 1);
    // The outline repeats its first point at the end. The colorized polygon below uses just the
    // first three.
    const tt_dc_point loop[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    capture_dc_outlined_polygon(rendition_, 4, loop);
    capture_dc_colorized_polygon(rendition_, 3, loop, color);
    // The list is drawn unsorted, so the expected names follow the order of the captures.
    draw_sorted_items(display_, take_list_in_capture_order());
    flush_dc_primitive_batch(display_);
    EXPECT_EQ(rec_->call_names(),
              (std::vector<std::string>{"draw_dc_polyline", "draw_dc_colorized_polyline", "draw_dc_gouraud_polyline",
                                        "draw_dc_dots", "draw_dc_colorized_dots", "draw_dc_face",
                                        "draw_dc_colorized_polygon"}));
    // Recorded argument numbers leave out the rendition: 0 is the count, 1 the points, 2 the
    // colours. A polyline captured with a single colour is handed on with a colour count of -1.
    EXPECT_EQ(rec_->calls("draw_dc_colorized_polyline")[0].i(3), -1);
    EXPECT_EQ(static_cast<uint32_t>(rec_->calls("draw_dc_colorized_polygon")[0].i(2)), color);
}

TEST_F(OrderingTest, ImagesAreClippedToTheWindow)
{
    take(modify_transform_rendition(rendition_));
    int32_t *window = rendition_->transform->pixel_rectangle;
    // The rectangle holds first and last column, then first and last row, all inclusive: columns 0
    // to 99 and rows 0 to 49.
    window[0] = 0, window[1] = 99, window[2] = 0, window[3] = 49;
    uint8_t pixels[60][4] = {};
    const void *rows[60];
    for (int r = 0; r < 60; ++r)
        rows[r] = pixels[r];
    const tt_dc_point upper_left{-5, 55, 2}, lower_right{-2 + 4, 0, 2};  // columns -5..2, rows 55..0
    capture_dc_image(rendition_, &upper_left, &lower_right, 0, 1, 4, rows, nullptr, nullptr, nullptr);
    // The capture has a row table of its own, so the expected address is taken from there. It is
    // read before the draw consumes the item and later used just as a number to compare.
    const void *const *own_rows = static_cast<tt_capture_image *>(display_->capture_list->item->data)->rows;
    draw_sorted_items(display_, take_list_in_capture_order());
    std::vector<recorded_call> calls = rec_->calls("draw_dc_image");
    ASSERT_EQ(calls.size(), 1u);
    // Columns -5 to -1 lie left of the window, and rows 55 to 50 lie outside its last row 49. That
    // moves the start column by 5 and the row table by 6 entries.
    EXPECT_EQ(calls[0].i(2), 5);                                      // start column advanced by 5
    EXPECT_EQ(calls[0].i(5), reinterpret_cast<intptr_t>(own_rows + 6));  // 55 - 49 rows skipped
    (void)own_rows;
}

} // namespace

namespace {

TEST_F(OrderingTest, RasterTextIsCopiedAndDrawnAtItsBox)
{
    tt_glyph_bitmap glyph{};
    uint8_t bits[4] = {0xF0, 0x0F, 0xF0, 0x0F};
    glyph.bitmap = bits;
    glyph.width = 4;
    glyph.height = 4;
    glyph.bytes_per_row = 1;
    glyph.format = GLYPH_FORMAT_BITS;
    // The box measures 8 by 8 while the bitmap is 4 by 4, so the extents checked below can come
    // only from these corners.
    const tt_dc_point corners[4] = {{10, 20, 3}, {10, 28, 3}, {18, 28, 3}, {18, 20, 3}};
    capture_dc_raster_text(rendition_, corners, &glyph);
    tt_hidden_item *item = display_->capture_list->item;
    auto *text = static_cast<tt_capture_raster_text *>(item->data);
    ASSERT_NE(text->glyph, nullptr);
    // The glyph is copied at capture, so the caller may change or drop its own bitmap before the
    // deferred draw.
    EXPECT_NE(text->glyph, &glyph);
    EXPECT_EQ(item->x_min, 10.0f);
    EXPECT_EQ(item->x_max, 18.0f);
    EXPECT_EQ(item->y_min, 20.0f);
    EXPECT_EQ(item->y_max, 28.0f);
    std::vector<float> seen;
    const tt_glyph_bitmap *drawn = nullptr;
    rec_->intercept(&tt_driver_actions::draw_dc_glyph_bitmap,
                    std::function<void(tt_net_rendition *, const tt_dc_point *, const tt_glyph_bitmap *)>(
                        [&](tt_net_rendition *, const tt_dc_point *c, const tt_glyph_bitmap *g) {
                            for (int k = 0; k < 4; ++k)
                                seen.insert(seen.end(), {c[k].x, c[k].y});
                            drawn = g;
                        }));
    // Taken before the draw, which consumes the item holding it. The driver must receive this copy
    // and the four corners in their original order.
    tt_glyph_bitmap *copy = text->glyph;
    draw_sorted_items(display_, take_list_in_capture_order());
    EXPECT_EQ(seen, (std::vector<float>{10, 20, 10, 28, 18, 28, 18, 20}));
    EXPECT_EQ(drawn, copy);
}

TEST_F(OrderingTest, LocalCuttingPlanesHandPrimitivesToTheClipRoutine)
{
    // With the cutting-plane bit set and no planes to cut by, the clip
    // routine hands the primitive on unchanged to the same slot of the
    // table in use (here the recording driver's): nothing is captured.
    take(modify_transform_rendition(rendition_));
    rendition_->transform->flags |= TRANSFORM_CUTTING_PLANES;
    const tt_dc_point tri[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    capture_dc_polytriangle(rendition_, 3, tri);
    capture_dc_polyline(rendition_, 2, tri);
    EXPECT_EQ(display_->capture_list, nullptr);
    EXPECT_FALSE(rec_->calls("draw_dc_polytriangle").empty());
    EXPECT_FALSE(rec_->calls("draw_dc_polyline").empty());
    // Polygons do not look at the bit.
    capture_dc_polygon(rendition_, 3, tri);
    EXPECT_NE(display_->capture_list, nullptr);
}

} // namespace
