/*
 * face_triangulator.cpp - the face triangulator (see face_triangulator.h).
 *
 * Coordinates are normalised to -1 .. 1 so that the fixed tolerances 1e-6
 * and 1e-10 hold for any model size; equal points are judged in model
 * units (tau).
 *
 * Faces of a million points go through here (the comb and the zig-zag are
 * the worst cases), so the records of a call are flat arrays sized from the
 * point count up front, taken from the thread's kept working memory: a
 * later call finds its pages already touched, where fresh heap memory
 * costs more than the sweep itself. Records keep their addresses for the
 * whole call (vertices, runs and boundaries point at each other), so a
 * kind that outgrows its first array continues in a second, twice as
 * large, never by moving. The arrays are advised for large pages: the
 * sweep reads them all over, and with small pages nearly every read on a
 * large face would also wait for its address translation.
 */
#include "geometry/face_triangulator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <array>

#include "math/world_random.h"
#include "platform/base/fresh_memory.h"
#include "runtime/errors.h"
#include "runtime/memory_pool.h"
#include "runtime/work_memory.h"

namespace {

constexpr float EPS = 1e-6f;

/* ---- events ---- */

struct sweep_run {
    sweep_run *next;
    tt_sweep_vertex *first, *last, *before, *after;
    int32_t kind;  // 0 top, 1 and 2 passing, 3 bottom, 4 regular, 5 crossing
    int32_t side;  // -1, or 0 when reversed
};

struct chain_cell {
    chain_cell *next;
    tt_sweep_vertex *vertex;
};

/* The projected coordinates the side test reads of a boundary: those of
 * its chain's top vertex and of its upper vertex. */
struct side_key {
    float top_u, top_v, upper_u, upper_v;
};

struct index_node;

/* One boundary. */
struct boundary {
    boundary *next, *prev;
    tt_sweep_vertex *upper;  // null once ended
    chain_cell *chain;       // top first
    tt_sweep_vertex *lower;
    // The leaf of the boundary index that holds it, while the index is in
    // use (see `sweep::exact`).
    index_node *leaf;
    // Links of the treap used instead of the index once a sweep has made a
    // vertex, and the boundary's priority there.
    boundary *left, *right, *parent;
    uint32_t priority;
    bool in_tree;  // active and not ended: in the index or the treap
    // Copies of the top and upper vertices' coordinates, so that a side
    // test reads the boundary alone, not three records scattered over
    // memory; the index keeps copies of these in turn.
    side_key key;
    bool has_top;
    bool active;   // in the active list
    int32_t side;  // -1 left, 0 right
};

constexpr int32_t REVERSED_KIND[] = {0, 2, 1, 3, 4, 5};

/* A made vertex and its origin, made together. */
struct made_record {
    tt_sweep_vertex vertex;
    tt_sweep_origin origin;
};

/* The triangulator's blocks of kept working memory. Each record kind that
 * can outgrow its first array has a second block for the continuation. */
enum : int {
    BLOCK_LOOP_VERTICES = 0,
    BLOCK_MADE = 1,         // and 2
    BLOCK_RUNS = 3,         // and 4
    BLOCK_BOUNDARIES = 5,   // and 6
    BLOCK_CELLS = 7,        // and 8
    BLOCK_EVENTS = 9,
    BLOCK_LOOP_RUNS = 10,
    BLOCK_INDEX = 11,
};
constexpr int KEPT_CHUNKS = 2;
static_assert(BLOCK_INDEX < WORK_BLOCKS_PER_OWNER, "the triangulator's blocks fit its owner's share");

/* Records of one kind for one call, handed out one at a time at addresses
 * that stay put until the call ends. They fill chunks, each twice the size
 * of the one before: the first KEPT_CHUNKS are blocks of the thread's kept
 * working memory, any later one (an outline that makes far more vertices
 * than it has) a pool block of this call, given back when it ends. */
template <typename T>
class record_store {
public:
    record_store() = default;
    record_store(const record_store &) = delete;
    record_store &operator=(const record_store &) = delete;
    ~record_store()
    {
        for (int k = kept_; k < chunks_; ++k)
            pool_free(chunk_bytes(capacity_[k]), raw_[k]);
    }

    /* Makes the store hand out records from `first_block` (and the `kept`
     * - 1 blocks after it) of `scope`, `first_count` of them before the
     * first growth. */
    void start(work_memory_scope *scope, int first_block, size_t first_count, int kept = KEPT_CHUNKS)
    {
        scope_ = scope;
        kept_ = kept;
        first_block_ = first_block;
        first_count_ = first_count > 0 ? first_count : 1;
    }

    /* A new record, value-initialised. */
    T *add()
    {
        if (used_ == size_)
            grow();
        T *r = next_ + used_++;
        // The records are handed out in address order: the lines a few
        // records on are asked for now (for writing), so that making a
        // record on a large face does not wait for memory. A prefetch past
        // the array's end is harmless.
        __builtin_prefetch(reinterpret_cast<const char *>(r + 4), 1);
        __builtin_prefetch(reinterpret_cast<const char *>(r + 4) + sizeof(T) - 1, 1);
        *r = T{};
        return r;
    }

private:
    static constexpr int MAX_CHUNKS = 48;

    static size_t chunk_bytes(size_t count) { return count * sizeof(T) + alignof(T) - 1; }

    void grow()
    {
        if (chunks_ >= MAX_CHUNKS)
            report_memory_exhausted();
        const size_t count = chunks_ == 0 ? first_count_ : 2 * capacity_[chunks_ - 1];
        if (count > (SIZE_MAX - alignof(T)) / sizeof(T))
            report_memory_exhausted();
        void *raw = chunks_ < kept_ ? scope_->block(first_block_ + chunks_, chunk_bytes(count))
                                          : pool_alloc(chunk_bytes(count));
        if (!raw)
            report_memory_exhausted();
        platform::advise_large_pages(raw, chunk_bytes(count));
        // Pool blocks are 8-byte aligned; a record type may ask for more.
        const uintptr_t at = reinterpret_cast<uintptr_t>(raw);
        T *chunk = reinterpret_cast<T *>((at + alignof(T) - 1) / alignof(T) * alignof(T));
        raw_[chunks_] = raw;
        capacity_[chunks_] = count;
        ++chunks_;
        next_ = chunk;
        size_ = count;
        used_ = 0;
    }

    work_memory_scope *scope_ = nullptr;
    int first_block_ = 0;
    size_t first_count_ = 1;
    void *raw_[MAX_CHUNKS] = {};
    size_t capacity_[MAX_CHUNKS] = {};
    int chunks_ = 0;
    int kept_ = KEPT_CHUNKS;
    T *next_ = nullptr;
    size_t size_ = 0, used_ = 0;
};

/* A node of the boundary index: a B-tree over the active boundaries that
 * have not ended, in list order. A leaf holds up to INDEX_FANOUT of them
 * side by side with copies of their side-test coordinates; an inner node
 * holds its children with a copy of the first boundary below each and of
 * its coordinates. A descent thus reads a few consecutive lines per level
 * rather than one scattered record per level of a binary tree, and a face
 * of a million points has an index four or five levels deep. */
constexpr int32_t INDEX_FANOUT = 16;
struct alignas(64) index_node {
    side_key key[INDEX_FANOUT];
    boundary *first[INDEX_FANOUT];
    index_node *child[INDEX_FANOUT];  // inner nodes only
    bool has_top[INDEX_FANOUT];
    index_node *parent;
    int32_t count;
    bool leaf;
};

/* The records of one call. */
struct sweep {
    record_store<made_record> made;
    record_store<sweep_run> runs;
    record_store<boundary> boundaries;
    record_store<chain_cell> cells;
    record_store<index_node> nodes;
    chain_cell *free_cells = nullptr;
    index_node *free_nodes = nullptr;  // linked through `parent`
    int32_t next_made = -1;
    // Outlines that touch or cross themselves can keep the sweep making
    // vertices and triangles; past these bounds (far above what a face of
    // that many vertices needs) it stops as on an inconsistent outline.
    int64_t made_limit = 0;
    int64_t triangle_limit = 0;
    int64_t triangles = 0;
    bool stopped = false;
    bool reversed_output = false;
    tt_triangle_callback callback = nullptr;
    void *data = nullptr;

    boundary *head = nullptr;  // active list, left to right
    boundary *tail = nullptr;  // its last boundary
    // Its boundaries that have not ended, in the index (or, from the first
    // vertex made on, in the treap).
    index_node *root = nullptr;
    boundary *treap_root = nullptr;
    uint32_t priority_seed = 0x9E3779B9u;
    bool exact_wanted = false;  // a vertex has been made
    bool exact = false;         // the treap is in use
    sweep_run *pending = nullptr;

    chain_cell *cell(tt_sweep_vertex *v, chain_cell *next)
    {
        chain_cell *c = free_cells;
        if (c)
            free_cells = c->next;
        else
            c = cells.add();
        c->next = next;
        c->vertex = v;
        return c;
    }
    void free_chain(chain_cell *c)
    {
        while (c) {
            chain_cell *next = c->next;
            c->next = free_cells;
            free_cells = c;
            c = next;
        }
    }
};

void emit(sweep &s, tt_sweep_vertex *a, tt_sweep_vertex *b, tt_sweep_vertex *c)
{
    if (s.stopped || ++s.triangles > s.triangle_limit) {
        s.stopped = true;
        return;
    }
    if (s.reversed_output)
        std::swap(b, c);
    s.callback(s.data, 0, a, b, c, a->index, b->index, c->index, a->origin, b->origin, c->origin);
}

/* (P, Q) handed over with W: reported as (W, P, Q). */
void emit_pair(sweep &s, tt_sweep_vertex *w, tt_sweep_vertex *p, tt_sweep_vertex *q) { emit(s, w, p, q); }

tt_sweep_vertex *top(const boundary *b) { return b->chain ? b->chain->vertex : nullptr; }

/* Renews the boundary's copy of its top vertex's coordinates; called
 * whenever the head of its chain or the head's vertex changes (a vertex's
 * coordinates are settled before the sweep hands it on). */
void index_key_changed(boundary *b);

void chain_changed(boundary *b)
{
    b->has_top = b->chain != nullptr;
    if (b->has_top) {
        b->key.top_u = b->chain->vertex->u;
        b->key.top_v = b->chain->vertex->v;
    }
    index_key_changed(b);
}

int32_t chain_size_at_least_two(const boundary *b) { return b->chain && b->chain->next; }

void push(sweep &s, boundary *b, tt_sweep_vertex *v)
{
    if (!b->chain || b->chain->vertex != v) {
        b->chain = s.cell(v, b->chain);
        chain_changed(b);
    }
}

void push_lower(sweep &s, boundary *b, tt_sweep_vertex *v)
{
    push(s, b, v);
    b->lower = v;
}

void set_top(sweep &s, boundary *b, tt_sweep_vertex *v)
{
    if (b->chain)
        b->chain->vertex = v;
    else
        b->chain = s.cell(v, nullptr);
    chain_changed(b);
}

/* ---- origins ---- */

tt_sweep_origin_half compose_half(tt_sweep_vertex *p, tt_sweep_vertex *q, float t)
{
    tt_sweep_origin_half h{p, q, p->index, q->index, t};
    const tt_sweep_vertex *original_p = p;
    if (p->index < 0 && p->origin) {
        const tt_sweep_origin_half *a = &p->origin->half[0];
        bool first = a->q_index == q->index;
        if (!first && q->index < 0 && q->origin)
            first = a->q_index == q->origin->half[0].q_index || a->q_index == q->origin->half[1].q_index;
        const tt_sweep_origin_half &use = first ? p->origin->half[0] : p->origin->half[1];
        h.p = use.p;
        h.p_index = use.p_index;
        h.t = use.t + t * (1.0f - use.t);
    }
    if (q->index < 0 && q->origin) {
        const tt_sweep_origin_half *a = &q->origin->half[0];
        bool first = a->p_index == h.p_index;
        if (!first && original_p->index < 0 && original_p->origin)
            first = a->p_index == original_p->origin->half[0].p_index ||
                    a->p_index == original_p->origin->half[1].p_index;
        const tt_sweep_origin_half &use = first ? q->origin->half[0] : q->origin->half[1];
        h.q = use.q;
        h.q_index = use.q_index;
        h.t = h.t * use.t;
    }
    return h;
}

tt_sweep_vertex *made_vertex(sweep &s)
{
    if (-int64_t{s.next_made} > s.made_limit)
        s.stopped = true;
    s.exact_wanted = true;
    made_record *r = s.made.add();
    tt_sweep_vertex *v = &r->vertex;
    v->index = s.next_made > INT32_MIN ? s.next_made-- : s.next_made;
    v->origin = &r->origin;
    return v;
}

/* ---- side test, edge point ---- */

/* The projected coordinates the side test reads. */
struct plane_point {
    float u, v;
};

bool tie_left(const plane_point *t, const plane_point *u, const tt_sweep_vertex *w, const tt_sweep_vertex *y,
              bool margin)
{
    float lhs = (u->u - t->u) * (y->v - w->v);
    float rhs = (u->v - t->v) * (y->u - w->u);
    return margin ? !(lhs + EPS <= rhs) : !(lhs <= rhs);
}

/* The side test against the edge whose coordinates `k` holds. */
bool is_left_of(const side_key &k, const tt_sweep_vertex *w, const tt_sweep_vertex *y, bool margin)
{
    const plane_point top_point{k.top_u, k.top_v}, upper_point{k.upper_u, k.upper_v};
    const plane_point *t = &top_point, *u = &upper_point;
    if (std::fabs(w->v - t->v) < EPS) {
        if (w->u < t->u)
            return true;
        if (w->u > t->u)
            return false;
        return tie_left(t, u, w, y, margin);
    }
    if (std::fabs(w->v - u->v) < EPS) {
        if (w->u < u->u)
            return true;
        if (w->u > u->u)
            return false;
        return tie_left(t, u, w, y, margin);
    }
    if (u->v == t->v)
        return tie_left(t, u, w, y, margin);
    float sw = (w->u - t->u) / (w->v - t->v);
    float su = (u->u - t->u) / (u->v - t->v);
    if (sw < su - EPS)
        return true;
    if (sw >= su + EPS)
        return false;
    return tie_left(t, u, w, y, margin);
}

bool is_left(const boundary *b, const tt_sweep_vertex *w, const tt_sweep_vertex *y, bool margin)
{
    if (!b->has_top || !b->upper)
        return false;
    return is_left_of(b->key, w, y, margin);
}

tt_sweep_vertex *edge_point(sweep &s, const boundary *b, tt_sweep_vertex *f, tt_sweep_vertex *e)
{
    tt_sweep_vertex *t = top(b), *u = b->upper;
    if (t->v == u->v)
        return u;
    float k = (f->v - t->v) / (u->v - t->v);
    tt_sweep_vertex *x = made_vertex(s);
    x->x = t->x + k * (u->x - t->x);
    x->y = t->y + k * (u->y - t->y);
    x->z = t->z + k * (u->z - t->z);
    x->u = t->u + k * (u->u - t->u);
    x->v = f->v;
    float along = e->u > f->u ? (x->u - f->u) / (e->u - f->u) : 0.0f;
    x->origin->half[0] = compose_half(f, e, along);
    x->origin->half[1] = compose_half(t, u, k);
    return x;
}

/* ---- active list and its index ----
 *
 * The index holds the boundaries of the active list that have not ended,
 * in list order: a boundary leaves it when it ends and comes back when it
 * takes an edge again, so that the descent that places a new bottom never
 * meets an ended boundary. (Ended boundaries stay in the list until a
 * neighbour's cut takes them over; a comb leaves many of them.) Nodes are
 * not merged when they thin out, only dropped when empty, so the index is
 * never deeper than it was at its largest. */

index_node *new_node(sweep &s, bool leaf)
{
    index_node *n = s.free_nodes;
    if (n)
        s.free_nodes = n->parent;
    else
        n = s.nodes.add();
    n->parent = nullptr;
    n->count = 0;
    n->leaf = leaf;
    return n;
}

void free_node(sweep &s, index_node *n)
{
    n->parent = s.free_nodes;
    s.free_nodes = n;
}

int32_t child_slot(const index_node *p, const index_node *n)
{
    int32_t j = 0;
    while (p->child[j] != n)
        ++j;
    return j;
}

int32_t leaf_slot(const index_node *leaf, const boundary *b)
{
    int32_t j = 0;
    while (leaf->first[j] != b)
        ++j;
    return j;
}

void copy_entry(index_node *to, int32_t i, const index_node *from, int32_t j)
{
    to->key[i] = from->key[j];
    to->first[i] = from->first[j];
    to->child[i] = from->child[j];
    to->has_top[i] = from->has_top[j];
}

/* The first entry of n has changed: its copies above are renewed. */
void copy_up(index_node *n)
{
    while (n->parent && n->count > 0) {
        index_node *p = n->parent;
        const int32_t j = child_slot(p, n);
        p->key[j] = n->key[0];
        p->first[j] = n->first[0];
        p->has_top[j] = n->has_top[0];
        if (j != 0)
            return;
        n = p;
    }
}

/* Puts an entry (a boundary for a leaf, a child node with the first
 * boundary below it for an inner node) at place i of n, splitting n in
 * two when it is full. */
void node_insert(sweep &s, index_node *n, int32_t i, const side_key &key, bool has_top, boundary *first,
                 index_node *child)
{
    if (n->count == INDEX_FANOUT) {
        constexpr int32_t half = INDEX_FANOUT / 2;
        index_node *r = new_node(s, n->leaf);
        for (int32_t k = half; k < INDEX_FANOUT; ++k) {
            copy_entry(r, k - half, n, k);
            if (n->leaf)
                r->first[k - half]->leaf = r;
            else
                r->child[k - half]->parent = r;
        }
        r->count = INDEX_FANOUT - half;
        n->count = half;
        if (!n->parent) {
            index_node *top_node = new_node(s, false);
            node_insert(s, top_node, 0, n->key[0], n->has_top[0], n->first[0], n);
            s.root = top_node;
        }
        node_insert(s, n->parent, child_slot(n->parent, n) + 1, r->key[0], r->has_top[0], r->first[0], r);
        if (i > half) {
            n = r;
            i -= half;
        }
    }
    for (int32_t k = n->count; k > i; --k)
        copy_entry(n, k, n, k - 1);
    n->key[i] = key;
    n->first[i] = first;
    n->child[i] = child;
    n->has_top[i] = has_top;
    ++n->count;
    if (n->leaf)
        first->leaf = n;
    else
        child->parent = n;
    if (i == 0)
        copy_up(n);
}

/* Takes entry i out of n; a node left empty leaves its parent. */
void node_erase(sweep &s, index_node *n, int32_t i)
{
    for (int32_t k = i; k + 1 < n->count; ++k)
        copy_entry(n, k, n, k + 1);
    --n->count;
    if (n->count == 0) {
        index_node *p = n->parent;
        free_node(s, n);
        if (p)
            node_erase(s, p, child_slot(p, n));
        else
            s.root = nullptr;
        return;
    }
    if (i == 0)
        copy_up(n);
    while (s.root && !s.root->leaf && s.root->count == 1) {
        index_node *only = s.root->child[0];
        free_node(s, s.root);
        s.root = only;
        only->parent = nullptr;
    }
}

/* ---- the treap ----
 *
 * Where the outline crosses or touches itself, the boundaries need not
 * lie in the order of the side test, and the boundary a bottom falls in
 * is the one the descent of a treap over them finds (the last on its path
 * that the bottom lies left of). So from the first vertex a sweep makes
 * on, the index gives way to that treap: a treap's shape follows from the
 * order of its boundaries and their priorities alone, and every boundary
 * has drawn its priority from the same sequence whichever of the two held
 * it, so the treap built then is the one that would have grown. Until
 * then the descent of either finds the same boundary. */

void replace_child(sweep &s, boundary *parent, boundary *old, boundary *child)
{
    if (!parent)
        s.treap_root = child;
    else if (parent->left == old)
        parent->left = child;
    else
        parent->right = child;
    if (child)
        child->parent = parent;
}

/* Rotates x above its parent. */
void rotate_up(sweep &s, boundary *x)
{
    boundary *p = x->parent, *g = p->parent;
    if (p->left == x) {
        p->left = x->right;
        if (x->right)
            x->right->parent = p;
        x->right = p;
    } else {
        p->right = x->left;
        if (x->left)
            x->left->parent = p;
        x->left = p;
    }
    p->parent = x;
    replace_child(s, g, p, x);
}

void treap_attach(sweep &s, boundary *x, boundary *parent, bool as_left)
{
    x->left = x->right = nullptr;
    x->parent = parent;
    if (!parent)
        s.treap_root = x;
    else if (as_left)
        parent->left = x;
    else
        parent->right = x;
    x->in_tree = true;
    while (x->parent && x->parent->priority < x->priority)
        rotate_up(s, x);
}

/* x goes right after `at` (in the tree) in the tree's order. */
void treap_insert_after(sweep &s, boundary *x, boundary *at)
{
    if (!at->right) {
        treap_attach(s, x, at, false);
        return;
    }
    boundary *n = at->right;
    while (n->left)
        n = n->left;
    treap_attach(s, x, n, true);
}

/* x goes first in the tree's order. */
void treap_insert_first(sweep &s, boundary *x)
{
    boundary *n = s.treap_root;
    if (!n) {
        treap_attach(s, x, nullptr, false);
        return;
    }
    while (n->left)
        n = n->left;
    treap_attach(s, x, n, true);
}

void treap_erase(sweep &s, boundary *x)
{
    while (x->left || x->right) {
        boundary *c = !x->left ? x->right : !x->right ? x->left : x->left->priority > x->right->priority ? x->left : x->right;
        rotate_up(s, c);
    }
    replace_child(s, x->parent, x, nullptr);
    x->parent = nullptr;
    x->in_tree = false;
}

/* Builds the treap of the boundaries in the index (in list order, each
 * below the nearest before or after it of higher priority), and uses it
 * from now on. */
void switch_to_treap(sweep &s)
{
    boundary *last = nullptr;
    s.treap_root = nullptr;
    for (boundary *b = s.head; b; b = b->next) {
        if (!b->in_tree)
            continue;
        boundary *x = last, *below = nullptr;
        while (x && x->priority < b->priority) {
            below = x;
            x = x->parent;
        }
        b->left = below;
        b->right = nullptr;
        if (below)
            below->parent = b;
        b->parent = x;
        if (x)
            x->right = b;
        else
            s.treap_root = b;
        last = b;
        b->leaf = nullptr;
    }
    s.root = nullptr;
    s.exact = true;
}

void tree_erase(sweep &s, boundary *b)
{
    b->in_tree = false;
    if (s.exact) {
        treap_erase(s, b);
        return;
    }
    index_node *leaf = b->leaf;
    b->leaf = nullptr;
    node_erase(s, leaf, leaf_slot(leaf, b));
}

/* The boundary's side-test coordinates have changed: so do the index's
 * copies. */
void index_key_changed(boundary *b)
{
    index_node *leaf = b->leaf;
    if (!leaf || !b->in_tree)
        return;
    const int32_t i = leaf_slot(leaf, b);
    leaf->key[i] = b->key;
    leaf->has_top[i] = b->has_top;
    if (i == 0)
        copy_up(leaf);
}

/* Puts an active boundary that has not ended into the index at its list
 * position: after the nearest boundary before it in the list that is in
 * the index, or first. */
void tree_place(sweep &s, boundary *b)
{
    s.priority_seed = s.priority_seed * 1664525u + 1013904223u;
    b->priority = s.priority_seed;
    b->in_tree = true;
    boundary *before = b->prev;
    while (before && !before->in_tree)
        before = before->prev;
    if (s.exact) {
        if (before)
            treap_insert_after(s, b, before);
        else
            treap_insert_first(s, b);
        return;
    }
    if (before) {
        index_node *leaf = before->leaf;
        node_insert(s, leaf, leaf_slot(leaf, before) + 1, b->key, b->has_top, b, nullptr);
        return;
    }
    if (!s.root)
        s.root = new_node(s, true);
    index_node *n = s.root;
    while (!n->leaf)
        n = n->child[0];
    node_insert(s, n, 0, b->key, b->has_top, b, nullptr);
}

void unlink(sweep &s, boundary *b)
{
    if (!b->active)
        return;
    if (b->prev)
        b->prev->next = b->next;
    else
        s.head = b->next;
    if (b->next)
        b->next->prev = b->prev;
    else
        s.tail = b->prev;
    b->next = b->prev = nullptr;
    if (b->in_tree)
        tree_erase(s, b);
    b->active = false;
}

void insert_before(sweep &s, boundary *b, boundary *at)
{
    b->next = at;
    b->prev = at->prev;
    if (b->prev)
        b->prev->next = b;
    else
        s.head = b;
    at->prev = b;
    b->active = true;
    if (b->upper)
        tree_place(s, b);
}

void insert_after(sweep &s, boundary *b, boundary *at)
{
    b->prev = at;
    b->next = at->next;
    if (at->next)
        at->next->prev = b;
    else
        s.tail = b;
    at->next = b;
    b->active = true;
    if (b->upper)
        tree_place(s, b);
}

void insert_first(sweep &s, boundary *b)
{
    b->next = b->prev = nullptr;
    s.head = s.tail = b;
    b->active = true;
    if (b->upper)
        tree_place(s, b);
}

/* The boundary's new upper vertex, remembered on the vertex so that the
 * boundary ending there is found without a scan. Every change of a
 * boundary's upper vertex ends here (a swap of two is followed by a call
 * for each), so that an active boundary is in the tree exactly while it
 * has not ended. */
void set_upper(sweep &s, boundary *b, tt_sweep_vertex *v)
{
    b->upper = v;
    if (v) {
        v->sweep_owner = b;
        b->key.upper_u = v->u;
        b->key.upper_v = v->v;
    }
    if (!b->active)
        return;
    if ((v != nullptr) == b->in_tree)
        index_key_changed(b);
    else if (v)
        tree_place(s, b);
    else
        tree_erase(s, b);
}

boundary *new_boundary(sweep &s, int32_t side, tt_sweep_vertex *upper)
{
    boundary *b = s.boundaries.add();
    b->side = side;
    set_upper(s, b, upper);
    return b;
}

void take_edge(sweep &s, boundary *to, const boundary *from)
{
    set_upper(s, to, from->upper);
    to->lower = from->lower;
}

/* ---- crossing test ---- */

void insert_pending(sweep &s, sweep_run *r)
{
    sweep_run **link = &s.pending;
    while (*link && (*link)->first->v < r->first->v - EPS)
        link = &(*link)->next;
    r->next = *link;
    *link = r;
}

void test_crossing(sweep &s, boundary *l, boundary *r, float min_l, float min_r)
{
    if (!l || !r || !l->upper || !r->upper || !l->lower || !r->lower)
        return;
    if (l->lower == r->lower || l->upper == r->upper)
        return;
    const tt_sweep_vertex *l0 = l->lower, *l1 = l->upper, *r0 = r->lower, *r1 = r->upper;
    float dlu = l1->u - l0->u, dlv = l1->v - l0->v;
    float wu = r1->u - l0->u, wv = r1->v - l0->v;
    if (!(wu * dlv <= wv * dlu))
        return;
    float dru = r1->u - r0->u, drv = r1->v - r0->v;
    float d = dru * dlv - drv * dlu;
    if (std::fabs(d) < 1e-10f)
        return;
    float gu = r0->u - l0->u, gv = r0->v - l0->v;
    float t = (gv * dru - gu * drv) / d;
    float sp = (gv * dlu - gu * dlv) / d;
    float t_max = l1->index < 0 ? 1.0f : 0.999999f, s_max = r1->index < 0 ? 1.0f : 0.999999f;
    bool t_ok = l1->index < 0 ? t <= t_max : t < t_max;
    bool s_ok = r1->index < 0 ? sp <= s_max : sp < s_max;
    if (!(t >= min_l && sp >= min_r && t_ok && s_ok))
        return;
    tt_sweep_vertex *x = made_vertex(s);
    x->x = l0->x + t * (l1->x - l0->x);
    x->y = l0->y + t * (l1->y - l0->y);
    x->z = l0->z + t * (l1->z - l0->z);
    x->u = l0->u + t * dlu;
    x->v = l0->v + t * dlv;
    x->origin->half[0] = compose_half(l->lower, l->upper, t);
    x->origin->half[1] = compose_half(r->lower, r->upper, sp);
    sweep_run *event = s.runs.add();
    *event = sweep_run{nullptr, x, x, r->upper, l->upper, 5, -1};
    insert_pending(s, event);
    set_upper(s, l, x);
    set_upper(s, r, x);
}

/* ---- chain cut ---- */

void cut(sweep &s, boundary *b, tt_sweep_vertex *w, bool flush, int32_t as_side);

void cut_chain(sweep &s, boundary *b, tt_sweep_vertex *w, bool flush) { cut(s, b, w, flush, b->side); }

void pop_reflex(sweep &s, boundary *b, tt_sweep_vertex *w, bool right)
{
    while (chain_size_at_least_two(b)) {
        tt_sweep_vertex *t = b->chain->vertex, *sv = b->chain->next->vertex;
        if (t->v == sv->v) {
            if (right ? t->u < sv->u : t->u > sv->u)
                break;
            if (t->u != sv->u) {
                if (right)
                    emit_pair(s, w, sv, t);
                else
                    emit_pair(s, w, t, sv);
            }
        } else {
            float lhs = (t->u - sv->u) * (w->v - t->v), rhs = (t->v - sv->v) * (w->u - t->u);
            if (right ? lhs <= rhs : lhs >= rhs)
                break;
            if (right)
                emit_pair(s, w, sv, t);
            else
                emit_pair(s, w, t, sv);
        }
        chain_cell *c = b->chain;
        b->chain = c->next;
        chain_changed(b);
        c->next = nullptr;
        s.free_chain(c);
    }
}

void cut(sweep &s, boundary *b, tt_sweep_vertex *w, bool flush, int32_t as_side)
{
    bool right = as_side == 0;
    pop_reflex(s, b, w, right);
    if (!b->chain)
        return;
    boundary *other = right ? b->prev : b->next;
    if (!chain_size_at_least_two(b) && flush && other && chain_size_at_least_two(other)) {
        for (chain_cell *c = other->chain; c->next; c = c->next) {
            tt_sweep_vertex *p = c->vertex, *q = c->next->vertex;
            if (p->u == q->u && p->v == q->v)
                continue;
            if (right)
                emit_pair(s, w, p, q);
            else
                emit_pair(s, w, q, p);
        }
        s.free_chain(other->chain->next);
        other->chain->next = nullptr;
        b->chain->vertex = other->chain->vertex;
        chain_changed(b);
    }
    // Ended boundaries beside a boundary cut down to one vertex are taken
    // over, and the cut goes on over the chain taken over against the same
    // vertex: a fan reported from that chain later would otherwise hold
    // vertices not visible from its centre.
    while (!chain_size_at_least_two(b)) {
        other = right ? b->prev : b->next;
        boundary *farther = other ? (right ? other->prev : other->next) : nullptr;
        if (!other || other->upper || !farther)
            break;
        unlink(s, other);
        unlink(s, farther);
        s.free_chain(b->chain);
        s.free_chain(other->chain);
        b->chain = farther->chain;
        farther->chain = nullptr;
        other->chain = nullptr;
        chain_changed(b);
        chain_changed(farther);
        chain_changed(other);
        pop_reflex(s, b, w, right);
    }
}

/* ---- events ---- */

/* The leftmost active boundary whose upper vertex is v or w: found from
 * the boundary last given either as its upper vertex, then walked left
 * over ended boundaries and others ending there; a scan when neither hint
 * holds. */
boundary *with_upper(sweep &s, const tt_sweep_vertex *v, const tt_sweep_vertex *w = nullptr)
{
    if (!w)
        w = v;
    boundary *hint = nullptr;
    for (const tt_sweep_vertex *x : {v, w}) {
        auto *o = static_cast<boundary *>(x->sweep_owner);
        if (o && o->active && (o->upper == v || o->upper == w)) {
            hint = o;
            break;
        }
    }
    if (!hint) {
        for (boundary *b = s.head; b; b = b->next)
            if (b->upper == v || b->upper == w)
                return b;
        return nullptr;
    }
    boundary *best = hint;
    for (boundary *b = hint->prev; b; b = b->prev) {
        if (!b->upper)
            continue;
        if (b->upper != v && b->upper != w)
            break;
        best = b;
    }
    return best;
}

/* The first boundary, left to right, that has not ended and that f lies
 * left of: a descent of the index, which holds only boundaries that have
 * not ended. At each inner node the child taken is the last whose first
 * boundary f does not lie left of; the first boundary of the child after
 * it is the answer should none below qualify. */
boundary *first_right_of(sweep &s, tt_sweep_vertex *f, tt_sweep_vertex *tie)
{
    if (s.exact_wanted && !s.exact)
        switch_to_treap(s);
    if (s.exact) {
        boundary *found = nullptr;
        for (boundary *n = s.treap_root; n;) {
            if (is_left(n, f, tie, false)) {
                found = n;
                n = n->left;
            } else {
                n = n->right;
            }
        }
        return found;
    }
    auto left_of = [&](const index_node *n, int32_t i) { return n->has_top[i] && is_left_of(n->key[i], f, tie, false); };
    boundary *after = nullptr;
    const index_node *n = s.root;
    if (!n)
        return nullptr;
    while (!n->leaf) {
        int32_t j = 0;
        while (j < n->count && !left_of(n, j))
            ++j;
        if (j == 0)
            return n->first[0];
        if (j < n->count)
            after = n->first[j];
        n = n->child[j - 1];
    }
    for (int32_t i = 0; i < n->count; ++i)
        if (left_of(n, i))
            return n->first[i];
    return after;
}

bool walk(sweep &s, boundary *k, tt_sweep_vertex *h, tt_sweep_vertex *f, tt_sweep_vertex *e, tt_sweep_vertex *va)
{
    bool length = f != e;
    for (;;) {
        if (s.stopped)
            return false;
        boundary *n = k->next;
        if (!n)
            return false;
        if (n->upper) {
            if (is_left(n, e, va, true)) {
                if (k->side == -1 && length) {
                    emit(s, top(k), e, h);
                    cut_chain(s, k, e, true);
                } else {
                    push_lower(s, k, h);
                }
                push_lower(s, k, e);
                set_upper(s, k, va);
                test_crossing(s, k->prev, k, EPS, EPS);
                test_crossing(s, k, k->next, EPS, EPS);
                return true;
            }
            tt_sweep_vertex *x = edge_point(s, n, f, e);
            if (k->side == -1) {
                emit(s, top(k), x, h);
                cut_chain(s, k, x, true);
                cut_chain(s, n, x, true);
                set_top(s, k, x);
                set_top(s, n, x);
            } else {
                push_lower(s, k, h);
                push(s, k, x);
            }
            take_edge(s, k, n);
            set_upper(s, n, va);
            h = x;
            test_crossing(s, k->prev, k, EPS, EPS);
        }
        k = k->next;
        if (!k)
            return false;
        if (!k->next) {
            push(s, k, h);
            push_lower(s, k, e);
            set_upper(s, k, va);
            test_crossing(s, k->prev, k, EPS, EPS);
            return true;
        }
        cut_chain(s, k, h, true);
    }
}

bool bottom(sweep &s, sweep_run *ev)
{
    tt_sweep_vertex *f = ev->first, *e = ev->last, *vb = ev->before, *va = ev->after;
    boundary *lb = new_boundary(s, -1, vb), *rb = new_boundary(s, 0, va);
    push_lower(s, lb, f);
    auto finish = [&] {
        if (f != e) {
            push_lower(s, rb, e);
            test_crossing(s, lb, rb, EPS, EPS);
        }
        return true;
    };
    if (!s.head) {
        push_lower(s, rb, f);
        insert_first(s, lb);
        insert_after(s, rb, lb);
        return finish();
    }
    boundary *b = first_right_of(s, f, vb);
    if (!b) {
        boundary *last = s.tail;
        insert_after(s, lb, last);
        insert_after(s, rb, lb);
        test_crossing(s, last, lb, EPS, EPS);
        push_lower(s, rb, f);
        return finish();
    }
    if (b->prev)
        test_crossing(s, b->prev, lb, EPS, EPS);
    if (b->side == -1) {
        insert_before(s, lb, b);
        insert_before(s, rb, b);
        return walk(s, rb, f, f, e, va);
    }
    boundary *p = b->prev;
    if (!p)
        return false;
    lb->side = 0;
    rb->side = -1;
    if (!p->upper) {
        boundary *q = p->prev;
        if (!q)
            return false;
        cut_chain(s, q, f, true);
        push_lower(s, q, f);
        set_upper(s, q, vb);
        cut_chain(s, p, f, true);
        set_upper(s, p, va);
        test_crossing(s, q->prev, q, EPS, EPS);
        s.free_chain(lb->chain);
        s.free_chain(rb->chain);
        return walk(s, p, f, f, e, va);
    }
    tt_sweep_vertex *pt = top(p), *bt = top(b);
    cut_chain(s, p, f, false);
    cut_chain(s, b, f, false);
    if (chain_size_at_least_two(p)) {
        rb->chain = p->chain;
        p->chain = nullptr;
        chain_changed(rb);
        chain_changed(p);
        push_lower(s, p, pt);
    } else {
        set_top(s, p, pt);
        p->lower = pt;
        push_lower(s, rb, bt);
    }
    if (chain_size_at_least_two(b)) {
        std::swap(lb->chain, b->chain);
        chain_changed(lb);
        chain_changed(b);
    } else {
        set_top(s, lb, pt);
        lb->lower = pt;
    }
    set_top(s, b, bt);
    b->lower = bt;
    insert_after(s, lb, p);
    insert_after(s, rb, lb);
    push_lower(s, lb, f);
    return walk(s, rb, f, f, e, va);
}

bool top_event(sweep &s, sweep_run *ev)
{
    for (int32_t attempt = 0; attempt < 64; ++attempt) {
        tt_sweep_vertex *f = ev->first, *e = ev->last;
        boundary *b = with_upper(s, f, e);
        if (!b)
            return false;
        if (b->upper == e && e != f) {
            std::swap(ev->first, ev->last);
            std::swap(ev->before, ev->after);
            f = ev->first;
            e = ev->last;
        }
        tt_sweep_vertex *va = ev->after;
        bool length = f != e;
        boundary *n = b->next;
        boundary *m = n;
        while (m && !m->upper)
            m = m->next;
        if (!m)
            return false;
        if (m->upper == e && b->side == -1) {
            cut_chain(s, b, f, true);
            if (length)
                emit(s, top(b), e, f);
            boundary *other = b->next;
            if (!other)
                return false;
            cut_chain(s, other, e, true);
            boundary *left = b->prev, *right = other->next;
            unlink(s, b);
            unlink(s, other);
            s.free_chain(b->chain);
            s.free_chain(other->chain);
            b->chain = other->chain = nullptr;
            chain_changed(b);
            chain_changed(other);
            test_crossing(s, left, right, EPS, EPS);
            return true;
        }
        if (m->upper == e) {
            cut_chain(s, b, f, true);
            push_lower(s, b, f);
            if (length)
                push_lower(s, b, e);
            set_upper(s, b, nullptr);
            boundary *other = b->next;
            if (!other)
                return false;
            cut_chain(s, other, e, true);
            push_lower(s, other, e);
            set_upper(s, other, nullptr);
            test_crossing(s, b->prev, other->next, EPS, EPS);
            return true;
        }
        if (is_left(m, e, va, false)) {
            if (!n)
                return false;
            boundary *x = nullptr, *y = nullptr;
            if (top(b) == top(n)) {
                x = b;
                y = n;
            } else if (n->next && n->next->upper == e) {
                x = n;
                y = n->next;
            } else {
                return false;
            }
            std::swap(x->upper, y->upper);
            set_upper(s, x, x->upper);
            set_upper(s, y, y->upper);
            continue;
        }
        boundary *k = nullptr;
        tt_sweep_vertex *h = nullptr;
        if (b->side == -1) {
            cut_chain(s, b, f, true);
            if (!b->next || !b->next->upper)
                return false;
            tt_sweep_vertex *x = edge_point(s, b->next, f, e);
            emit(s, top(b), x, f);
            k = b;
            h = x;
        } else {
            cut_chain(s, b, f, true);
            push_lower(s, b, f);
            n = b->next;
            if (!n || !n->upper)
                return false;
            tt_sweep_vertex *x = edge_point(s, n, f, e);
            push(s, b, x);
            take_edge(s, b, n);
            tt_sweep_vertex *y = nullptr;
            boundary *nn = n->next;
            if (!nn)
                return false;
            if (nn->upper == e) {
                y = e;
            } else {
                boundary *g = nn;
                while (g && !g->upper) {
                    g = g->next ? g->next->next : nullptr;
                }
                if (!g)
                    return false;
                y = edge_point(s, g, f, e);
            }
            cut_chain(s, n, x, true);
            emit(s, top(n), y, x);
            k = n;
            h = y;
        }
        // Closing.
        boundary *kn = k->next;
        if (!kn)
            return false;
        cut_chain(s, kn, h, true);
        kn = k->next;
        if (!kn)
            return false;
        tt_sweep_vertex *held_upper = kn->upper, *held_lower = kn->lower;
        boundary *g = kn->next;
        unlink(s, k);
        unlink(s, kn);
        s.free_chain(k->chain);
        s.free_chain(kn->chain);
        k->chain = kn->chain = nullptr;
        chain_changed(k);
        chain_changed(kn);
        if (h == e)
            return true;
        tt_sweep_vertex *pending = nullptr;
        for (; g && !s.stopped; g = g->next) {
            if (!g->upper)
                continue;
            if (g->upper != e) {
                tt_sweep_vertex *z = edge_point(s, g, f, e);
                if (g->side == -1) {
                    cut_chain(s, g, z, true);
                } else {
                    cut_chain(s, g, e, true);
                    emit(s, top(g), z, h);
                    set_top(s, g, h);
                    if (pending && g->prev) {
                        set_top(s, g->prev, h);
                        push(s, g->prev, pending);
                    }
                }
                std::swap(g->upper, held_upper);
                set_upper(s, g, g->upper);
                std::swap(g->lower, held_lower);
                pending = h;
                h = z;
                continue;
            }
            if (g->side == -1) {
                cut_chain(s, g, e, true);
                push_lower(s, g, e);
                push(s, g, h);
            } else {
                cut_chain(s, g, e, true);
                emit(s, top(g), e, h);
                if (g->prev && top(g) == top(g->prev))
                    set_top(s, g, h);
                else
                    push(s, g, h);
                if (pending && g->prev) {
                    set_top(s, g->prev, h);
                    push(s, g->prev, pending);
                }
            }
            set_upper(s, g, held_upper);
            g->lower = held_lower;
            return true;
        }
        return false;
    }
    return false;
}

bool regular(sweep &s, sweep_run *ev)
{
    tt_sweep_vertex *f = ev->first, *va = ev->after;
    boundary *b = with_upper(s, f);
    if (!b)
        return false;
    cut_chain(s, b, f, true);
    push_lower(s, b, f);
    set_upper(s, b, va);
    if (b->prev && b->prev->upper && top(b) == top(b->prev)) {
        tt_sweep_vertex *a = top(b), *u = b->upper, *p = b->prev->upper;
        if ((p->u - a->u) * (u->v - a->v) > (p->v - a->v) * (u->u - a->u)) {
            std::swap(b->upper, b->prev->upper);
            set_upper(s, b, b->upper);
            set_upper(s, b->prev, b->prev->upper);
            std::swap(b->lower, b->prev->lower);
            test_crossing(s, b, b->next, 0.0f, EPS);
        }
    }
    if (b->next && b->next->upper && top(b) == top(b->next)) {
        tt_sweep_vertex *a = top(b), *u = b->upper, *n = b->next->upper;
        if ((u->v - a->v) * (n->u - a->u) < (u->u - a->u) * (n->v - a->v)) {
            std::swap(b->upper, b->next->upper);
            set_upper(s, b, b->upper);
            set_upper(s, b->next, b->next->upper);
            std::swap(b->lower, b->next->lower);
            test_crossing(s, b->prev, b, 0.0f, EPS);
        }
    }
    test_crossing(s, b->prev, b, EPS, 0.0f);
    test_crossing(s, b, b->next, 0.0f, EPS);
    return true;
}

/* A run entered at F from below and left by E upwards, lying to the right
 * (kind 2), or its mirror image (kind 1, `mirror`). */
bool passing(sweep &s, sweep_run *ev, bool mirror)
{
    tt_sweep_vertex *enter = mirror ? ev->last : ev->first;   // where the walk starts
    tt_sweep_vertex *leave = mirror ? ev->first : ev->last;   // the run's far end
    tt_sweep_vertex *onward = mirror ? ev->before : ev->after;
    int32_t near_side = mirror ? 0 : -1;  // the side that reports
    auto ahead = [&](boundary *k) { return mirror ? k->prev : k->next; };
    boundary *k = with_upper(s, enter);
    if (!k)
        return false;
    tt_sweep_vertex *h = enter;
    for (int32_t guard = 0; k && guard < 1 << 24 && !s.stopped; ++guard) {
        if (!ahead(k)) {
            cut(s, k, h, true, mirror ? -1 : 0);
            push(s, k, h);
            push_lower(s, k, leave);
            set_upper(s, k, onward);
            if (mirror)
                test_crossing(s, k, k->next, EPS, EPS);
            else
                test_crossing(s, k->prev, k, EPS, EPS);
            return true;
        }
        cut_chain(s, k, h, true);
        push_lower(s, k, h);
        boundary *a = ahead(k);
        if (!a->upper) {
            k = a;
            continue;
        }
        bool finish = mirror ? !is_left(a, leave, onward, true) : is_left(a, leave, onward, true);
        if (finish) {
            if (k->side == near_side) {
                if (top(k) != h) {
                    if (mirror)
                        emit(s, top(k), h, leave);
                    else
                        emit(s, top(k), leave, h);
                }
                cut_chain(s, k, leave, true);
            }
            push_lower(s, k, leave);
            set_upper(s, k, onward);
            test_crossing(s, k->prev, k, EPS, 0.0f);
            test_crossing(s, k, k->next, 0.0f, EPS);
            return true;
        }
        tt_sweep_vertex *x = edge_point(s, a, ev->first, ev->last);
        if (k->side == near_side) {
            if (mirror)
                emit(s, top(k), h, x);
            else
                emit(s, top(k), x, h);
            cut_chain(s, k, x, true);
            cut_chain(s, a, x, true);
            set_top(s, k, x);
            set_top(s, a, x);
        } else {
            push(s, k, h);
            push(s, k, x);
        }
        take_edge(s, k, a);
        set_upper(s, a, onward);
        h = x;
        if (mirror)
            test_crossing(s, k, k->next, EPS, EPS);
        else
            test_crossing(s, k->prev, k, EPS, EPS);
        k = a;
    }
    return false;
}

bool crossing(sweep &s, sweep_run *ev)
{
    tt_sweep_vertex *f = ev->first;
    boundary *b = with_upper(s, f);
    if (!b || !b->next)
        return false;
    boundary *n = b->next;
    if (b->side == -1) {
        cut_chain(s, b, f, true);
        cut_chain(s, n, f, true);
        set_top(s, b, f);
        set_top(s, n, f);
    } else {
        cut_chain(s, b, f, true);
        push(s, b, f);
        cut_chain(s, n, f, true);
        push(s, n, f);
    }
    set_upper(s, b, ev->before);
    set_upper(s, n, ev->after);
    std::swap(b->lower, n->lower);
    test_crossing(s, b->prev, b, EPS, EPS);
    test_crossing(s, n, n->next, EPS, EPS);
    return true;
}

/* ---- runs ---- */

void project(const float *p, int32_t drop, float *a, float *b)
{
    if (drop == 0) {
        *a = p[1];
        *b = p[2];
    } else if (drop == 1) {
        *a = p[2];
        *b = p[0];
    } else {
        *a = p[0];
        *b = p[1];
    }
}

int32_t projection_axis(const int32_t *loop, int32_t n, const float *points, const float *normal)
{
    float b = 0, a = 0, c = 0;
    if (normal && (normal[0] != 0.0f || normal[1] != 0.0f || normal[2] != 0.0f)) {
        b = std::fabs(normal[0]);
        a = std::fabs(normal[1]);
        c = std::fabs(normal[2]);
    } else {
        float sx = 0, sy = 0, sz = 0;
        for (int32_t k = 0; k < n; ++k) {
            const float *p = points + 3 * static_cast<size_t>(loop[k]);
            const float *q = points + 3 * static_cast<size_t>(loop[(k + 1) % n]);
            sx += (p[1] + q[1]) * (p[2] - q[2]);
            sy += (p[2] + q[2]) * (p[0] - q[0]);
            sz += (p[0] + q[0]) * (p[1] - q[1]);
        }
        b = std::fabs(sx);
        a = std::fabs(sy);
        c = std::fabs(sz);
        if (b < 1e-6f && a < 1e-6f && c < 1e-6f) {
            for (int32_t k = 0; k < n; ++k) {
                const float *sp = points + 3 * static_cast<size_t>(loop[(k + n - 1) % n]);
                const float *r = points + 3 * static_cast<size_t>(loop[k]);
                const float *t = points + 3 * static_cast<size_t>(loop[(k + 1) % n]);
                b = std::fabs((r[2] - sp[2]) * (t[1] - r[1]));
                a = std::fabs((t[2] - r[2]) * (r[0] - sp[0]));
                c = std::fabs((r[1] - sp[1]) * (t[0] - r[0]));
                if (b > 1e-10f || a > 1e-10f || c > 1e-10f)
                    break;
            }
        }
    }
    if (b > a && b >= c)
        return 0;
    if (a >= b && a >= c)
        return 1;
    return 2;
}

bool same_point(const tt_sweep_vertex *a, const tt_sweep_vertex *b, float tau)
{
    return std::fabs(a->x - b->x) <= tau && std::fabs(a->y - b->y) <= tau && std::fabs(a->z - b->z) <= tau;
}

/* A run to be sorted, with the height it is sorted by beside it, so that
 * the sort reads one array rather than two records per comparison. */
struct sort_entry {
    float v;
    sweep_run *run;
};

/* Cuts one loop (its m vertices in order at `loop`) into runs appended to
 * `out`; `runs` has room for m runs. */
void loop_runs(sweep &s, tt_sweep_vertex *loop, int32_t m, float tau, sweep_run **runs, sort_entry *out,
               size_t *out_count)
{
    size_t count = 0;
    auto start = [&](tt_sweep_vertex *v) {
        sweep_run *r = s.runs.add();
        *r = sweep_run{nullptr, v, v, nullptr, nullptr, 0, -1};
        runs[count++] = r;
        return r;
    };
    sweep_run *run = start(loop);
    for (int32_t i = 1; i < m;) {
        tt_sweep_vertex *w = loop + i;
        if (std::fabs(w->v - run->first->v) <= EPS) {
            w->v = run->first->v;
            run->last = w;
            ++i;
            continue;
        }
        int32_t j = i + 1;
        while (j < m && same_point(loop + j, w, tau))
            ++j;
        if (j < m && same_point(loop + j, run->last, tau)) {
            i = j + 1;
            continue;
        }
        run = start(w);
        i = j;
    }
    if (count < 2)
        return;
    sweep_run *first = runs[0], *last = runs[count - 1];
    if (std::fabs(last->first->v - first->first->v) <= EPS) {
        last->first->v = first->first->v;
        first->first = last->first;
        --count;
        if (count < 2)
            return;
    }
    const size_t n = count;
    for (size_t k = 0; k < n; ++k) {
        sweep_run *r = runs[k];
        if (std::fabs(r->first->u - r->last->u) < EPS)
            r->last = r->first;
    }
    for (size_t k = 0; k < n; ++k) {
        runs[k]->before = runs[(k + n - 1) % n]->last;
        runs[k]->after = runs[(k + 1) % n]->first;
    }
    for (size_t k = 0; k < n; ++k) {
        sweep_run *r = runs[k];
        tt_sweep_vertex *v = r->first;
        r->kind = (r->before->v > r->first->v ? 1 : 0) | (r->after->v > r->last->v ? 2 : 0);
        bool reverse = false;
        if (r->first != r->last) {
            reverse = r->last->u < r->first->u;
        } else if (r->kind == 0) {
            reverse = (r->before->u - v->u) * (r->after->v - v->v) < (r->after->u - v->u) * (r->before->v - v->v);
        } else if (r->kind == 3) {
            reverse = (r->after->u - v->u) * (r->before->v - v->v) < (r->before->u - v->u) * (r->after->v - v->v);
        } else {
            r->kind = 4;
            reverse = r->after->v < r->before->v;
        }
        if (reverse) {
            std::swap(r->first, r->last);
            std::swap(r->before, r->after);
            r->kind = REVERSED_KIND[r->kind];
            r->side = 0;
        }
        out[(*out_count)++] = sort_entry{r->first->v, r};
    }
}

void exchange_sort(sort_entry *runs, int32_t first, int32_t last)
{
    // Runs at equal heights come out of the exchange sort in an order of
    // its own, which the triangles depend on; at distinct heights any sort
    // gives the one ascending order. So a short range is sorted by
    // insertion, far fewer steps, and kept when its heights come out
    // strictly ascending; otherwise it goes back as it was to the
    // exchange sort.
    const int32_t count = last - first + 1;
    constexpr int32_t SHORT = 64;
    if (count > 1 && count <= SHORT) {
        sort_entry was[SHORT];
        std::copy(runs + first, runs + last + 1, was);
        for (int32_t i = first + 1; i <= last; ++i) {
            const sort_entry moving = runs[i];
            int32_t j = i;
            for (; j > first && moving.v < runs[j - 1].v; --j)
                runs[j] = runs[j - 1];
            runs[j] = moving;
        }
        bool ascending = true;
        for (int32_t i = first; i < last && ascending; ++i)
            ascending = runs[i].v < runs[i + 1].v;
        if (ascending)
            return;
        std::copy(was, was + count, runs + first);
    }
    for (int32_t i = first; i < last; ++i)
        for (int32_t j = i + 1; j <= last; ++j)
            if (runs[j].v < runs[i].v)
                std::swap(runs[i], runs[j]);
}

void quick_sort(sort_entry *runs, int32_t first, int32_t last, int32_t depth)
{
    while (last - first > 32) {
        if (depth >= 1024) {
            report_sort_depth_limit();
            break;
        }
        uint32_t span = static_cast<uint32_t>(last - first + 1);
        int32_t pick = first + static_cast<int32_t>(world_random(span));
        if (last - first + 1 > 8) {
            int32_t a = first + static_cast<int32_t>(world_random(span));
            int32_t b = first + static_cast<int32_t>(world_random(span));
            float va = runs[a].v, vb = runs[b].v, vp = runs[pick].v;
            if ((va <= vb && vb <= vp) || (vp <= vb && vb <= va))
                pick = b;
            else if ((vb <= va && va <= vp) || (vp <= va && va <= vb))
                pick = a;
        }
        float pivot = runs[pick].v;
        // Three-way partition: below, equal, above.
        int32_t lt = first, i = first, gt = last;
        while (i <= gt) {
            float v = runs[i].v;
            if (v < pivot)
                std::swap(runs[lt++], runs[i++]);
            else if (v > pivot)
                std::swap(runs[i], runs[gt--]);
            else
                ++i;
        }
        // Recurse into the smaller side, loop on the larger.
        if (lt - first < last - gt) {
            quick_sort(runs, first, lt - 1, depth + 1);
            first = gt + 1;
        } else {
            quick_sort(runs, gt + 1, last, depth + 1);
            last = lt - 1;
        }
        ++depth;
    }
    exchange_sort(runs, first, last);
}

/* Asking memory ahead.
 *
 * On a large face the records an event reads lie far apart, and its
 * handling waits on them link by link. The events to come are known from
 * the sorted list, so the records they will read are asked for before they
 * are handled, each stage from what an earlier stage brought in. Only
 * reads: the records change meanwhile, so a pointer followed here may have
 * moved on by the time the event comes, which costs nothing but the memory
 * asked for (every record it can lead to belongs to the call and stays
 * until the call ends). */

/* Asks memory for the lines of `bytes` bytes at p. The compiler counts a
 * prefetch as no effect and would drop a routine made only of them (and
 * the calls to it); the empty statement marked volatile keeps them. */
void ask_memory(const void *p, size_t bytes = 1)
{
    constexpr uintptr_t LINE = 64;
    const uintptr_t first = reinterpret_cast<uintptr_t>(p) & ~(LINE - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + bytes - 1) & ~(LINE - 1);
    for (uintptr_t line = first; line <= last; line += LINE)
        __builtin_prefetch(reinterpret_cast<const void *>(line), 0);
    asm volatile("");
}

/* A bottom finds its boundary by a descent of the index, then reads that
 * boundary, its left neighbour and their chains: a chain of waits no
 * earlier stage can shorten, since each link comes from the one before.
 * So each bottom's descent is made ahead of time as well, starting
 * BOTTOM_AHEAD events before the bottom is handled and going one link
 * further per event handled (a level of the index, then the boundary,
 * its neighbour, their chains' top cells and vertices), after asking
 * memory for the link it reads next time: the waits of the bottoms ahead
 * overlap one another and the work in between. */
constexpr size_t BOTTOM_AHEAD = 16;

/* Below this many events a face's records mostly stay in the caches from
 * one event to the next, and the descents ahead are work for nothing
 * (measured on combs: 100,000 points run slower with them, 300,000
 * faster). */
constexpr size_t DESCENT_AHEAD_EVENTS = size_t{1} << 17;

/* How far ahead the events' own records are asked for: the run so many
 * events on, its vertices so many on. With the descents ahead they are
 * asked for before the bottoms' descents start. */
struct record_distances {
    size_t run, vertices;
};
constexpr record_distances NEAR_RECORDS = {16, 8};
constexpr record_distances FAR_RECORDS = {BOTTOM_AHEAD + 8, BOTTOM_AHEAD + 4};

/* Asks memory for what the events after sorted event `k` will read: the
 * run and its vertices at distance `d`, and, for the events other than
 * bottoms, the boundary that last took the first vertex of the run four
 * on as its upper vertex (where such an event finds its boundary), and
 * that boundary's neighbours and chain two on. */
void prefetch_ahead(const sort_entry *events, size_t count, size_t k, const record_distances &d)
{
    if (k + d.run < count)
        ask_memory(events[k + d.run].run, sizeof(sweep_run));
    if (k + d.vertices < count) {
        const sweep_run *r = events[k + d.vertices].run;
        for (const tt_sweep_vertex *v : {r->first, r->before, r->after})
            ask_memory(v, sizeof(tt_sweep_vertex));
        if (r->last != r->first)
            ask_memory(r->last, sizeof(tt_sweep_vertex));
    }
    if (k + 4 < count) {
        const sweep_run *r = events[k + 4].run;
        if (r->kind != 3 && r->first->sweep_owner)
            ask_memory(r->first->sweep_owner);
    }
    if (k + 2 < count) {
        const sweep_run *r = events[k + 2].run;
        if (r->kind != 3) {
            if (const auto *o = static_cast<const boundary *>(r->first->sweep_owner)) {
                ask_memory(o->prev);
                ask_memory(o->next);
                ask_memory(o->chain);
            }
        }
    }
}

/* A bottom's descent made ahead of time. */
struct bottom_descent {
    const tt_sweep_vertex *f = nullptr, *tie = nullptr;  // null: none
    const index_node *node = nullptr;  // the node it reads next
    const boundary *after = nullptr;   // its answer should the leaf hold none
    const boundary *found = nullptr;   // the boundary reached
    int32_t links = 0;                 // links followed from it
};

/* The descent for sorted bottom `r`, from the root of the index; none
 * once the index has given way to the treap. */
bottom_descent start_descent(const sweep &s, const sweep_run *r)
{
    bottom_descent d;
    if (r->kind != 3 || !s.root || s.exact_wanted)
        return d;
    d.f = r->first;
    d.tie = r->before;
    d.node = s.root;
    return d;
}

const tt_sweep_vertex *top_of(const boundary *b) { return b && b->chain ? b->chain->vertex : nullptr; }

/* Takes the descent one link further; false when it has ended. The index
 * part follows first_right_of. */
bool advance_descent(const sweep &s, bottom_descent &d)
{
    if (!d.found) {
        if (s.exact_wanted)
            return false;
        auto left_of = [&](const index_node *n, int32_t i) {
            return n->has_top[i] && is_left_of(n->key[i], d.f, d.tie, false);
        };
        const index_node *n = d.node;
        const int32_t count = n->count;
        if (!n->leaf) {
            int32_t j = 0;
            while (j < count && !left_of(n, j))
                ++j;
            if (j > 0) {
                if (j < count)
                    d.after = n->first[j];
                d.node = n->child[j - 1];
                ask_memory(d.node, sizeof(index_node));
                return true;
            }
            d.found = count > 0 ? n->first[0] : nullptr;
        } else {
            d.found = d.after;
            for (int32_t i = 0; i < count; ++i) {
                if (left_of(n, i)) {
                    d.found = n->first[i];
                    break;
                }
            }
        }
        if (!d.found)
            return false;
        ask_memory(d.found, sizeof(boundary));
        return true;
    }
    const boundary *b = d.found;
    switch (d.links++) {
    case 0:
        for (const boundary *x : {b->prev, b->next})
            if (x)
                ask_memory(x, sizeof(boundary));
        if (b->chain)
            ask_memory(b->chain, sizeof(chain_cell));
        return true;
    case 1:
        for (const boundary *x : {b->prev, b->next})
            if (x && x->chain)
                ask_memory(x->chain, sizeof(chain_cell));
        if (const tt_sweep_vertex *t = top_of(b))
            ask_memory(t, sizeof(tt_sweep_vertex));
        return true;
    default:
        for (const boundary *x : {b->prev, b->next})
            if (const tt_sweep_vertex *t = top_of(x))
                ask_memory(t, sizeof(tt_sweep_vertex));
        return false;
    }
}

bool triangulate_face_sweep(sweep &s, work_memory_scope &scope, const int32_t *face, const float *points,
                            const float *normal, const int32_t *end)
{
    int32_t n = face[0];
    int32_t drop = projection_axis(face + 1, n, points, normal);
    // Bounding box of every loop.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const int32_t *at = face; at < end;) {
        int32_t m = std::abs(*at);
        for (int32_t k = 1; k <= m; ++k) {
            const float *p = points + 3 * static_cast<size_t>(at[k]);
            for (int32_t j = 0; j < 3; ++j) {
                lo[j] = std::fmin(lo[j], p[j]);
                hi[j] = std::fmax(hi[j], p[j]);
            }
        }
        at += 1 + m;
    }
    float centre[3], scale[3], largest = 0;
    for (int32_t j = 0; j < 3; ++j) {
        float extent = hi[j] - lo[j];
        centre[j] = (hi[j] + lo[j]) * 0.5f;
        scale[j] = extent > 0 ? 2.0f / extent : 0.0f;
        largest = std::fmax(largest, extent);
    }
    float tau = 1e-6f * largest;
    float cu = 0, cv = 0, su = 0, sv = 0;
    project(centre, drop, &cu, &cv);
    project(scale, drop, &su, &sv);

    int64_t total = end - face;
    s.made_limit = total * (total + 1) / 2 + total;
    s.triangle_limit = 2 * (total + s.made_limit) + 16;

    // Every loop vertex has a record and starts at most one run; made
    // vertices, crossing runs and chain cells beyond these first guesses
    // go on in the stores' second arrays.
    size_t vertex_count = 0, longest = 0;
    for (const int32_t *at = face; at < end; at += 1 + std::abs(*at)) {
        const size_t m = static_cast<size_t>(std::abs(*at));
        vertex_count += m;
        longest = std::max(longest, m);
    }
    tt_sweep_vertex *vertices = scope.array<tt_sweep_vertex>(BLOCK_LOOP_VERTICES, vertex_count);
    sort_entry *events = scope.array<sort_entry>(BLOCK_EVENTS, vertex_count);
    sweep_run **loop_run_list = scope.array<sweep_run *>(BLOCK_LOOP_RUNS, longest);
    if (!vertices || !events || !loop_run_list)
        report_memory_exhausted();
    platform::advise_large_pages(vertices, vertex_count * sizeof(tt_sweep_vertex));
    platform::advise_large_pages(events, vertex_count * sizeof(sort_entry));
    s.made.start(&scope, BLOCK_MADE, vertex_count / 8 + 64);
    s.runs.start(&scope, BLOCK_RUNS, vertex_count + 64);
    s.cells.start(&scope, BLOCK_CELLS, vertex_count + 64);
    size_t event_count = 0;
    tt_sweep_vertex *next_vertex = vertices;
    for (const int32_t *at = face; at < end;) {
        int32_t m = std::abs(*at);
        tt_sweep_vertex *loop = next_vertex;
        for (int32_t k = 1; k <= m; ++k) {
            const float *p = points + 3 * static_cast<size_t>(at[k]);
            tt_sweep_vertex *v = next_vertex++;
            *v = tt_sweep_vertex{};
            v->x = p[0];
            v->y = p[1];
            v->z = p[2];
            v->index = at[k];
            v->origin = nullptr;
            float pu = 0, pv = 0;
            project(p, drop, &pu, &pv);
            v->u = (pu - cu) * su;
            v->v = (pv - cv) * sv;
        }
        if (m >= 3)
            loop_runs(s, loop, m, tau, loop_run_list, events, &event_count);
        at += 1 + m;
    }
    if (event_count == 0)
        return true;
    // Two boundaries start at each bottom, and only there.
    size_t bottoms = 0;
    for (size_t k = 0; k < event_count; ++k)
        bottoms += events[k].run->kind == 3;
    s.boundaries.start(&scope, BLOCK_BOUNDARIES, 2 * bottoms);
    // The index's nodes: one kept block (the last index the owner has),
    // room for leaves about half full of every boundary; more come from
    // the pool for this call.
    s.nodes.start(&scope, BLOCK_INDEX, 2 * bottoms / (INDEX_FANOUT / 2) + 16, 1);
    quick_sort(events, 0, static_cast<int32_t>(event_count) - 1, 0);
    s.reversed_output = events[0].run->side == 0;
    for (size_t k = event_count; k-- > 0;) {
        events[k].run->next = s.pending;
        s.pending = events[k].run;
    }
    // The sorted events lie in the pending list in this order (crossings
    // made on the way come in between): `next_sorted` follows them, so that
    // the records of events a few places ahead are asked from memory before
    // they are handled. On a large face the runs and vertices of
    // consecutive events lie far apart, and a handling waits on each.
    size_t next_sorted = 0;
    bottom_descent descents[BOTTOM_AHEAD];
    const bool descend_ahead = event_count >= DESCENT_AHEAD_EVENTS;
    while (s.pending) {
        sweep_run *ev = s.pending;
        s.pending = ev->next;
        if (next_sorted < event_count && events[next_sorted].run == ev) {
            prefetch_ahead(events, event_count, next_sorted, descend_ahead ? FAR_RECORDS : NEAR_RECORDS);
            if (descend_ahead) {
                // The descent of the event BOTTOM_AHEAD on takes the slot
                // of the event handled now, whose descent has ended.
                const size_t k = next_sorted + BOTTOM_AHEAD;
                descents[k % BOTTOM_AHEAD] = k < event_count ? start_descent(s, events[k].run) : bottom_descent{};
                for (bottom_descent &d : descents)
                    if (d.f && !advance_descent(s, d))
                        d.f = nullptr;
            }
            ++next_sorted;
        }
        bool ok = false;
        switch (ev->kind) {
        case 3:
            ok = bottom(s, ev);
            break;
        case 0:
            ok = top_event(s, ev);
            break;
        case 4:
            ok = regular(s, ev);
            break;
        case 2:
            ok = passing(s, ev, false);
            break;
        case 1:
            ok = passing(s, ev, true);
            break;
        case 5:
            ok = crossing(s, ev);
            break;
        default:
            break;
        }
        if (!ok || s.stopped)
            return false;
    }
    return true;
}

void zigzag(const int32_t *idx, int32_t n, const float *points, tt_triangle_callback callback, void *data)
{
    // The strip order i0, i1, i(n-1), i2, i(n-2) ...: entry k is the near
    // vertex i((k+1)/2) for odd k and the far vertex i(n-k/2) for even k.
    auto strip_entry = [&](int32_t k) { return k == 0 ? idx[0] : k % 2 ? idx[(k + 1) / 2] : idx[n - k / 2]; };
    auto vertex = [&](int32_t i) {
        const float *p = points + 3 * static_cast<size_t>(i);
        return tt_sweep_vertex{p[0], p[1], p[2], i, 0, 0, nullptr, nullptr};
    };
    for (int32_t k = 0; k + 2 < n; ++k) {
        int32_t a = strip_entry(k), b = strip_entry(k + 1), c = strip_entry(k + 2);
        if (k % 2)
            std::swap(b, c);
        tt_sweep_vertex va = vertex(a), vb = vertex(b), vc = vertex(c);
        callback(data, -1, &va, &vb, &vc, a, b, c, nullptr, nullptr, nullptr);
    }
}

struct index_adapter {
    tt_triangle_index_callback callback;
    void *data;
};

void adapt(void *data, int32_t flag, const tt_sweep_vertex *a, const tt_sweep_vertex *b, const tt_sweep_vertex *c,
           int32_t, int32_t, int32_t, const tt_sweep_origin *, const tt_sweep_origin *, const tt_sweep_origin *)
{
    auto *adapter = static_cast<index_adapter *>(data);
    int32_t ia = triangulate_nearest_vertex(a), ib = triangulate_nearest_vertex(b),
            ic = triangulate_nearest_vertex(c);
    if (ia < 0 || ib < 0 || ic < 0)
        return;
    adapter->callback(adapter->data, flag, ia, ib, ic);
}

} // namespace

int32_t face_is_concave(const float *points, const int32_t *face, const int32_t *end)
{
    int32_t n = face[0];
    if (face + 1 + n < end)
        return 1;
    if (n <= 3)
        return 0;
    const int32_t *idx = face + 1;
    // The loop's edges without the zero ones, visited in order without
    // storing them (faces of a million points come through here).
    auto raw_edge = [&](int32_t k) {
        const float *p = points + 3 * static_cast<size_t>(idx[k]);
        const float *q = points + 3 * static_cast<size_t>(idx[(k + 1) % n]);
        return std::array<float, 3>{q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    };
    auto nonzero = [](const std::array<float, 3> &e) { return e[0] != 0.0f || e[1] != 0.0f || e[2] != 0.0f; };
    size_t m = 0;
    std::array<float, 3> first{}, last{};
    for (int32_t k = 0; k < n; ++k) {
        std::array<float, 3> e = raw_edge(k);
        if (!nonzero(e))
            continue;
        if (m++ == 0)
            first = e;
        last = e;
    }
    if (m < 3)
        return 0;
    auto cross = [](const std::array<float, 3> &a, const std::array<float, 3> &b) {
        return std::array<float, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    // One pass: the turn at every vertex against the one before, and the
    // sign changes of the edge directions on each axis.
    std::array<float, 3> previous = cross(last, first);
    std::array<float, 3> e = first;
    int32_t sign[3] = {0, 0, 0}, first_sign[3] = {0, 0, 0}, changes[3] = {0, 0, 0};
    int32_t k = 0;
    while (!nonzero(raw_edge(k)))
        ++k;
    for (size_t visited = 0; visited < m; ++visited) {
        // The next edge after e, cyclically (the first one after the last).
        std::array<float, 3> next = first;
        if (visited + 1 < m) {
            do
                ++k;
            while (!nonzero(next = raw_edge(k)));
        }
        std::array<float, 3> c = cross(e, next);
        if (previous[0] * c[0] + previous[1] * c[1] + previous[2] * c[2] < 0.0f)
            return 1;
        previous = c;
        for (int32_t axis = 0; axis < 3; ++axis) {
            float d = e[static_cast<size_t>(axis)];
            int32_t s = d > 0 ? 1 : d < 0 ? -1 : sign[axis];
            if (sign[axis] != 0 && s != sign[axis])
                ++changes[axis];
            if (first_sign[axis] == 0)
                first_sign[axis] = s;
            sign[axis] = s;
        }
        e = next;
    }
    for (int32_t axis = 0; axis < 3; ++axis) {
        if (first_sign[axis] != 0 && sign[axis] != 0 && first_sign[axis] != sign[axis])
            ++changes[axis];
        if (changes[axis] > 2)
            return 1;
    }
    return 0;
}

int32_t triangulate_nearest_vertex(const tt_sweep_vertex *vertex)
{
    if (vertex->index >= 0 || !vertex->origin)
        return vertex->index;
    const tt_sweep_origin_half *h = vertex->origin->half;
    const tt_sweep_vertex *ends[4] = {h[0].p, h[1].p, h[0].q, h[1].q};
    const int32_t indices[4] = {h[0].p_index, h[1].p_index, h[0].q_index, h[1].q_index};
    int32_t best = -1;
    float best_distance = 0;
    for (int32_t k = 0; k < 4; ++k) {
        if (indices[k] < 0 || !ends[k])
            continue;
        float dx = ends[k]->x - vertex->x, dy = ends[k]->y - vertex->y, dz = ends[k]->z - vertex->z;
        float d = dx * dx + dy * dy + dz * dz;
        if (best < 0 || d < best_distance) {
            best = indices[k];
            best_distance = d;
        }
    }
    return best;
}

int32_t triangulate_face(const int32_t *face, const float *points, const float *normal, const int32_t *end,
                         tt_triangle_callback callback, void *data)
{
    int32_t n = face[0];
    if (n < 3)
        return 0;
    bool holes = face + 1 + n < end;
    if (!holes && n == 3) {
        const int32_t *i = face + 1;
        auto vertex = [&](int32_t k) {
            const float *p = points + 3 * static_cast<size_t>(k);
            return tt_sweep_vertex{p[0], p[1], p[2], k, 0, 0, nullptr, nullptr};
        };
        tt_sweep_vertex a = vertex(i[0]), b = vertex(i[1]), c = vertex(i[2]);
        callback(data, 0, &a, &b, &c, i[0], i[1], i[2], nullptr, nullptr, nullptr);
        return -1;
    }
    if (!holes && face_is_concave(points, face, end) == 0) {
        zigzag(face + 1, n, points, callback, data);
        return -1;
    }
    // The scope outlives the sweep's records, whose later arrays it frees.
    work_memory_scope scope(WORK_FACE_TRIANGULATOR);
    sweep s;
    s.callback = callback;
    s.data = data;
    return triangulate_face_sweep(s, scope, face, points, normal, end) ? 1 : 0;
}

int32_t triangulate_face_by_index(const int32_t *face, const float *points, const float *normal, const int32_t *end,
                                  tt_triangle_index_callback callback, void *data)
{
    if (end - face < 4)
        return 0;
    index_adapter adapter{callback, data};
    return triangulate_face(face, points, normal, end, adapt, &adapter);
}
