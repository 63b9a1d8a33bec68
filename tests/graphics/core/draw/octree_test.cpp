// The loose octree: cells of split children, the growing root, growing
// upward, building from the segment tree, and the query passes against a
// display whose query actions are recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "attributes/cameras.h"
#include "attributes/driver.h"
#include "database/change_words.h"
#include "database/segments.h"
#include "draw/octree.h"
#include "runtime/world.h"
#include "tolvar.h"
#include "update/cache_release.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

tt_octree_box cube(float lo, float hi) { return tt_octree_box{{lo, lo, lo}, {hi, hi, hi}}; }

// Gives each test an empty world and live segments to index. A tree holds references to its
// segments, so tests free their trees before TearDown resets the system.
class OctreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Octree_Test");
    }
    void TearDown() override { TC_Reset_System(); }

    // A new live segment below "/scene".
    tt_segment *segment(const char *name)
    {
        TC_Open_Segment("/scene");
        const TC_Key key = TC_KCreate_Segment(name);
        TC_Close_Segment();
        // The pointer is borrowed. Tests below expect a reference count of 1 once the tree is
        // gone, so callers must not release it.
        return as_segment(find_internal_key_object(key));
    }
};

TEST_F(OctreeTest, SplitChildrenOverlapByThirtyPercent)
{
    const tt_octree_box cell = cube(0, 10);
    // The child number is a bit set: 0x1 picks the upper half in x, 0x2 in y and 0x4 in z. A child
    // spans 0.65 of the side, so 0..10 gives 0..6.5 and 3.5..10, which share 3 units.
    const tt_octree_box lower = octree_child_cell(cell, 0), upper = octree_child_cell(cell, 7);
    for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(lower.min[a], 0.0f);
        EXPECT_FLOAT_EQ(lower.max[a], 6.5f);
        EXPECT_FLOAT_EQ(upper.min[a], 3.5f);
        EXPECT_FLOAT_EQ(upper.max[a], 10.0f);
    }
    const tt_octree_box mixed = octree_child_cell(cell, 0x1 | 0x4);  // upper x and z, lower y
    EXPECT_FLOAT_EQ(mixed.min[0], 3.5f);
    EXPECT_FLOAT_EQ(mixed.max[1], 6.5f);
    EXPECT_FLOAT_EQ(mixed.min[2], 3.5f);

    // A node over 0..10 with threshold 1 splits on its second item: the
    // item spanning 3..7 fits no child and stays; 1..2 moves to child 0.
    tt_octree *tree = new_octree(1, 0, false);
    // A null node stands for the root, which this first insertion creates.
    octree_insert(tree, nullptr, segment("a"), cube(0, 10), 1);
    tree->root->flags = 0;  // built: no longer growing
    // 3 lies below the upper child's 3.5 and 7 above the lower child's 6.5, so neither half can
    // hold this box.
    octree_insert(tree, tree->root, segment("b"), cube(3, 7), 1);
    octree_insert(tree, tree->root, segment("c"), cube(1, 2), 1);
    tt_octree_node *root = tree->root;
    ASSERT_NE(root->children, nullptr);
    EXPECT_EQ(root->item_count, 2);  // 0..10 and 3..7
    ASSERT_NE(root->children[0], nullptr);
    EXPECT_EQ(root->children[0]->item_count, 1);
    // The content box follows the items and ends at 2, while the cell of this child reaches 6.5.
    EXPECT_FLOAT_EQ(root->children[0]->content.max[0], 2.0f);
    // Children are made on demand, so code walking the array has to expect null slots.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(root->children[i], nullptr) << i;
    free_octree(tree, nullptr);
}

TEST_F(OctreeTest, GrowingRootSplitsOnItsSixtyFifthItem)
{
    tt_octree *tree = new_octree(1, 0, false);
    tt_segment *s = segment("many");
    // The same segment goes in 64 times, as the tree does not merge duplicates. On the first round
    // tree->root is still null.
    for (int i = 0; i < 64; ++i)
        octree_insert(tree, tree->root, s, cube(static_cast<float>(i), static_cast<float>(i) + 0.5f), 1);
    // The threshold of 1 is long exceeded, but a growing root keeps its items unsplit up to 64 and
    // stretches its cell instead.
    EXPECT_EQ(count_octree_nodes(tree->root), 1);
    EXPECT_EQ(tree->root->item_count, 64);
    EXPECT_TRUE(tree->root->flags & OCTREE_GROWING);
    // The cell grew to hold every box.
    EXPECT_FLOAT_EQ(tree->root->cell.max[0], 63.5f);
    // The next item ends the growing phase and splits the root; this small box near the low corner
    // fits a child.
    octree_insert(tree, tree->root, s, cube(0.25f, 0.5f), 1);
    EXPECT_FALSE(tree->root->flags & OCTREE_GROWING);
    EXPECT_NE(tree->root->children, nullptr);
    EXPECT_GT(count_octree_nodes(tree->root), 1);
    free_octree(tree, nullptr);
    // Every item's reference went with the tree.
    EXPECT_EQ(s->header.reference_count, 1);
}

TEST_F(OctreeTest, BoxOutsideTheRootGrowsTheTreeUpward)
{
    struct Case {
        tt_octree_box box;
        // The new side is 10 / 0.65 = 15.384616, the size at which the old 0..10 cell is exactly
        // one child cell. On an axis growing downward the maximum stays at 10 and the minimum
        // becomes 10 - 15.384616 = -5.384616.
        float min[3], max[3];
        int32_t old_root_child;
    } cases[] = {
        // Sticking out above on every axis: the far sides move out.
        {cube(12, 13), {0, 0, 0}, {15.384616f, 15.384616f, 15.384616f}, 0},
        // Below on x only: x grows at its minimum side (bit 0x1); y and z
        // grow on the side the box lies nearer to leaving (here above).
        {tt_octree_box{{-3, 6, 6}, {-2, 7, 7}}, {10 - 15.384616f, 0, 0}, {10, 15.384616f, 15.384616f}, 1},
    };
    for (const Case &c : cases) {
        tt_octree *tree = new_octree(1, 0, false);
        octree_insert(tree, nullptr, segment("a"), cube(0, 10), 1);
        // With the growing flag still set, the root would widen its own cell and no new root would
        // appear above it.
        tree->root->flags = 0;
        tt_octree_node *old_root = tree->root;
        octree_insert(tree, tree->root, segment("b"), c.box, 1);
        tt_octree_node *root = tree->root;
        ASSERT_NE(root, old_root);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(root->cell.min[a], c.min[a], 1e-4) << a;
            EXPECT_NEAR(root->cell.max[a], c.max[a], 1e-4) << a;
        }
        ASSERT_NE(root->children, nullptr);
        EXPECT_EQ(root->children[c.old_root_child], old_root);
        EXPECT_EQ(old_root->parent, root);
        // The new box is held by the new root itself, next to the old root as a child.
        EXPECT_EQ(root->item_count, 1);
        // The old root is exactly a child cell of the new one.
        const tt_octree_box child = octree_child_cell(root->cell, c.old_root_child);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(child.min[a], old_root->cell.min[a], 1e-4);
            EXPECT_NEAR(child.max[a], old_root->cell.max[a], 1e-4);
        }
        free_octree(tree, nullptr);
    }
}

TEST_F(OctreeTest, BadBoxesAreNotIndexed)
{
    tt_octree *tree = new_octree(1, 0, false);
    tt_segment *s = segment("bad");
    // Comparisons with NaN are false, so a test for min > max alone would let this box through;
    // the next box is the plain inverted case, 2 > 1 in x.
    octree_insert(tree, nullptr, s, tt_octree_box{{0, 0, 0}, {NAN, 1, 1}}, 1);
    octree_insert(tree, nullptr, s, tt_octree_box{{2, 0, 0}, {1, 1, 1}}, 1);
    EXPECT_EQ(tree->root, nullptr);
    // A rejected box takes no reference to its segment, and the tree stays without a root, which
    // free_octree accepts.
    EXPECT_EQ(s->header.reference_count, 1);
    free_octree(tree, nullptr);
}

TEST_F(OctreeTest, MarksReachSegmentsAndClearAgain)
{
    tt_octree *tree = new_octree(1, 0, false);
    tt_segment *a = segment("a"), *b = segment("b"), *c = segment("c");
    octree_insert(tree, nullptr, a, cube(0, 10), 1);
    tree->root->flags = 0;
    octree_insert(tree, tree->root, b, cube(1, 2), 1);
    // Box 0..10 stays in the root, 1..2 goes to child 0 and 8..9 to child 7, so each segment sits
    // in a different node.
    octree_insert(tree, tree->root, c, cube(8, 9), 1);
    ASSERT_NE(tree->root->children, nullptr);
    tt_octree_node *child = tree->root->children[0];
    ASSERT_NE(child, nullptr);
    // Marking a node sets the matching flag on the segments in it. Neither the root's own item nor
    // the sibling's is touched, but the root records that something below it is marked.
    mark_octree_node(child, OCTREE_CULLED);
    EXPECT_TRUE(b->segment_flags & SEGMENT_OCCLUDED);
    EXPECT_FALSE(a->segment_flags & SEGMENT_OCCLUDED);
    EXPECT_FALSE(c->segment_flags & SEGMENT_OCCLUDED);
    EXPECT_TRUE(tree->root->flags & OCTREE_MARKED_BELOW);
    // A mark on the root reaches down to the items of its children, here c in child 7.
    mark_octree_node(tree->root, OCTREE_NEAR_OUTSIDE);
    EXPECT_TRUE(a->segment_flags & SEGMENT_NEAR_OUTSIDE);
    EXPECT_TRUE(c->segment_flags & SEGMENT_NEAR_OUTSIDE);
    // One call from the root clears both kinds of mark, on the nodes and on their segments.
    clear_octree_marks(tree->root);
    for (tt_segment *s : {a, b, c})
        EXPECT_EQ(s->segment_flags & (SEGMENT_OCCLUDED | SEGMENT_NEAR_OUTSIDE), 0u);
    EXPECT_EQ(child->flags & OCTREE_ANY_MARK, 0u);
    free_octree(tree, nullptr);
}

TEST_F(OctreeTest, BuildIndexesEverySegmentWithContent)
{
    TC_Open_Segment("/scene/left");
    const float line_a[6] = {0, 0, 0, 1, 1, 1};
    TC_Insert_Polyline(2, line_a);
    TC_Close_Segment();
    TC_Open_Segment("/scene/right");
    const float line_b[6] = {5, 5, 5, 6, 7, 8};
    TC_Insert_Polyline(2, line_b);
    TC_Close_Segment();
    TC_Open_Segment("/scene/empty");
    TC_Close_Segment();
    tt_segment *scene = segment("left");  // any child: its owner is /scene
    scene = reinterpret_cast<tt_segment *>(scene->header.owner);

    // The same scene is built twice: false gives a flat collection, true gives nodes. Both must
    // index the same three items and report the same overall box.
    for (bool use_octree : {false, true}) {
        tt_octree *tree = build_segment_octree(scene, nullptr, use_octree);
        ASSERT_NE(tree, nullptr);
        if (use_octree) {
            // /scene, left and right: the empty segment has no box.
            int32_t items = 0;
            std::vector<tt_octree_node *> stack{tree->root};
            while (!stack.empty()) {
                tt_octree_node *n = stack.back();
                stack.pop_back();
                if (!n)
                    continue;
                items += n->item_count;
                // All eight slots are pushed, empty ones included; the null test above drops them
                // when they are popped.
                if (n->children)
                    stack.insert(stack.end(), n->children, n->children + 8);
            }
            EXPECT_EQ(items, 3);
        } else {
            EXPECT_EQ(tree->collection->count, 3);
        }
        // The overall box joins both lines: the minimum 0 comes from left, the maximum z of 8 from
        // right.
        EXPECT_FLOAT_EQ(tree->overall.min[0], 0.0f);
        EXPECT_FLOAT_EQ(tree->overall.max[2], 8.0f);
        free_octree(tree, nullptr);
    }
}

TEST_F(OctreeTest, ItemBoxesComeFromTheItemsOwnPointsNotTheirStoredVolumes)
{
    // A cylinder's stored volume is the sphere around it (radius about
    // 5.1 here); the index boxes its two end circles instead.
    TC_Open_Segment("/scene/cylinder");
    const float first[3] = {0, 0, 0}, second[3] = {0, 0, 10};
    TC_KInsert_Cylinder(first, second, 1.0, "none");
    TC_Close_Segment();
    tt_segment *scene = reinterpret_cast<tt_segment *>(segment("cylinder")->header.owner);
    tt_octree *tree = build_segment_octree(scene, nullptr, false);
    ASSERT_NE(tree, nullptr);
    // Radius 1 around the z axis gives -1..1 in x and y and 0..10 in z. The sphere around (0, 0,
    // 5) would have reached about -5.1 in x.
    EXPECT_NEAR(tree->overall.min[0], -1.0f, 1e-5f);
    EXPECT_NEAR(tree->overall.max[1], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(tree->overall.min[2], 0.0f);
    EXPECT_FLOAT_EQ(tree->overall.max[2], 10.0f);
    free_octree(tree, nullptr);
}

/* ---- the query passes ---- */

struct QueryLog {
    // Doubles as the source of query ids: begin_query returns the raised count, so the first id is
    // 1 and 0 remains free to mean no query.
    int32_t begun = 0;
    int32_t drawn = 0;
    int32_t passing = 0;          // what every query reports
    std::vector<intptr_t> deleted;
};
// The display actions are plain function pointers without room for a fixture, so they reach the
// log through this global. It is set in SetUp and null again after TearDown.
QueryLog *g_log = nullptr;

int32_t begin_query(tt_net_rendition *, int32_t) { return ++g_log->begun; }
void end_query(tt_net_rendition *) {}
int32_t query_result(tt_net_rendition *, int32_t) { return g_log->passing; }
void draw_strips(tt_net_rendition *, tt_tristrip *) { ++g_log->drawn; }
int32_t driver_handler(tt_driver *driver, int32_t request)
{
    // The id to free arrives in the driver's payload, as an integer cast to a pointer. Other
    // requests are just answered with 1.
    if (request == DRIVER_REQUEST_FREE_OCCLUSION_QUERY)
        g_log->deleted.push_back(reinterpret_cast<intptr_t>(driver->payload));
    return 1;
}

class OctreeQueryTest : public OctreeTest {
protected:
    void SetUp() override
    {
        OctreeTest::SetUp();
        g_log = &log_;
        // Zeroed memory leaves the query actions null, so until give_queries() runs this is a
        // display without occlusion queries.
        display_ = static_cast<tt_display *>(std::calloc(1, sizeof(tt_display)));
        driver_ = static_cast<tt_driver *>(std::calloc(1, sizeof(tt_driver)));
        driver_->handler = driver_handler;
        display_->driver = driver_;
        // Actions are read through this pointer, so what give_queries() later writes into
        // own_actions takes effect at once.
        display_->actions = &display_->own_actions;
        rendition_ = new_display_rendition(display_);
        rendition_->transform->camera = new_camera_record(nullptr);
    }
    void TearDown() override
    {
        // The rendition goes first because it refers to the display, and the display to the
        // driver. The base class resets the world last.
        free_net_rendition(rendition_);
        std::free(display_);
        std::free(driver_);
        g_log = nullptr;
        OctreeTest::TearDown();
    }
    void give_queries()
    {
        display_->own_actions.begin_occlusion_query = begin_query;
        display_->own_actions.end_occlusion_query = end_query;
        display_->own_actions.get_occlusion_query_result = query_result;
        display_->own_actions.draw_3d_tristrip = draw_strips;
    }
    void place_eye(float x, float y, float z)
    {
        float *p = rendition_->transform->camera->position;
        p[0] = x;
        p[1] = y;
        p[2] = z;
    }
    tt_octree *one_node_tree(int32_t level, tt_segment *s)
    {
        tt_octree *tree = new_octree(1, level, false);
        octree_insert(tree, nullptr, s, cube(0, 10), 1);
        // Ends the growing phase by hand, as the tests want a finished root over 0..10 with a
        // single item.
        tree->root->flags = 0;
        return tree;
    }

    QueryLog log_;
    tt_display *display_ = nullptr;
    tt_driver *driver_ = nullptr;
    tt_net_rendition *rendition_ = nullptr;
};

TEST_F(OctreeQueryTest, NodeAroundTheEyeIsNeverQueried)
{
    give_queries();
    tt_octree *tree = one_node_tree(0, segment("a"));
    // The eye is inside 0..10. A box around the eye can fail its own depth test while its contents
    // are in view, so such a node must not be queried, not even in the pass after a collection.
    place_eye(5, 5, 5);
    octree_occlusion_pass(tree, rendition_);
    octree_collect_pass(tree, rendition_);
    octree_occlusion_pass(tree, rendition_);
    EXPECT_EQ(log_.begun, 0);
    EXPECT_EQ(tree->root->flags & OCTREE_MARKS, 0u);

    place_eye(50, 50, 50);
    octree_occlusion_pass(tree, rendition_);
    EXPECT_EQ(log_.begun, 1);
    EXPECT_EQ(log_.drawn, 1);
    // The rendition is passed so that the query still pending can be returned to its driver; a
    // null one serves for trees that were never queried.
    free_octree(tree, rendition_);
    // The pending query went back to the driver with the tree.
    ASSERT_EQ(log_.deleted.size(), 1u);
    EXPECT_EQ(log_.deleted[0], 1);
}

TEST_F(OctreeQueryTest, OccludedNodeIsRetestedByItsLevel)
{
    give_queries();
    place_eye(50, 50, 50);
    log_.passing = 0;  // nothing passes: every queried node is hidden
    for (int32_t level : {0, 2}) {
        // Restarts both the count and the ids, so each level is judged on its own queries.
        log_.begun = 0;
        tt_segment *s = segment(level == 0 ? "zero" : "two");
        tt_octree *tree = one_node_tree(level, s);
        octree_occlusion_pass(tree, rendition_);
        ASSERT_EQ(log_.begun, 1);
        // Collecting reads the result, 0 passing, and marks the node and its segment as occluded.
        octree_collect_pass(tree, rendition_);
        EXPECT_TRUE(s->segment_flags & SEGMENT_OCCLUDED);
        octree_occlusion_pass(tree, rendition_);
        if (level == 0) {
            EXPECT_EQ(log_.begun, 2) << "level 0 queries again in the next frame";
        } else {
            EXPECT_EQ(log_.begun, 1) << "a culled interval of at least the level passes first";
            // While the retest is put off the segment keeps its mark; dropping it would make the
            // hidden segment reappear between queries.
            EXPECT_TRUE(s->segment_flags & SEGMENT_OCCLUDED);
        }
        free_octree(tree, rendition_);
        // Freeing the tree also takes its marks off the segments, which outlive it and would
        // otherwise stay hidden.
        EXPECT_FALSE(s->segment_flags & SEGMENT_OCCLUDED);
    }
}

TEST_F(OctreeQueryTest, VisibleNodeStaysUnmarkedAndDisplayWithoutQueriesCullsNothing)
{
    place_eye(50, 50, 50);
    tt_segment *s = segment("a");
    tt_octree *tree = one_node_tree(0, s);
    // No query actions: id 0, nothing pending, nothing culled.
    octree_occlusion_pass(tree, rendition_);
    EXPECT_EQ(tree->root->pending_query, 0);
    // With nothing pending there is no result to read, and the node must count as visible.
    octree_collect_pass(tree, rendition_);
    EXPECT_FALSE(s->segment_flags & SEGMENT_OCCLUDED);

    give_queries();
    log_.passing = 1000;
    octree_occlusion_pass(tree, rendition_);
    octree_collect_pass(tree, rendition_);
    EXPECT_FALSE(s->segment_flags & SEGMENT_OCCLUDED);
    // Collecting used up the query, so freeing the tree finds nothing pending and sends the driver
    // no request.
    EXPECT_EQ(tree->root->pending_query, 0);
    free_octree(tree, rendition_);
    EXPECT_TRUE(log_.deleted.empty());
}

TEST_F(OctreeQueryTest, CachedIndexHandsItsQueriesBackToTheDisplay)
{
    give_queries();
    place_eye(50, 50, 50);
    tt_segment *s = segment("cached");
    tt_octree *tree = one_node_tree(0, s);
    tt_driver_cache *cache = new_driver_cache();
    // From here the cache record owns the tree, which is why this test does not call free_octree
    // itself.
    cache->octree = tree;
    s->driver_cache = cache;

    octree_occlusion_pass(tree, rendition_);
    ASSERT_EQ(tree->root->pending_query, 1);
    // A stopping display releases the queries of every index below a
    // segment, here from the parent of the cached one.
    release_segment_octree_queries(display_, reinterpret_cast<tt_segment *>(s->header.owner));
    EXPECT_EQ(log_.deleted, std::vector<intptr_t>{1});
    // The id is zeroed once handed back, so freeing the tree later cannot return query 1 a second
    // time. The tree itself survives and can be queried again.
    EXPECT_EQ(tree->root->pending_query, 0);

    // Freeing the cache record frees the index with the cached drawing
    // state's display.
    octree_occlusion_pass(tree, rendition_);
    ASSERT_EQ(tree->root->pending_query, 2);
    // The record gets a clone because freeing the record releases its rendition, while rendition_
    // is freed by TearDown.
    cache->rendition = clone_net_rendition(rendition_);
    free_driver_cache_record(&s->header);
    EXPECT_EQ(s->driver_cache, nullptr);
    EXPECT_EQ(log_.deleted, (std::vector<intptr_t>{1, 2}));
}

} // namespace
