/*
 * octree_queries.cpp - building a tree for a rendition, the occlusion
 * query passes around each draw, and freeing trees with their pending
 * queries (see octree.h).
 *
 * Relies on the net rendition (its transform, camera and culling
 * settings), the display's occlusion-query actions and its driver's
 * request handler, triangle-strip sets for drawing a box, and the world's
 * random seed. A display that cannot query answers id 0 and a passing
 * count of 0, so nothing it draws is ever culled by a query.
 */
#include "draw/octree.h"

#include <cmath>
#include <cstring>

#include "attributes/cameras.h"
#include "attributes/driver.h"
#include "attributes/heuristics.h"
#include "database/change_marks.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "database/segments.h"
#include "geometry/insert_frame.h"
#include "geometry/shell.h"
#include "math/world_random.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "update/cache_release.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* The culling values of the options part's heuristics words, in the
 * order of the heuristics record: pixel threshold, use octree, maximum
 * extent, vertex threshold (after the three selection limits). */
constexpr int CULLING_WORD_PIXEL_THRESHOLD = 3;
constexpr int CULLING_WORD_USE_OCTREE = 4;

/* Transform flags under which a box cannot be drawn as it is for a query:
 * the guard-band path and back-face culling. */
constexpr uint32_t QUERY_UNSAFE_TRANSFORM = TRANSFORM_SOFTWARE_LIGHTING | TRANSFORM_CULL_BACK_FACES;

tt_display *display_of(const tt_net_rendition *rendition) { return rendition ? rendition->display : nullptr; }

bool rendition_uses_octree(const tt_net_rendition *rendition)
{
    return rendition && rendition->options && rendition->options->heuristics[CULLING_WORD_USE_OCTREE] != 0;
}

int32_t pixel_threshold(const tt_net_rendition *rendition)
{
    return rendition && rendition->options ? rendition->options->heuristics[CULLING_WORD_PIXEL_THRESHOLD]
                                           : CULLING_PIXEL_THRESHOLD;
}

/* level + a random number from 0 to level. */
int32_t retest_interval(const tt_octree *tree)
{
    return tree->retest_level + static_cast<int32_t>(world_random(static_cast<uint32_t>(tree->retest_level) + 1));
}

/* The culling test of the view: 0 outside, 1 inside, 2 crossing, plus 4
 * under the size limit. Inside when the rendition does not cull to the
 * view frustum or no test is installed. */
int32_t view_test(tt_net_rendition *rendition, const tt_octree_box &box)
{
    const tt_transform_rendition *t = rendition->transform;
    if (!t || !(t->heuristics & HEURISTIC_VIEW_FRUSTUM_CULLING) || (t->flags & TRANSFORM_NO_CLIPPING_NEEDED) ||
        !core_hooks.view_cull_test)
        return 1;
    tt_bounding cuboid{};
    cuboid.form = BOUNDING_CUBOID;
    std::memcpy(cuboid.cuboid.min, box.min, sizeof box.min);
    std::memcpy(cuboid.cuboid.max, box.max, sizeof box.max);
    return core_hooks.view_cull_test(rendition, &cuboid);
}

const float *eye_of(const tt_net_rendition *rendition)
{
    const tt_transform_rendition *t = rendition->transform;
    return t && t->camera ? t->camera->position : nullptr;
}

bool eye_inside(const float *eye, const tt_octree_box &box)
{
    if (!eye)
        return false;
    for (int a = 0; a < 3; ++a)
        if (eye[a] < box.min[a] || eye[a] > box.max[a])
            return false;
    return true;
}

float eye_distance(const float *eye, const tt_octree_box &box)
{
    if (!eye)
        return INFINITY;
    float d2 = 0;
    for (int a = 0; a < 3; ++a) {
        const float d = 0.5f * (box.min[a] + box.max[a]) - eye[a];
        d2 += d * d;
    }
    return std::sqrt(d2);
}

/* Draws the node's content box inside an occlusion query: two strips of
 * eight vertices over the box's corners (corner bits: 0x1 x maximum, 0x2
 * y maximum, 0x4 z maximum). Answers the query id, 0 when the display
 * cannot query. */
int32_t query_box(tt_net_rendition *rendition, const tt_octree_box &box)
{
    tt_display *display = display_of(rendition);
    if (!display || !display->actions)
        return 0;
    tt_driver_actions *actions = display->actions;
    static const int32_t strips[] = {8, 0, 1, 2, 3, 6, 7, 4, 5, 8, 2, 6, 0, 4, 1, 5, 3, 7};
    tt_tristrip *set = new_tristrip_set(static_cast<int32_t>(sizeof strips / sizeof strips[0]), strips, nullptr);
    float *points = new_point_block(8);
    for (int corner = 0; corner < 8; ++corner)
        for (int a = 0; a < 3; ++a)
            points[3 * corner + a] = (corner & (1 << a)) ? box.max[a] : box.min[a];
    set->points = points;
    set->vertex_count = 8;

    int32_t id = 0;
    if (!action_is_absent(actions->begin_occlusion_query))
        id = actions->begin_occlusion_query(rendition, RENDITION_YES);
    if (!action_is_absent(actions->draw_3d_tristrip))
        actions->draw_3d_tristrip(rendition, set);
    if (!action_is_absent(actions->end_occlusion_query))
        actions->end_occlusion_query(rendition);

    // The points are the caller's, not the set's.
    set->points = nullptr;
    set->vertex_count = 0;
    release_tristrip_sets(set);
    free_point_block(points, 8);
    return id;
}

void issue_occlusion_queries(tt_net_rendition *rendition, tt_octree *tree, tt_octree_node *node, int32_t depth)
{
    const bool collection = tree->collection != nullptr;
    if (!node || (depth >= OCTREE_WALK_DEPTH && !collection))
        return;
    const int32_t v = view_test(rendition, node->content);
    const float *eye = eye_of(rendition);
    if (v == 0) {
        mark_octree_node(node, eye_distance(eye, node->content) <= tree->size ? OCTREE_NEAR_OUTSIDE : OCTREE_CULLED);
        node->culled_frames = node->frames_to_query = 0;
    } else if (v & 4) {
        mark_octree_node(node, OCTREE_CULLED);
        node->culled_frames = retest_interval(tree);
        node->frames_to_query = retest_interval(tree);
    } else if (eye_inside(eye, node->content)) {
        // From inside its box a node hides nothing behind it.
        node->culled_frames = node->frames_to_query = 0;
    } else if (node->culled_frames > 0 && v == 1) {
        mark_octree_node(node, OCTREE_CULLED);
        --node->culled_frames;
    } else if (node->frames_to_query <= 0) {
        node->pending_query = query_box(rendition, node->content);
    } else {
        --node->frames_to_query;
    }
    if (collection || !node->children)
        return;
    const int32_t next = node->item_count > 0 ? depth + 1 : depth;
    for (int i = 0; i < 8; ++i)
        issue_occlusion_queries(rendition, tree, node->children[i], next);
}

void collect_occlusion_results(tt_net_rendition *rendition, tt_octree *tree, tt_octree_node *node, int32_t depth)
{
    const bool collection = tree->collection != nullptr;
    if (!node || (depth >= OCTREE_WALK_DEPTH && !collection))
        return;
    if (node->pending_query) {
        tt_display *display = display_of(rendition);
        int32_t passed = 0;
        if (display && display->actions && !action_is_absent(display->actions->get_occlusion_query_result))
            passed = display->actions->get_occlusion_query_result(rendition, node->pending_query);
        const int32_t level = tree->retest_level;
        if (passed > pixel_threshold(rendition)) {
            node->culled_frames = 0;
            node->frames_to_query = level ? retest_interval(tree) : 0;
        } else {
            mark_octree_node(node, OCTREE_CULLED);
            node->culled_frames = level ? retest_interval(tree) : 0;
            node->frames_to_query = 0;
        }
        node->pending_query = 0;
    }
    if (collection || !node->children)
        return;
    const int32_t next = node->item_count > 0 ? depth + 1 : depth;
    for (int i = 0; i < 8; ++i)
        collect_occlusion_results(rendition, tree, node->children[i], next);
}

/* The rendition the query pass draws with: the given one when its
 * transform draws world boxes as they are, else a clone whose transform
 * has the identity modelling matrix and neither flag set. The caller
 * releases a clone (answered in *clone). */
tt_net_rendition *query_rendition(tt_net_rendition *rendition, tt_net_rendition **clone)
{
    *clone = nullptr;
    const tt_transform_rendition *t = rendition->transform;
    if (!t || (!(t->flags & QUERY_UNSAFE_TRANSFORM) && !(t->flags & TRANSFORM_MODELLING) && t->camera))
        return rendition;
    tt_net_rendition *copy = modify_transform_rendition(clone_net_rendition(rendition));
    tt_transform_rendition *w = copy->transform;
    w->flags &= ~(QUERY_UNSAFE_TRANSFORM | TRANSFORM_MODELLING);
    w->flags &= ~TRANSFORM_MATRICES_CHANGED;
    auto *identity = static_cast<tt_matrix *>(pool_alloc_zeroed(sizeof(tt_matrix)));
    identity->reference_count = 1;
    identity->scale = 1.0f;
    for (int i = 0; i < 4; ++i)
        identity->elements[5 * i] = identity->inverse[5 * i] = 1.0f;
    identity->inverse_state = 1;
    if (w->modelling)
        release_matrix_record(w->modelling);
    w->modelling = identity;
    *clone = copy;
    return copy;
}

/* Runs `step` over every collected node, or over the root. */
template <typename Step>
void for_each_top(tt_octree *tree, Step step)
{
    if (tree->collection) {
        for (vlist_node_s *n = tree->collection->head; n; n = n->next)
            step(static_cast<tt_octree_node *>(n->item));
    } else if (tree->root) {
        step(tree->root);
    }
}

} // namespace

tt_octree *build_octree(tt_net_rendition *rendition, tt_segment *segment)
{
    const tt_matrix *matrix = rendition && rendition->transform ? rendition->transform->modelling : nullptr;
    return build_segment_octree(segment, matrix, rendition_uses_octree(rendition));
}

void octree_occlusion_pass(tt_octree *tree, tt_net_rendition *rendition)
{
    if (!tree || !rendition)
        return;
    tt_net_rendition *clone = nullptr;
    tt_net_rendition *use = query_rendition(rendition, &clone);
    for_each_top(tree, [&](tt_octree_node *node) {
        clear_octree_marks(node);
        issue_occlusion_queries(use, tree, node, 1);
    });
    free_net_rendition(clone);
}

void octree_collect_pass(tt_octree *tree, tt_net_rendition *rendition)
{
    if (!tree || !rendition)
        return;
    for_each_top(tree, [&](tt_octree_node *node) { collect_occlusion_results(rendition, tree, node, 1); });
}

namespace {

/* Include cycles cannot occur; the level bounds the walk all the same. */
constexpr int32_t SUBTREE_LEVEL_LIMIT = 1024;

void release_subtree_queries(tt_display *display, tt_segment *segment, int32_t level)
{
    if (!segment || level > SUBTREE_LEVEL_LIMIT)
        return;
    if (auto *cache = static_cast<tt_driver_cache *>(segment->driver_cache)) {
        auto *tree = static_cast<tt_octree *>(cache->octree);
        if (tree && tree->collection) {
            for (vlist_node_s *n = tree->collection->head; n; n = n->next)
                release_octree_queries(display, static_cast<tt_octree_node *>(n->item));
        } else if (tree) {
            release_octree_queries(display, tree->root);
        }
    }
    for (tt_object_header *c = segment->contents; c; c = c->next)
        if (live(c))
            release_subtree_queries(display, include_target(c), level + 1);
}

} // namespace

void release_segment_octree_queries(tt_display *display, tt_segment *segment)
{
    release_subtree_queries(display, segment, 0);
}
