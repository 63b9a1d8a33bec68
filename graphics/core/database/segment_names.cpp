/*
 * segment_names.cpp - the name index of a segment: a name tree of its
 * named subsegments and an order tree of its includes and subsegments,
 * both splay trees.
 *
 * Segments with many subsegments get a name tree, a splay tree that brings
 * each name looked up to its root, so that repeated lookups of nearby
 * names stay cheap; segments with few subsegments are scanned and spared
 * the index memory (segments.cpp decides when to build one).
 */
#include "database/segments.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "database/change_marks.h"
#include "database/encodings.h"
#include "database/geometry_insert.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"

namespace {

/* ---- splay trees ---- */

/* Top-down splay: brings the node that compares equal to the probe, or the
 * last node on the search path, to the root. `compare(node)` answers the
 * probe's order against the node. */
template <typename Compare>
tt_name_node *splay(tt_name_node *t, Compare compare)
{
    if (!t)
        return t;
    tt_name_node header{};
    tt_name_node *left = &header;
    tt_name_node *right = &header;
    for (;;) {
        int c = compare(t);
        if (c < 0) {
            if (!t->left)
                break;
            if (compare(t->left) < 0) {
                tt_name_node *y = t->left;
                t->left = y->right;
                y->right = t;
                t = y;
                if (!t->left)
                    break;
            }
            right->left = t;
            right = t;
            t = t->left;
        } else if (c > 0) {
            if (!t->right)
                break;
            if (compare(t->right) > 0) {
                tt_name_node *y = t->right;
                t->right = y->left;
                y->left = t;
                t = y;
                if (!t->right)
                    break;
            }
            left->right = t;
            left = t;
            t = t->right;
        } else {
            break;
        }
    }
    left->right = t->left;
    right->left = t->right;
    t->left = header.right;
    t->right = header.left;
    return t;
}

template <typename Compare>
void splay_insert(tt_name_node **root, tt_name_node *node, Compare compare)
{
    node->left = node->right = nullptr;
    if (!*root) {
        *root = node;
        return;
    }
    tt_name_node *t = splay(*root, compare);
    if (compare(t) < 0) {
        node->left = t->left;
        node->right = t;
        t->left = nullptr;
    } else {
        node->right = t->right;
        node->left = t;
        t->right = nullptr;
    }
    *root = node;
}

/* Removes the node of `item` found by `compare` (which must order the
 * item's own key as equal); answers whether it was there. */
template <typename Compare>
bool splay_remove(tt_name_node **root, const tt_object_header *item, Compare compare)
{
    if (!*root)
        return false;
    tt_name_node *t = splay(*root, compare);
    *root = t;
    if (t->item != item)
        return false;
    if (!t->left) {
        *root = t->right;
    } else {
        // Every node on the left is smaller: splaying for the probe brings
        // the largest of them to the top, with no right child.
        tt_name_node *x = splay(t->left, compare);
        x->right = t->right;
        *root = x;
    }
    pool_free(sizeof(tt_name_node), t);
    return true;
}

void free_tree(tt_name_node *node)
{
    // Iterative: rotate left children up so that no recursion is needed.
    while (node) {
        if (node->left) {
            tt_name_node *l = node->left;
            node->left = l->right;
            l->right = node;
            node = l;
        } else {
            tt_name_node *r = node->right;
            pool_free(sizeof(tt_name_node), node);
            node = r;
        }
    }
}


int32_t item_priority(const tt_object_header *item)
{
    if (item->type == TYPE_SEGMENT)
        return reinterpret_cast<const tt_segment *>(item)->priority;
    if (item->type == TYPE_INCLUDE)
        return reinterpret_cast<const tt_include *>(item)->priority;
    return 0;
}

/* The order of the order tree: priority, then nameless before named;
 * nameless by address, named by name. */
int order_compare(const tt_object_header *a, int32_t a_key, const tt_name_node *node)
{
    if (a_key != node->index_key)
        return a_key < node->index_key ? -1 : 1;
    const tt_counted_text &an = subsegment_name(a);
    const tt_counted_text &bn = subsegment_name(node->item);
    if (an.length == 0 || bn.length == 0) {
        if (an.length != 0)
            return 1;
        if (bn.length != 0)
            return -1;
        auto pa = reinterpret_cast<uintptr_t>(a);
        auto pb = reinterpret_cast<uintptr_t>(node->item);
        return pa < pb ? -1 : pa > pb ? 1 : 0;
    }
    return compare_counted_strings(an, bn);
}

tt_name_node *new_node(tt_object_header *item, int32_t key)
{
    auto *node = static_cast<tt_name_node *>(pool_alloc_zeroed(sizeof(tt_name_node)));
    node->item = item;
    node->index_key = key;
    return node;
}

tt_name_index *index_of(tt_segment *segment)
{
    if (!segment->name_index)
        segment->name_index = static_cast<tt_name_index *>(pool_alloc_zeroed(sizeof(tt_name_index)));
    return segment->name_index;
}

} // namespace

void name_index_add_new_segment(tt_segment *parent, tt_segment *segment)
{
    if (has_name_tree(parent) && segment->name.length > 0) {
        const tt_counted_text &n = segment->name;
        splay_insert(&parent->name_index->name_root, new_node(&segment->header, 0),
                     [&n](const tt_name_node *node) { return compare_counted_strings(n, subsegment_name(node->item)); });
    }
    if (has_order_tree(parent)) {
        tt_object_header *item = &segment->header;
        splay_insert(&parent->name_index->order_root, new_node(item, 0),
                     [item](const tt_name_node *node) { return order_compare(item, 0, node); });
    }
}

/* ---- name index ---- */

tt_segment *name_tree_find(tt_segment *parent, const tt_counted_text &name, tt_segment **predecessor)
{
    if (predecessor)
        *predecessor = nullptr;
    if (!parent->name_index || !parent->name_index->name_root || name.length == 0)
        return nullptr;
    auto compare = [&name](const tt_name_node *node) { return compare_counted_strings(name, subsegment_name(node->item)); };
    tt_name_node *root = splay(parent->name_index->name_root, compare);
    parent->name_index->name_root = root;
    int c = compare(root);
    if (c == 0)
        return reinterpret_cast<tt_segment *>(root->item);
    if (predecessor) {
        if (c > 0) {
            *predecessor = reinterpret_cast<tt_segment *>(root->item);
        } else if (root->left) {
            tt_name_node *n = root->left;
            while (n->right)
                n = n->right;
            *predecessor = reinterpret_cast<tt_segment *>(n->item);
        }
    }
    return nullptr;
}

void build_name_tree(tt_segment *parent)
{
    tt_name_index *index = index_of(parent);
    if (index->name_tree_built)
        return;
    index->name_tree_built = true;
    for (tt_object_header *item = parent->contents; item; item = item->next) {
        if (item->type != TYPE_SEGMENT || !live(item) || subsegment_name(item).length == 0)
            continue;
        const tt_counted_text &name = subsegment_name(item);
        splay_insert(&index->name_root, new_node(item, 0),
                     [&name](const tt_name_node *node) { return compare_counted_strings(name, subsegment_name(node->item)); });
    }
}

void name_index_remove(tt_segment *parent, tt_object_header *item)
{
    if (!parent->name_index)
        return;
    tt_name_index *index = parent->name_index;
    const tt_counted_text &name = subsegment_name(item);
    if (name.length > 0 && index->name_root)
        splay_remove(&index->name_root, item,
                     [&name](const tt_name_node *node) { return compare_counted_strings(name, subsegment_name(node->item)); });
    order_tree_remove(parent, item);
}

void order_tree_remove(tt_segment *parent, tt_object_header *item)
{
    tt_name_index *index = parent->name_index;
    if (index && index->order_root) {
        // The order tree may hold the item under an older priority; search
        // the whole tree when its current key does not find it.
        int32_t key = item_priority(item);
        if (!splay_remove(&index->order_root, item,
                          [item, key](const tt_name_node *node) { return order_compare(item, key, node); })) {
            std::vector<tt_name_node *> stack{index->order_root};
            while (!stack.empty()) {
                tt_name_node *n = stack.back();
                stack.pop_back();
                if (!n)
                    continue;
                if (n->item == item) {
                    int32_t old_key = n->index_key;
                    splay_remove(&index->order_root, item,
                                 [item, old_key](const tt_name_node *node) { return order_compare(item, old_key, node); });
                    break;
                }
                stack.push_back(n->left);
                stack.push_back(n->right);
            }
        }
    }
}

void free_name_index(tt_segment *segment)
{
    if (!segment->name_index)
        return;
    free_tree(segment->name_index->name_root);
    free_tree(segment->name_index->order_root);
    pool_free(sizeof(tt_name_index), segment->name_index);
    segment->name_index = nullptr;
}


void build_order_tree(tt_segment *parent)
{
    tt_name_index *index = index_of(parent);
    if (index->order_tree_built)
        return;
    index->order_tree_built = true;
    for (tt_object_header *item = parent->contents; item; item = item->next) {
        if (!live(item) || (item->type != TYPE_SEGMENT && item->type != TYPE_INCLUDE))
            continue;
        // An include keeps its creation serial as priority until order
        // matters; only one brought forward keeps a priority of its own.
        if (item->type == TYPE_INCLUDE && !(item->flags & OBJECT_FRONT))
            reinterpret_cast<tt_include *>(item)->priority = 0;
        const int32_t key = item_priority(item);
        splay_insert(&index->order_root, new_node(item, key),
                     [item, key](const tt_name_node *node) { return order_compare(item, key, node); });
    }
}

int32_t highest_order_priority(tt_segment *parent)
{
    if (!parent->name_index || !parent->name_index->order_root)
        return 0;
    const tt_name_node *n = parent->name_index->order_root;
    while (n->right)
        n = n->right;
    return n->index_key;
}

void name_index_enter(tt_segment *parent, tt_object_header *item)
{
    if (!parent->name_index || !live(item))
        return;
    const tt_counted_text &name = subsegment_name(item);
    if (has_name_tree(parent) && name.length > 0)
        splay_insert(&parent->name_index->name_root, new_node(item, 0),
                     [&name](const tt_name_node *node) { return compare_counted_strings(name, subsegment_name(node->item)); });
    if (has_order_tree(parent)) {
        const int32_t key = item_priority(item);
        splay_insert(&parent->name_index->order_root, new_node(item, key),
                     [item, key](const tt_name_node *node) { return order_compare(item, key, node); });
    }
}
