/*
 * polygon_merging.cpp - growing triangles into simple polygons and joining
 * polygons across single shared edges.
 *
 * Relies on the core's item lists and pool. Polygons are small (the
 * triangles of one face or one primitive's pieces), so vertex positions
 * are found by plain scans.
 */
#include "geometry/polygon_merging.h"

#include <cstring>

#include "database/containers.h"
#include "runtime/memory_pool.h"

namespace {

int32_t *new_indices(int32_t count)
{
    return static_cast<int32_t *>(pool_alloc(sizeof(int32_t) * static_cast<size_t>(count)));
}

void free_indices(int32_t count, int32_t *indices)
{
    if (indices && count > 0)
        pool_free(sizeof(int32_t) * static_cast<size_t>(count), indices);
}

void free_polygon(tt_merged_polygon *polygon)
{
    free_indices(polygon->vertex_count, polygon->vertices);
    pool_free(sizeof(tt_merged_polygon), polygon);
}

/* The last position holding `vertex`, or -1. */
int32_t last_position(const tt_merged_polygon *polygon, int32_t vertex)
{
    int32_t found = -1;
    for (int32_t i = 0; i < polygon->vertex_count; ++i)
        if (polygon->vertices[i] == vertex)
            found = i;
    return found;
}

/* True when position q directly follows position p around a loop of n. */
bool follows(int32_t p, int32_t q, int32_t n) { return q == p + 1 || (p == n - 1 && q == 0); }

/* Inserts `vertex` between positions p and q when q follows p; answers
 * whether it did. */
bool insert_between(tt_merged_polygon *polygon, int32_t p, int32_t q, int32_t vertex)
{
    int32_t n = polygon->vertex_count;
    if (!follows(p, q, n))
        return false;
    polygon_insert_vertex(q == 0 ? n - 1 : p, polygon, vertex);
    return true;
}

/* Merges r into s across the shared edge s[i0] -> s[i1] (r runs it as
 * r[j1] -> r[j0]): s's indices up to i0, r's from j0 + 1 around to
 * j1 - 1, then s's from i1 on. */
void join_polygons(tt_merged_polygon *s, int32_t i0, int32_t i1, const tt_merged_polygon *r, int32_t j0, int32_t j1)
{
    int32_t const ns = s->vertex_count;
    int32_t const nr = r->vertex_count;
    int32_t const total = ns + nr - 2;
    int32_t *merged = new_indices(total);
    int32_t k = 0;
    if (i1 != 0)
        for (int32_t i = 0; i <= i0; ++i)
            merged[k++] = s->vertices[i];
    for (int32_t j = (j0 + 1) % nr; j != j1; j = (j + 1) % nr)
        merged[k++] = r->vertices[j];
    for (int32_t i = i1; i < ns; ++i)
        merged[k++] = s->vertices[i];
    free_indices(ns, s->vertices);
    s->vertices = merged;
    s->vertex_count = k;
}

/* Tries to merge r into s; answers whether it did. */
bool merge_into(tt_merged_polygon *s, const tt_merged_polygon *r)
{
    int32_t pairs[2][2];
    int32_t found = 0;
    for (int32_t i = 0; i < s->vertex_count; ++i)
        for (int32_t j = 0; j < r->vertex_count; ++j) {
            if (s->vertices[i] != r->vertices[j])
                continue;
            if (found == 2)
                return false;   // a third shared vertex: never merged
            pairs[found][0] = i;
            pairs[found][1] = j;
            ++found;
        }
    if (found != 2)
        return false;
    int32_t i0 = pairs[0][0], j0 = pairs[0][1], i1 = pairs[1][0], j1 = pairs[1][1];
    if (i0 == 0 && i1 == s->vertex_count - 1) {
        // The wrapping edge of s: its run goes from the last position to 0.
        i0 = pairs[1][0], j0 = pairs[1][1];
        i1 = pairs[0][0], j1 = pairs[0][1];
    }
    if (!follows(i0, i1, s->vertex_count) || !follows(j1, j0, r->vertex_count))
        return false;
    join_polygons(s, i0, i1, r, j0, j1);
    return true;
}

} // namespace

tt_item_list *new_merged_polygon_list() { return new_item_list(); }

void free_merged_polygons(tt_item_list *list)
{
    if (!list)
        return;
    while (list->head)
        free_polygon(static_cast<tt_merged_polygon *>(item_list_pop_front(list)));
    free_item_list(list);
}

void polygon_insert_vertex(int32_t position, tt_merged_polygon *polygon, int32_t vertex)
{
    int32_t const n = polygon->vertex_count;
    if (position < 0 || position >= n)
        position = n - 1;
    int32_t *grown = new_indices(n + 1);
    if (position >= 0)
        std::memcpy(grown, polygon->vertices, sizeof(int32_t) * static_cast<size_t>(position + 1));
    grown[position + 1] = vertex;
    if (n - position - 1 > 0)
        std::memcpy(grown + position + 2, polygon->vertices + position + 1,
                    sizeof(int32_t) * static_cast<size_t>(n - position - 1));
    free_indices(n, polygon->vertices);
    polygon->vertices = grown;
    polygon->vertex_count = n + 1;
}

void add_triangle_to_polygons(tt_item_list *list, int32_t a, int32_t b, int32_t c)
{
    // A triangle naming a vertex twice has no area; kept, it would give a
    // polygon whose boundary passes one vertex twice.
    if (a == b || b == c || a == c)
        return;
    for (vlist_node_s *node = list->head; node; node = node->next) {
        auto *polygon = static_cast<tt_merged_polygon *>(node->item);
        if (polygon->vertex_count == 0)
            continue;
        int32_t ia = last_position(polygon, a);
        int32_t ib = last_position(polygon, b);
        int32_t ic = last_position(polygon, c);
        int32_t absent = (ia < 0) + (ib < 0) + (ic < 0);
        if (absent != 1)
            continue;
        // The triangle runs a -> b -> c; the polygon must run the shared
        // edge the other way round.
        if (ia < 0 && insert_between(polygon, ic, ib, a))
            return;
        if (ib < 0 && insert_between(polygon, ia, ic, b))
            return;
        if (ic < 0 && insert_between(polygon, ib, ia, c))
            return;
    }
    auto *polygon = static_cast<tt_merged_polygon *>(pool_alloc(sizeof(tt_merged_polygon)));
    polygon->vertex_count = 3;
    polygon->vertices = new_indices(3);
    polygon->vertices[0] = a;
    polygon->vertices[1] = b;
    polygon->vertices[2] = c;
    item_list_push_front(list, polygon);
}

void collect_triangle(void *data, int32_t, int32_t a, int32_t b, int32_t c)
{
    add_triangle_to_polygons(static_cast<tt_item_list *>(data), a, b, c);
}

void merge_polygons_on_shared_edges(tt_item_list *list)
{
    tt_item_list *done = new_item_list();
    while (list->head) {
        auto *r = static_cast<tt_merged_polygon *>(item_list_pop_front(list));
        bool merged = false;
        for (vlist_node_s *node = list->head; node && !merged; node = node->next)
            merged = merge_into(static_cast<tt_merged_polygon *>(node->item), r);
        if (merged)
            free_polygon(r);
        else
            item_list_push_front(done, r);
    }
    while (done->head)
        item_list_push_front(list, item_list_pop_front(done));
    free_item_list(done);
}
