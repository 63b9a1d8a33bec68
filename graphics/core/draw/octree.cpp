/*
 * octree.cpp - the loose octree's structure: inserting, splitting, growing
 * the root, marks, and building a tree from the segment tree below a drawn
 * segment (see octree.h). The query passes are in octree_queries.cpp.
 *
 * Relies on the segment records, the items' bounds step
 * (draw/bounds_walk), matrix records and the pool. A build visits every
 * segment below the drawn one once per pass and allocates one item per
 * indexed segment; passes repeat only while the node count per retest
 * level stays at 1000 or more.
 */
#include "draw/octree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/driver.h"
#include "database/change_marks.h"
#include "database/change_words.h"
#include "database/containers.h"
#include "database/encodings.h"
#include "database/segments.h"
#include "math/matrix_records.h"
#include "draw/bounds_walk.h"
#include "runtime/hooks.h"
#include "runtime/memory_pool.h"
#include "update/cache_release.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

constexpr float INVERTED_MIN = 1e30f, INVERTED_MAX = -1e30f;

/* A growing root makes at most this many steps (each one half as large
 * again): far more than a float's range needs. */
constexpr int GROWTH_STEP_LIMIT = 512;

tt_octree_box inverted_box()
{
    tt_octree_box b;
    for (int a = 0; a < 3; ++a) {
        b.min[a] = INVERTED_MIN;
        b.max[a] = INVERTED_MAX;
    }
    return b;
}

bool box_is_valid(const tt_octree_box &b)
{
    for (int a = 0; a < 3; ++a)
        if (std::isnan(b.min[a]) || std::isnan(b.max[a]) || b.min[a] > b.max[a])
            return false;
    return true;
}

bool box_contains(const tt_octree_box &outer, const tt_octree_box &inner)
{
    for (int a = 0; a < 3; ++a)
        if (inner.min[a] < outer.min[a] || inner.max[a] > outer.max[a])
            return false;
    return true;
}

void grow_box(tt_octree_box *b, const tt_octree_box &by)
{
    for (int a = 0; a < 3; ++a) {
        b->min[a] = std::min(b->min[a], by.min[a]);
        b->max[a] = std::max(b->max[a], by.max[a]);
    }
}

tt_octree_node *new_node(tt_octree_node *parent, const tt_octree_box &cell, const tt_octree_box &content)
{
    auto *node = static_cast<tt_octree_node *>(pool_alloc_zeroed(sizeof(tt_octree_node)));
    node->parent = parent;
    node->cell = cell;
    node->content = content;
    return node;
}

tt_octree_node **new_children()
{
    return static_cast<tt_octree_node **>(pool_alloc_zeroed(8 * sizeof(tt_octree_node *)));
}

tt_octree_item *new_item(tt_segment *segment, const tt_octree_box &box)
{
    auto *item = static_cast<tt_octree_item *>(pool_alloc_zeroed(sizeof(tt_octree_item)));
    item->segment = segment;
    item->box = box;
    add_reference(&segment->header);
    return item;
}

void discard_item(tt_octree_item *item)
{
    release_reference(&item->segment->header);
    pool_free(sizeof(tt_octree_item), item);
}

void add_item(tt_octree_node *node, tt_octree_item *item)
{
    item->next = node->items;
    node->items = item;
    ++node->item_count;
}

/* Grows the tree upward until a new root holds `box`: each new root's cell
 * is the old one stretched by OCTREE_GROWTH towards the box, so that the
 * old root is exactly one of its child cells. */
tt_octree_node *grow_root(tt_octree *tree, const tt_octree_box &box)
{
    tt_octree_node *old = tree->root;
    for (int step = 0; step < GROWTH_STEP_LIMIT && !box_contains(old->cell, box); ++step) {
        tt_octree_node *r = new_node(nullptr, old->cell, old->content);
        int32_t index = 0;
        for (int a = 0; a < 3; ++a) {
            const float extent = old->cell.max[a] - old->cell.min[a];
            if (extent > 0) {
                const float below = old->cell.min[a] - box.min[a];
                const float above = box.max[a] - old->cell.max[a];
                if (above >= below) {
                    r->cell.max[a] = old->cell.min[a] + OCTREE_GROWTH * extent;
                } else {
                    r->cell.min[a] = old->cell.max[a] - OCTREE_GROWTH * extent;
                    index |= 1 << a;
                }
            } else {
                // A flat axis takes the box's limits, keeping the old cell.
                r->cell.min[a] = std::min(old->cell.min[a], box.min[a]);
                r->cell.max[a] = std::max(old->cell.max[a], box.max[a]);
            }
        }
        r->children = new_children();
        r->children[index] = old;
        old->parent = r;
        tree->root = r;
        old = r;
    }
    return old;
}

} // namespace

tt_octree_box make_cube_box(const tt_octree_box &box)
{
    tt_octree_box cube = box;
    const float dx = box.max[0] - box.min[0], dy = box.max[1] - box.min[1], dz = box.max[2] - box.min[2];
    const float largest = dx >= dy && dx >= dz ? dx : dy >= dz ? dy : dz;
    for (int a = 0; a < 3; ++a)
        cube.max[a] = box.min[a] + largest;
    return cube;
}

tt_octree_box octree_child_cell(const tt_octree_box &cell, int32_t index)
{
    tt_octree_box child = cell;
    for (int a = 0; a < 3; ++a) {
        const float extent = cell.max[a] - cell.min[a];
        if (index & (1 << a))
            child.min[a] = cell.min[a] + (1.0f - OCTREE_CHILD_SPAN) * extent;
        else
            child.max[a] = cell.min[a] + OCTREE_CHILD_SPAN * extent;
    }
    return child;
}

tt_octree *new_octree(int32_t split_threshold, int32_t retest_level, bool collection)
{
    auto *tree = static_cast<tt_octree *>(pool_alloc_zeroed(sizeof(tt_octree)));
    tree->split_threshold = split_threshold;
    tree->retest_level = retest_level;
    tree->overall = inverted_box();
    if (collection)
        tree->collection = new_item_list();
    return tree;
}

void split_octree_node(tt_octree_node *node)
{
    if (node->children)
        return;
    node->children = new_children();
    tt_octree_item *keep = nullptr;
    tt_octree_item **keep_tail = &keep;
    for (tt_octree_item *item = node->items, *next = nullptr; item; item = next) {
        next = item->next;
        item->next = nullptr;
        int32_t found = -1;
        for (int32_t i = 0; i < 8 && found < 0; ++i)
            if (box_contains(octree_child_cell(node->cell, i), item->box))
                found = i;
        if (found < 0) {
            *keep_tail = item;
            keep_tail = &item->next;
            continue;
        }
        tt_octree_node *&child = node->children[found];
        if (!child)
            child = new_node(node, octree_child_cell(node->cell, found), item->box);
        else
            grow_box(&child->content, item->box);
        // Appended, so that the child's list keeps the node's order.
        tt_octree_item **tail = &child->items;
        while (*tail)
            tail = &(*tail)->next;
        *tail = item;
        ++child->item_count;
        --node->item_count;
    }
    node->items = keep;
}

void octree_insert(tt_octree *tree, tt_octree_node *node, tt_segment *segment, const tt_octree_box &box,
                   int32_t depth)
{
    if (!tree || !segment || !box_is_valid(box))
        return;
    tt_octree_item *item = new_item(segment, box);

    if (tree->collection) {
        tt_octree_node *single = new_node(nullptr, box, box);
        add_item(single, item);
        item_list_push_back(tree->collection, single);
        return;
    }
    if (!tree->root) {
        tree->root = new_node(nullptr, box, box);
        tree->root->flags = OCTREE_GROWING;
        add_item(tree->root, item);
        return;
    }
    if (!node)
        node = tree->root;
    if (node == tree->root && (node->flags & OCTREE_GROWING)) {
        grow_box(&node->cell, box);
        node->content = node->cell;
        add_item(node, item);
        if (node->item_count > OCTREE_GROWING_LIMIT) {
            node->flags &= ~OCTREE_GROWING;
            split_octree_node(node);
        }
        return;
    }

    // Descend iteratively: each level either keeps the item or passes it on.
    while (box_contains(node->cell, box)) {
        grow_box(&node->content, box);
        if (!node->children) {
            add_item(node, item);
            if (node->item_count > tree->split_threshold && depth < OCTREE_MAX_DEPTH)
                split_octree_node(node);
            return;
        }
        int32_t found = -1;
        for (int32_t i = 0; i < 8 && found < 0; ++i)
            if (box_contains(octree_child_cell(node->cell, i), box))
                found = i;
        if (found < 0) {
            add_item(node, item);
            return;
        }
        if (depth >= OCTREE_MAX_DEPTH) {
            // Too deep to index: the segment is simply never culled.
            discard_item(item);
            return;
        }
        tt_octree_node *&child = node->children[found];
        if (!child) {
            child = new_node(node, octree_child_cell(node->cell, found), box);
            add_item(child, item);
            return;
        }
        node = child;
        ++depth;
    }

    // Only the root is given a box it does not hold.
    tt_octree_node *root = grow_root(tree, box);
    if (!box_contains(root->cell, box)) {
        discard_item(item);
        return;
    }
    grow_box(&root->content, box);
    add_item(root, item);
}

int32_t count_octree_nodes(const tt_octree_node *node)
{
    if (!node)
        return 0;
    int32_t count = 1;
    if (node->children)
        for (int i = 0; i < 8; ++i)
            count += count_octree_nodes(node->children[i]);
    return count;
}

void mark_octree_node(tt_octree_node *node, uint32_t bits)
{
    if (!node || (node->flags & bits) == bits)
        return;
    node->flags |= bits;
    for (tt_octree_item *item = node->items; item; item = item->next)
        item->segment->segment_flags |= bits;
    if (node->children) {
        node->flags |= OCTREE_MARKED_BELOW;
        for (int i = 0; i < 8; ++i)
            mark_octree_node(node->children[i], bits);
    }
    for (tt_octree_node *up = node->parent; up && !(up->flags & OCTREE_MARKED_BELOW); up = up->parent)
        up->flags |= OCTREE_MARKED_BELOW;
}

void clear_octree_marks(tt_octree_node *node)
{
    if (!node || !(node->flags & OCTREE_ANY_MARK))
        return;
    if (node->flags & OCTREE_MARKS)
        for (tt_octree_item *item = node->items; item; item = item->next)
            item->segment->segment_flags &= ~(SEGMENT_OCCLUDED | SEGMENT_NEAR_OUTSIDE);
    if ((node->flags & OCTREE_MARKED_BELOW) && node->children)
        for (int i = 0; i < 8; ++i)
            clear_octree_marks(node->children[i]);
    node->flags &= ~OCTREE_ANY_MARK;
}

/* ---- freeing ---- */

namespace {

bool supports_queries(const tt_display *display)
{
    return display && !action_is_absent(display->own_actions.begin_occlusion_query);
}

/* Deletes a query id through the display's driver (its request 38 with
 * the id as the request's argument). */
void delete_query(tt_display *display, int32_t id)
{
    if (!display || !display->driver || !display->driver->handler || id == 0)
        return;
    tt_driver *driver = display->driver;
    void *saved = driver->payload;
    driver->payload = reinterpret_cast<void *>(static_cast<intptr_t>(id));
    driver->handler(driver, DRIVER_REQUEST_FREE_OCCLUSION_QUERY);
    driver->payload = saved;
}

void free_node(tt_octree_node *node, tt_display *display)
{
    if (!node)
        return;
    if (node->children) {
        for (int i = 0; i < 8; ++i)
            free_node(node->children[i], display);
        pool_free(8 * sizeof(tt_octree_node *), node->children);
    }
    for (tt_octree_item *item = node->items, *next = nullptr; item; item = next) {
        next = item->next;
        item->segment->segment_flags &= ~(SEGMENT_OCCLUDED | SEGMENT_NEAR_OUTSIDE);
        release_reference(&item->segment->header);
        pool_free(sizeof(tt_octree_item), item);
    }
    if (node->pending_query)
        delete_query(display, node->pending_query);
    pool_free(sizeof(tt_octree_node), node);
}

} // namespace

namespace {

/* The driver cache record frees the index it keeps through this slot. */
struct octree_registration {
    octree_registration() { core_hooks.update_draw.free_octree = free_octree; }
} const octree_registration_instance;

} // namespace

void free_octree(tt_octree *tree, tt_net_rendition *rendition)
{
    if (!tree)
        return;
    tt_display *display = rendition ? rendition->display : nullptr;
    if (tree->collection) {
        while (void *node = item_list_pop_front(tree->collection))
            free_node(static_cast<tt_octree_node *>(node), display);
        free_item_list(tree->collection);
    } else {
        free_node(tree->root, display);
    }
    pool_free(sizeof(tt_octree), tree);
}

void release_octree_queries(tt_display *display, tt_octree_node *node)
{
    if (!node)
        return;
    if (node->children)
        for (int i = 0; i < 8; ++i)
            release_octree_queries(display, node->children[i]);
    for (tt_octree_item *item = node->items; item; item = item->next)
        item->segment->segment_flags &= ~(SEGMENT_OCCLUDED | SEGMENT_NEAR_OUTSIDE);
    node->flags &= ~OCTREE_ANY_MARK;
    if (node->pending_query && supports_queries(display))
        delete_query(display, node->pending_query);
    node->pending_query = 0;
}

namespace {


} // namespace

static_assert(SEGMENT_OCCLUDED == OCTREE_CULLED && SEGMENT_NEAR_OUTSIDE == OCTREE_NEAR_OUTSIDE,
              "a node's marks are the marks of its segments");

/* ---- building ---- */

namespace {

/* The box of one geometry item under the matrix (null: the identity),
 * bounded for every visibility kind by the items' bounds step; false when
 * the item adds nothing. */
bool item_box(tt_object_header *item, const tt_matrix *matrix, tt_bounding *out)
{
    tt_bounding cuboid = empty_bounds(BOUNDING_CUBOID);
    if (bound_geometry_item(item, matrix, BOUNDS_ALL_VISIBILITY, 0, &cuboid) != ITEM_BOUNDS_ADDED ||
        (cuboid.flags & BOUNDING_EMPTY))
        return false;
    *out = cuboid;
    return true;
}

/* Walks one segment: its attributes applied to the matrix, its includes
 * and subsegments (not those with a window of their own), then its
 * geometry. Indexes the segment with the box of everything below it and
 * merges that box into `outer`. */
void octree_add_segment(tt_octree *tree, tt_segment *segment, const tt_matrix *matrix, tt_octree_box *outer,
                        int32_t level)
{
    // The segment's own matrix applies first, the inherited one after it.
    tt_matrix *own = nullptr;
    if (matrix) {
        own = static_cast<tt_matrix *>(pool_alloc(sizeof(tt_matrix)));
        copy_matrix_record(own, matrix);
        own->reference_count = 1;
    }
    accumulate_modelling_matrices(segment->attributes, &own);

    tt_octree_box box = inverted_box();
    // Include cycles cannot occur in the database; the level bounds the
    // walk all the same.
    if (level < 1024) {
        for (tt_object_header *c = segment->contents; c; c = c->next) {
            if (!live(c))
                continue;
            tt_segment *target = include_target(c);
            if (!target || !live(&target->header) || (target->segment_flags & SEGMENT_HAS_WINDOW))
                continue;
            octree_add_segment(tree, target, own, &box, level + 1);
        }
    }
    for (tt_object_header *g = segment->geometry; g; g = g->next) {
        if (!live(g))
            continue;
        tt_bounding cuboid{};
        if (!item_box(g, own, &cuboid))
            continue;
        tt_octree_box b;
        std::memcpy(b.min, cuboid.cuboid.min, sizeof b.min);
        std::memcpy(b.max, cuboid.cuboid.max, sizeof b.max);
        grow_box(&box, b);
    }
    if (own)
        release_matrix_record(own);
    if (box_is_valid(box)) {
        octree_insert(tree, tree->root, segment, box, 1);
        grow_box(outer, box);
    }
}

tt_octree *build_octree_pass(tt_segment *segment, const tt_matrix *matrix, bool use_octree, int32_t threshold,
                             int32_t level)
{
    tt_octree *tree = new_octree(threshold, level, !use_octree);
    const tt_bounding *volume = segment->bounds;
    if (use_octree && volume && volume->form != BOUNDING_UNSET && !(volume->flags & BOUNDING_EMPTY)) {
        tt_bounding cuboid{};
        convert_bounding_volume(BOUNDING_CUBOID, &cuboid, volume);
        tt_octree_box b;
        std::memcpy(b.min, cuboid.cuboid.min, sizeof b.min);
        std::memcpy(b.max, cuboid.cuboid.max, sizeof b.max);
        if (cuboid.form == BOUNDING_CUBOID && box_is_valid(b)) {
            const tt_octree_box cube = make_cube_box(b);
            tree->root = new_node(nullptr, cube, cube);
        }
    }
    tt_octree_box everything = inverted_box();
    octree_add_segment(tree, segment, matrix, &everything, 0);

    if (tree->root) {
        tree->root->flags = 0;
        tree->overall = tree->root->content;
    }
    if (tree->collection) {
        tt_octree_box all = inverted_box();
        for (vlist_node_s *n = tree->collection->head; n; n = n->next)
            grow_box(&all, static_cast<tt_octree_node *>(n->item)->content);
        tree->overall = all;
    }
    if (box_is_valid(tree->overall)) {
        float d2 = 0;
        for (int a = 0; a < 3; ++a) {
            const float d = tree->overall.max[a] - tree->overall.min[a];
            d2 += d * d;
        }
        tree->size = 0.1f * std::sqrt(d2);
    }
    return tree;
}

} // namespace

tt_octree *build_segment_octree(tt_segment *segment, const tt_matrix *matrix, bool use_octree)
{
    if (!segment)
        return nullptr;
    if (!use_octree)
        return build_octree_pass(segment, matrix, false, 1, 10);
    int32_t threshold = 1, level = 0;
    tt_octree *tree = nullptr;
    for (int pass = 0; pass < 11; ++pass) {
        if (tree)
            free_octree(tree, nullptr);
        tree = build_octree_pass(segment, matrix, true, threshold, level);
        const int32_t nodes = count_octree_nodes(tree->root);
        if (pass == 0) {
            level = std::min(nodes / 150, OCTREE_MAX_RETEST_LEVEL);
            tree->retest_level = level;
        }
        if (!tree->root || nodes / (level + 1) < 1000)
            break;
        threshold *= pass == 0 ? 2 : pass == 1 ? 4 : 8;
    }
    return tree;
}
