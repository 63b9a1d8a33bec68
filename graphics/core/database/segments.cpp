/*
 * segments.cpp - segment records, the name index, making segments, the
 * resolution of a pathname that creates what is missing, and the entry
 * points TC_Create_Segment and TC_KCreate_Segment.
 *
 * Contents stay in order as items are linked (includes first, newest at
 * the head; then nameless subsegments; then named ones by name), so walks
 * in name order need no sorting. Segments with many subsegments get a name
 * tree, a splay tree that brings each name looked up to its root, so that
 * repeated lookups of nearby names stay cheap; segments of up to 128
 * subsegments are scanned and spared the index memory.
 */
#include "database/segments.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "database/change_marks.h"
#include "database/encodings.h"
#include "database/geometry_insert.h"
#include "runtime/format.h"
#include "runtime/memory_pool.h"
#include "database/open_stack.h"
#include "database/options.h"
#include "database/pathnames.h"
#include "runtime/world.h"

namespace {

tt_object_header *world_header() { return reinterpret_cast<tt_object_header *>(_TOLVAR); }


bool name_trees_allowed() { return !(_TOLVAR && (_TOLVAR->debug & DEBUG_NO_NAME_TREES)); }

/* ---- release routines ---- */

void release_chain(tt_release_list *pending, tt_object_header *first)
{
    while (first) {
        tt_object_header *next = first->next;
        release_held(pending, first);
        first = next;
    }
}

void free_segment(tt_object_header *object, tt_release_list *pending)
{
    auto *segment = reinterpret_cast<tt_segment *>(object);
    if (segment->bounds)
        pool_free(sizeof(tt_bounding), segment->bounds);
    if (segment->geometry_bounds)
        pool_free(sizeof(tt_bounding), segment->geometry_bounds);
    release_chain(pending, segment->geometry);
    release_chain(pending, segment->attributes);
    release_chain(pending, segment->deleted_geometry);
    release_chain(pending, segment->contents);
    release_held(pending, segment->lods);
    free_name_index(segment);
    if (segment->first_of_type)
        free_type_table(segment);
    free_counted_text(&segment->name);
    pool_free(sizeof(tt_segment), segment);
}

void free_instance(tt_object_header *object, tt_release_list *pending)
{
    auto *instance = reinterpret_cast<tt_instance *>(object);
    release_chain(pending, instance->children);
    release_held(pending, instance->stands_for);
    pool_free(sizeof(tt_instance), instance);
}

const tt_release_registration segment_release(TYPE_SEGMENT, free_segment);
const tt_release_registration instance_release(TYPE_INSTANCE, free_instance);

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

const tt_counted_text &item_name(const tt_object_header *item)
{
    static const tt_counted_text none{nullptr, 0};
    return item->type == TYPE_SEGMENT ? reinterpret_cast<const tt_segment *>(item)->name : none;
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
    const tt_counted_text &an = item_name(a);
    const tt_counted_text &bn = item_name(node->item);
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

bool has_name_tree(const tt_segment *segment) { return segment->name_index && segment->name_index->name_tree_built; }

bool has_order_tree(const tt_segment *segment) { return segment->name_index && segment->name_index->order_tree_built; }

/* Takes the instances of a segment out of their parents' children lists
 * and flags them deleted (their records go when their last holder lets
 * go). */
void drop_instances(tt_segment *segment)
{
    while (tt_instance *instance = segment->instances) {
        segment->instances = instance->instance_next;
        if (instance->instance_next)
            instance->instance_next->instance_back = &segment->instances;
        instance->instance_next = nullptr;
        instance->instance_back = nullptr;
        instance->header.flags |= OBJECT_DELETED;
        unlink_listed_object(&instance->header);
        release_reference(&instance->header);
    }
}

/* Removes a segment made by the current resolution (never drawn, holding
 * nothing but other segments made by it) from its parent again. */
void discard_new_segment(tt_segment *segment)
{
    tt_segment *parent = as_segment(segment->header.owner);
    if (parent && parent->name_index)
        name_index_remove(parent, &segment->header);
    // Everything below was made with it: flag it deleted and drop the
    // side structures, then let the one reference of the contents list go.
    std::vector<tt_segment *> work{segment};
    while (!work.empty()) {
        tt_segment *s = work.back();
        work.pop_back();
        s->header.flags |= OBJECT_DELETED;
        drop_instances(s);
        free_name_index(s);
        for (tt_object_header *item = s->contents; item; item = item->next)
            if (item->type == TYPE_SEGMENT)
                work.push_back(reinterpret_cast<tt_segment *>(item));
    }
    unlink_listed_object(&segment->header);
    release_reference(&segment->header);
}

} // namespace

/* ---- helpers ---- */

tt_segment_path_parts segment_pathname_parts(const tt_object_header *object)
{
    if (!object || object->type != TYPE_SEGMENT)
        return tt_segment_path_parts{{nullptr, 0}, false};
    auto *segment = reinterpret_cast<const tt_segment *>(object);
    return tt_segment_path_parts{segment->name, (segment->segment_flags & SEGMENT_STREAMING) != 0};
}

tt_segment *include_target(tt_object_header *item)
{
    for (int guard = 0; item && guard < 64; ++guard) {
        if (item->type == TYPE_SEGMENT)
            return reinterpret_cast<tt_segment *>(item);
        if (item->type == TYPE_INCLUDE)
            item = reinterpret_cast<tt_include *>(item)->included;
        else if (item->type == TYPE_INSTANCE)
            item = reinterpret_cast<tt_instance *>(item)->stands_for;
        else
            return nullptr;
    }
    return nullptr;
}

int compare_counted_strings(const tt_counted_text &a, const tt_counted_text &b)
{
    if (a.length == 0 || b.length == 0)
        return a.length == b.length ? 0 : (a.length == 0 ? -1 : 1);
    int32_t common = a.length < b.length ? a.length : b.length;
    int c = std::strncmp(a.text, b.text, static_cast<size_t>(common));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
}

tt_segment *root_segment(bool make)
{
    tt_world *world = _TOLVAR;
    if (!world)
        return nullptr;
    if (!world->root && make) {
        auto *root = reinterpret_cast<tt_segment *>(new_object(sizeof(tt_segment), TYPE_SEGMENT, world_header()));
        root->header.flags = SEGMENT_HEADER_FLAGS;
        root->header.change_flags = CHANGED_NEW_RECORD;
        world->root = root;
    }
    return world->root;
}

int32_t segment_depth(const tt_segment *segment)
{
    int32_t depth = 0;
    for (const tt_object_header *o = segment->header.owner; o && o->type == TYPE_SEGMENT; o = o->owner)
        ++depth;
    return depth;
}

/* ---- name index ---- */

tt_segment *name_tree_find(tt_segment *parent, const tt_counted_text &name, tt_segment **predecessor)
{
    if (predecessor)
        *predecessor = nullptr;
    if (!parent->name_index || !parent->name_index->name_root || name.length == 0)
        return nullptr;
    auto compare = [&name](const tt_name_node *node) { return compare_counted_strings(name, item_name(node->item)); };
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
        if (item->type != TYPE_SEGMENT || !live(item) || item_name(item).length == 0)
            continue;
        const tt_counted_text &name = item_name(item);
        splay_insert(&index->name_root, new_node(item, 0),
                     [&name](const tt_name_node *node) { return compare_counted_strings(name, item_name(node->item)); });
    }
}

void name_index_remove(tt_segment *parent, tt_object_header *item)
{
    if (!parent->name_index)
        return;
    tt_name_index *index = parent->name_index;
    const tt_counted_text &name = item_name(item);
    if (name.length > 0 && index->name_root)
        splay_remove(&index->name_root, item,
                     [&name](const tt_name_node *node) { return compare_counted_strings(name, item_name(node->item)); });
    if (index->order_root) {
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

/* ---- making segments ---- */

tt_segment *make_segment(tt_object_header **link, const tt_counted_text *name, tt_object_header *neighbour,
                         tt_segment *parent, bool make_instances)
{
    auto *segment = reinterpret_cast<tt_segment *>(
        new_object(sizeof(tt_segment), TYPE_SEGMENT, parent ? &parent->header : world_header()));
    segment->header.flags = SEGMENT_HEADER_FLAGS;
    segment->header.change_flags = CHANGED_NEW_RECORD;
    if (name && name->length > 0)
        segment->name = make_counted_text(name->text, name->length);
    if (!parent)
        return segment;
    link_object_at(link, &segment->header);
    if (has_name_tree(parent) && segment->name.length > 0) {
        const tt_counted_text &n = segment->name;
        splay_insert(&parent->name_index->name_root, new_node(&segment->header, 0),
                     [&n](const tt_name_node *node) { return compare_counted_strings(n, item_name(node->item)); });
    }
    if (has_order_tree(parent)) {
        tt_object_header *item = &segment->header;
        splay_insert(&parent->name_index->order_root, new_node(item, 0),
                     [item](const tt_name_node *node) { return order_compare(item, 0, node); });
    }
    if (make_instances)
        extend_instances_for_new_segment(neighbour, parent, segment);
    if (!(parent->header.change_flags & CHANGED_BELOW)) {
        // A new child is a change below the parent whatever the "update
        // control" option says, so the option is forced on for the mark.
        tt_world *world = _TOLVAR;
        const uint32_t saved = world->system_flags;
        world->system_flags |= SYSTEM_UPDATE_CONTROL;
        mark_changed_and_update(&parent->header, CHANGED_BELOW);
        world->system_flags = (world->system_flags & ~SYSTEM_UPDATE_CONTROL) | (saved & SYSTEM_UPDATE_CONTROL);
    }
    return segment;
}

tt_segment *find_subsegment_place(tt_segment *parent, const tt_counted_text &name, tt_object_header ***link,
                                  tt_object_header **examined)
{
    *link = &parent->contents;
    *examined = nullptr;
    if (name.length == 0) {
        // A nameless segment goes after the last include.
        for (tt_object_header *item = parent->contents; item; item = item->next) {
            if ((item->flags & OBJECT_FRONT) || item->type != TYPE_INCLUDE)
                break;
            *examined = item;
            *link = &item->next;
        }
        return nullptr;
    }
    bool placed = false;
    if (has_name_tree(parent)) {
        tt_segment *predecessor = nullptr;
        if (tt_segment *hit = name_tree_find(parent, name, &predecessor))
            return hit;
        if (predecessor) {
            *link = &predecessor->header.next;
            *examined = &predecessor->header;
            placed = true;
        }
    }
    int32_t passed = 0;
    if (!placed) {
        for (tt_object_header *item = parent->contents; item; item = item->next) {
            if (item->flags & OBJECT_FRONT)
                break;
            if (item->type == TYPE_SEGMENT && live(item)) {
                ++passed;
                *examined = item;
                int c = compare_counted_strings(name, item_name(item));
                if (c == 0)
                    return reinterpret_cast<tt_segment *>(item);
                if (c < 0)
                    break;
            }
            *link = &item->next;
        }
    }
    if (parent->segment_flags & SEGMENT_FRONT_CONTENTS) {
        // Front items no longer stand by name: look behind the place too.
        for (tt_object_header *item = **link; item; item = item->next) {
            if (item->type == TYPE_SEGMENT && live(item) && compare_counted_strings(name, item_name(item)) == 0)
                return reinterpret_cast<tt_segment *>(item);
        }
    }
    if (passed > NAME_TREE_THRESHOLD && name_trees_allowed())
        build_name_tree(parent);
    return nullptr;
}

tt_segment *resolve_segment_path(const tt_path_token *first, const tt_path_token *continuation, tt_segment *start)
{
    tt_thread_context *context = current_context();
    tt_segment *current = start;
    tt_segment *first_made = nullptr;
    std::vector<const tt_path_token *> rests;
    if (continuation)
        rests.push_back(continuation);
    for (const tt_path_token *t = first;;) {
        if (!t) {
            if (rests.empty())
                break;
            t = rests.back();
            rests.pop_back();
            continue;
        }
        switch (t->kind) {
        case PATH_OPEN_SEGMENT:
            current = innermost_open_segment(context);
            if (!current)
                return nullptr;
            break;
        case PATH_SEPARATOR:
            if (!current)
                current = root_segment(true);
            break;
        case PATH_PARENT: {
            tt_segment *base = current ? current : innermost_open_segment(context);
            tt_segment *owner = base ? as_segment(base->header.owner) : nullptr;
            if (!owner)
                return nullptr;
            current = owner;
            break;
        }
        case PATH_ALIAS:
            if (t->expansion) {
                rests.push_back(t->next);
                t = t->expansion;
                continue;
            }
            break;
        case PATH_NAME: {
            tt_segment *parent = current ? current : innermost_open_segment(context);
            if (!parent || (parent->segment_flags & SEGMENT_STREAMING))
                return nullptr;
            tt_object_header **link = nullptr;
            tt_object_header *examined = nullptr;
            tt_segment *found = find_subsegment_place(parent, t->name, &link, &examined);
            if (!found) {
                tt_object_header *after = link == &parent->contents
                                              ? nullptr
                                              : reinterpret_cast<tt_object_header *>(
                                                    reinterpret_cast<char *>(link) - offsetof(tt_object_header, next));
                found = make_segment(link, &t->name, after, parent, true);
                if (!first_made)
                    first_made = found;
            }
            current = found;
            break;
        }
        case PATH_KEY: {
            tt_object_header *object = find_object_by_key(current ? &current->header : nullptr, t->key);
            if (!object || object->type != TYPE_SEGMENT || (object->flags & OBJECT_DELETED)) {
                if (first_made)
                    discard_new_segment(first_made);
                return nullptr;
            }
            current = reinterpret_cast<tt_segment *>(object);
            break;
        }
        case PATH_BRACE_OPEN:
        case PATH_BRACE_CLOSE:
        case PATH_ANGLE_CLOSE:
        case PATH_ANGLE_OPEN:
            return current;
        default:
            break;
        }
        t = t->next;
    }
    return current;
}

tt_segment *create_segment_by_path(const char *text)
{
    if (!text)
        return nullptr;
    while (*text == ' ')
        ++text;
    tt_exclusive_database_section lock;
    tt_world *world = _TOLVAR;
    if (*text) {
        tt_path_token *tokens = parse_pathname_specification(text, PATH_IN_CONTEXT);
        if (!tokens)
            return nullptr;
        tt_segment *segment = resolve_segment_path(tokens, nullptr, nullptr);
        free_pathname_specification(tokens);
        world->segment_created = -1;
        return segment;
    }
    tt_segment *parent = innermost_open_segment(current_context());
    if (!parent || (parent->segment_flags & SEGMENT_STREAMING))
        return nullptr;
    tt_object_header **link = nullptr;
    tt_object_header *examined = nullptr;
    const tt_counted_text none{nullptr, 0};
    find_subsegment_place(parent, none, &link, &examined);
    tt_segment *segment = make_segment(link, nullptr, examined, parent, true);
    world->segment_created = -1;
    return segment;
}

TC_API void TC_Create_Segment(const char *pathname)
{
    enter_routine("Create_Segment");
    create_segment_by_path(pathname);
}

TC_API TC_Key TC_KCreate_Segment(const char *pathname)
{
    enter_routine("KCreate_Segment");
    tt_segment *segment = create_segment_by_path(pathname);
    return segment ? segment->header.key : NO_KEY;
}

/* ---- the containing segment of a destination ---- */

namespace {

struct containing_walk {
    tt_segment *containing;            // the segment that will hold the sources
    const tt_counted_text *pending;    // the target name, or null
    bool pending_any;                  // the target name is "*"
    tt_segment *destination;           // the destination itself, when it ended without a name
    tt_containing_callback callback;
    void *data;
    int32_t result;
};

/* The subsegment of exactly that name, or null. */
tt_segment *subsegment_named(tt_segment *parent, const tt_counted_text &name)
{
    if (has_name_tree(parent)) {
        tt_segment *hit = name_tree_find(parent, name, nullptr);
        return hit && live(&hit->header) ? hit : nullptr;
    }
    for (tt_object_header *item = parent->contents; item; item = item->next)
        if (item->type == TYPE_SEGMENT && live(item) && compare_counted_strings(name, item_name(item)) == 0)
            return reinterpret_cast<tt_segment *>(item);
    return nullptr;
}

tt_object_header *item_before(tt_object_header *item, tt_segment *parent)
{
    if (!item || item->back == &parent->contents)
        return nullptr;
    return reinterpret_cast<tt_object_header *>(reinterpret_cast<char *>(item->back) - offsetof(tt_object_header, next));
}

int32_t containing_step(tt_segment *source, void *data)
{
    auto *walk = static_cast<containing_walk *>(data);
    int32_t r;
    if (walk->destination) {
        tt_segment *d = walk->destination;
        tt_segment *parent = as_segment(d->header.owner);
        if (!parent)
            return 0;
        r = walk->callback(source, parent, item_before(&d->header, parent),
                           item_before(item_before(&d->header, parent), parent), &d->name, -1, walk->data);
    } else {
        const tt_counted_text &target = walk->pending_any ? source->name : *walk->pending;
        tt_object_header **link = nullptr;
        tt_object_header *examined = nullptr;
        tt_segment *existing = find_subsegment_place(walk->containing, target, &link, &examined);
        tt_object_header *after;
        if (existing) {
            after = item_before(&existing->header, walk->containing);
        } else {
            after = link == &walk->containing->contents
                        ? nullptr
                        : reinterpret_cast<tt_object_header *>(reinterpret_cast<char *>(link) -
                                                               offsetof(tt_object_header, next));
        }
        const tt_counted_text *new_name =
            (walk->pending_any || compare_counted_strings(*walk->pending, source->name) == 0) ? nullptr
                                                                                               : walk->pending;
        r = walk->callback(source, walk->containing, after, item_before(after, walk->containing), new_name,
                           existing ? -1 : 0, walk->data);
    }
    if (r != 0)
        walk->result = walk->result == 0 ? r : -1;
    return 0;
}

} // namespace

int32_t resolve_containing_segment(const char *source, const char *destination, tt_containing_callback callback,
                                   void *data)
{
    if (!source || !destination || !callback)
        return -1;
    tt_path_token *tokens = parse_pathname_specification(destination, PATH_IN_CONTEXT | PATH_WILDCARDS);
    if (!tokens)
        return -1;
    tt_thread_context *context = current_context();
    tt_segment *current = nullptr;
    const tt_path_token *pending = nullptr;
    int32_t previous_kind = -1;
    bool failed = false;

    auto resolve_pending = [&]() -> bool {
        if (!pending)
            return true;
        if (pending->kind == PATH_ANY_CHARACTERS)
            return false;
        tt_segment *parent = current ? current : innermost_open_segment(context);
        if (!parent || (parent->segment_flags & SEGMENT_STREAMING))
            return false;
        tt_segment *next = subsegment_named(parent, pending->name);
        if (!next)
            return false;
        current = next;
        pending = nullptr;
        return true;
    };

    std::vector<const tt_path_token *> rests;
    for (const tt_path_token *t = tokens; !failed;) {
        if (!t) {
            if (rests.empty())
                break;
            t = rests.back();
            rests.pop_back();
            continue;
        }
        switch (t->kind) {
        case PATH_OPEN_SEGMENT:
            current = innermost_open_segment(context);
            failed = !current;
            break;
        case PATH_SEPARATOR:
            if (!current && !pending) {
                current = root_segment(false);
                failed = !current;
            }
            break;
        case PATH_KEY: {
            tt_object_header *object = find_object_by_key(current ? &current->header : nullptr, t->key);
            current = object && object->type == TYPE_SEGMENT && live(object) ? reinterpret_cast<tt_segment *>(object)
                                                                              : nullptr;
            failed = !current;
            break;
        }
        case PATH_PARENT: {
            if (!resolve_pending()) {
                failed = true;
                break;
            }
            tt_segment *base = current ? current : innermost_open_segment(context);
            current = base ? as_segment(base->header.owner) : nullptr;
            failed = !current;
            break;
        }
        case PATH_NAME:
        case PATH_ANY_CHARACTERS:
            if (previous_kind == PATH_OPEN_SEGMENT || previous_kind == PATH_KEY || !resolve_pending()) {
                failed = true;
                break;
            }
            pending = t;
            break;
        case PATH_ALIAS:
            if (t->expansion) {
                rests.push_back(t->next);
                previous_kind = t->kind;
                t = t->expansion;
                continue;
            }
            break;
        case PATH_GROUP_OPEN:
        case PATH_GROUP_CLOSE:
            break;
        default:
            // "...", "%", "," and the angle and brace tokens.
            failed = true;
            break;
        }
        previous_kind = t->kind;
        t = t->next;
    }

    int32_t result = -1;
    if (!failed) {
        containing_walk walk{};
        walk.callback = callback;
        walk.data = data;
        if (pending) {
            walk.containing = current ? current : innermost_open_segment(context);
            walk.pending = &pending->name;
            walk.pending_any = pending->kind == PATH_ANY_CHARACTERS;
            if (walk.containing && !(walk.containing->segment_flags & SEGMENT_STREAMING)) {
                for_each_matching_segment(source, containing_step, &walk);
                result = walk.result;
            }
        } else if (current) {
            walk.destination = current;
            for_each_matching_segment(source, containing_step, &walk);
            result = walk.result;
        }
    }
    free_pathname_specification(tokens);
    return result;
}

/* ---- instances ---- */

namespace {

/* One instance record for `item` (an instance stands for its segment),
 * linked at `cell` and at the head of the item's instance chain. */
tt_instance *make_instance(tt_object_header **cell, tt_object_header *item, tt_instance *parent)
{
    tt_object_header *stands_for = item;
    if (stands_for->type == TYPE_INSTANCE)
        stands_for = reinterpret_cast<tt_instance *>(stands_for)->stands_for;
    auto *instance = reinterpret_cast<tt_instance *>(
        new_object(sizeof(tt_instance), TYPE_INSTANCE, parent ? &parent->header : nullptr));
    instance->header.key = NO_KEY;
    add_reference(stands_for);
    instance->stands_for = stands_for;
    link_object_at(cell, &instance->header);
    tt_instance **chain = nullptr;
    if (stands_for->type == TYPE_SEGMENT)
        chain = &reinterpret_cast<tt_segment *>(stands_for)->instances;
    else if (stands_for->type == TYPE_INCLUDE)
        chain = &reinterpret_cast<tt_include *>(stands_for)->instances;
    if (chain) {
        instance->instance_next = *chain;
        instance->instance_back = chain;
        if (*chain)
            (*chain)->instance_back = &instance->instance_next;
        *chain = instance;
    }
    return instance;
}

} // namespace

tt_instance *create_instances(tt_object_header **cell, tt_object_header *item, tt_instance *parent)
{
    // Levels are filled from a work list rather than by recursion, so a deep
    // tree does not deepen the call stack; each level is made in contents
    // order, every child appended after the one before it.
    tt_instance *top = make_instance(cell, item, parent);
    std::vector<tt_instance *> work{top};
    while (!work.empty()) {
        tt_instance *instance = work.back();
        work.pop_back();
        tt_object_header **tail = &instance->children;
        auto add_child = [&](tt_object_header *child) {
            tt_instance *made = make_instance(tail, child, instance);
            tail = &made->header.next;
            work.push_back(made);
        };
        tt_object_header *stands_for = instance->stands_for;
        if (stands_for->type == TYPE_INCLUDE) {
            if (tt_object_header *target = reinterpret_cast<tt_include *>(stands_for)->included)
                add_child(target);
        } else if (stands_for->type == TYPE_SEGMENT) {
            for (tt_object_header *c = reinterpret_cast<tt_segment *>(stands_for)->contents; c; c = c->next)
                if (live(c) && (c->type == TYPE_SEGMENT || c->type == TYPE_INCLUDE))
                    add_child(c);
        }
    }
    return top;
}

void extend_instances_for_new_segment(tt_object_header *after, tt_segment *parent, tt_segment *segment)
{
    if (after && live(after)) {
        tt_instance *chain = nullptr;
        if (after->type == TYPE_SEGMENT)
            chain = reinterpret_cast<tt_segment *>(after)->instances;
        else if (after->type == TYPE_INCLUDE)
            chain = reinterpret_cast<tt_include *>(after)->instances;
        for (tt_instance *i = chain; i; i = i->instance_next) {
            auto *owner = reinterpret_cast<tt_instance *>(i->header.owner);
            if (owner && owner->header.type == TYPE_INSTANCE && owner->stands_for == &parent->header)
                create_instances(&i->header.next, &segment->header, owner);
        }
        return;
    }
    for (tt_instance *i = parent->instances; i; i = i->instance_next)
        create_instances(&i->children, &segment->header, i);
}

void reorder_instance_records(tt_object_header *item, tt_object_header *sibling)
{
    tt_instance *chain = nullptr;
    if (item->type == TYPE_SEGMENT)
        chain = reinterpret_cast<tt_segment *>(item)->instances;
    else if (item->type == TYPE_INCLUDE)
        chain = reinterpret_cast<tt_include *>(item)->instances;
    for (tt_instance *i = chain; i; i = i->instance_next) {
        auto *owner = reinterpret_cast<tt_instance *>(i->header.owner);
        if (!owner || owner->header.type != TYPE_INSTANCE || !owner->stands_for ||
            owner->stands_for->type != TYPE_SEGMENT)
            continue;
        for (tt_object_header *s = owner->children; s; s = s->next) {
            auto *sibling_instance = reinterpret_cast<tt_instance *>(s);
            if (sibling_instance->stands_for == sibling ||
                (sibling->type == TYPE_INSTANCE &&
                 sibling_instance->stands_for == reinterpret_cast<tt_instance *>(sibling)->stands_for)) {
                unlink_listed_object(&i->header);
                link_object_at(&sibling_instance->header.next, &i->header);
                break;
            }
        }
    }
}
