/*
 * polycylinder_edges.cpp - the edge record of a tessellated tube (see
 * polycylinder_edges.h).
 *
 * Relies on the face-side classification of draw/polyhedron_colors for
 * the facing of the tube's faces and on the point colours and hand-off of
 * draw/cylinder_drawing.
 */
#include "draw/polycylinder_edges.h"

#include <cstring>

#include "attributes/attribute_words.h"
#include "database/geometry_records.h"
#include "draw/cylinder_drawing.h"
#include "draw/polyhedron_colors.h"
#include "geometry/draw_sets.h"
#include "geometry/shell_attributes.h"
#include "update/net_rendition.h"

namespace {

/* Neighbouring faces whose normals make a smaller cosine than this meet
 * at a hard edge (about 45 degrees). */
constexpr float HARD_EDGE_COSINE = 0.707f;

/* The end kinds that draw a capped end's ring (adjacent or hard edges)
 * and an open end's ring (perimeter or adjacent edges). */
constexpr uint32_t CAPPED_END_KINDS = VISIBLE_ADJACENT_EDGES | VISIBLE_HARD_EDGES;
constexpr uint32_t OPEN_END_KINDS = VISIBLE_PERIMETER_EDGES | VISIBLE_ADJACENT_EDGES;

/* Writes runs into an edge record sized by its capacities. */
class edge_writer {
public:
    edge_writer(tt_polyedge *e, int32_t n, int32_t m) : e_(e), n_(n), m_(m) {}

    /* Ring j as one closed run: (j, n - 1), (j, 0), ..., (j, n - 1). */
    void ring(int32_t j)
    {
        if (!room(n_ + 1))
            return;
        // Vertices are numbered ring by ring, and ring edge j * n + k is the one that ends at
        // vertex k of ring j. Starting at vertex n - 1 therefore gives the closing edge the number
        // of vertex 0. With n = 4, ring 1 writes vertices 7, 4, 5, 6, 7 with edges 0, 4, 5, 6, 7;
        // the leading 0 is only a filler, as no edge leads to the first point of a run.
        put(j * n_ + n_ - 1, 0);
        for (int32_t k = 0; k < n_; ++k)
            put(j * n_ + k, j * n_ + k);
        e_->lengths[e_->run_count++] = n_ + 1;
    }

    /* Generator k from ring 0 to ring m - 1. */
    void generator(int32_t k)
    {
        if (!room(m_))
            return;
        // Generator edges are numbered after the n * m ring edges. With n = 4 and m = 3, generator
        // 2 writes vertices 2, 6, 10 with edges 0, 14, 18.
        for (int32_t j = 0; j < m_; ++j)
            put(j * n_ + k, j == 0 ? 0 : n_ * m_ + (j - 1) * n_ + k);
        e_->lengths[e_->run_count++] = m_;
    }

    /* The ring edge (j, k)-(j, k + 1). */
    void ring_edge(int32_t j, int32_t k)
    {
        if (!room(2))
            return;
        // The edge from side n - 1 wraps to vertex 0 and takes the number of its end vertex, as in
        // a whole ring.
        const int32_t k1 = (k + 1) % n_;
        put(j * n_ + k, 0);
        put(j * n_ + k1, j * n_ + k1);
        e_->lengths[e_->run_count++] = 2;
    }

    /* The generator edge (j, k)-(j + 1, k). */
    void generator_edge(int32_t j, int32_t k)
    {
        if (!room(2))
            return;
        put(j * n_ + k, 0);
        put((j + 1) * n_ + k, n_ * m_ + j * n_ + k);
        e_->lengths[e_->run_count++] = 2;
    }

private:
    bool room(int32_t count) const
    {
        // Tested for the whole run before anything is written, so a run that does not fit is
        // dropped entirely and the lengths always add up to the point count.
        return e_->run_count < e_->lengths_capacity && e_->point_count + count <= e_->indices_capacity &&
               e_->point_count + count <= e_->edge_indices_capacity;
    }
    void put(int32_t vertex, int32_t edge)
    {
        e_->vertex_indices[e_->point_count] = vertex;
        e_->edge_indices[e_->point_count] = edge;
        ++e_->point_count;
    }

    tt_polyedge *e_;
    int32_t n_, m_;
};

float normal_cosine(const float *planes, int32_t a, int32_t b)
{
    // Four floats per face, the normal first. The product is a cosine only for normals of unit
    // length.
    const float *p = planes + 4 * static_cast<size_t>(a);
    const float *q = planes + 4 * static_cast<size_t>(b);
    return p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
}

} // namespace

// An upper bound on the runs: every edge as a run of its own, plus all whole rings and generators.
// For 3 points and 4 sides that is 20 + 3 + 4 = 27.
int32_t polycylinder_edge_runs(int32_t points, int32_t sides)
{
    return sides * (2 * points - 1) + points + sides;
}

// The matching bound on indices: two per single edge, sides + 1 per ring and one per point for
// each generator. For 3 points and 4 sides that is 40 + 15 + 12 = 67.
int32_t polycylinder_edge_indices(int32_t points, int32_t sides)
{
    return 2 * sides * (2 * points - 1) + points * (sides + 1) + sides * points;
}

// The capacities and arrays of the edge record must be set up beforehand; only the counts and the
// borrowed pointers are set here. Points and colours stay in the job's buffers, so these must
// outlive the hand-off.
void draw_polycylinder_edges(tt_net_rendition *rendition, tt_polycylinder *item, const tt_polycylinder_edge_job &job,
                             tt_polyedge *edges)
{
    const int32_t n = job.sides;
    const int32_t m = item->point_count;
    if (!rendition || !edges || n <= 0 || m < 2)
        return;
    tt_polyedge *e = edges;
    e->run_count = 0;
    e->point_count = 0;
    e->colors = nullptr;
    e->edge_colors = nullptr;
    e->edge_normals = nullptr;
    e->vertex_count = n * m;
    e->own_edge_count = n * (2 * m - 1);
    e->points = const_cast<float *>(job.vertices);
    edge_writer out(e, n, m);

    const uint32_t kinds = job.kinds;
    const bool closed = (item->cap_mask & CAP_CLOSED_LOOP) != 0;
    const int32_t geometry_options = rendition->geometry ? rendition->geometry->geometry_options : 0;
    const bool inverted_radii = (geometry_options & GEOMETRY_INVERT_POLYCYLINDER_RADII) != 0;
    const bool inverted_colors = (geometry_options & GEOMETRY_INVERT_POLYCYLINDER_COLORS) != 0;
    // Side face j * n + k lies between rings j and j + 1 and between generators k and k + 1. The
    // two cap faces follow the sides, so the plane and facing arrays need side_faces + 2 entries.
    const int32_t side_faces = n * (m - 1);
    const int32_t first_cap = side_faces, last_cap = side_faces + 1;
    const float *planes = job.face_planes;
    const bool silhouettes = job.silhouettes_only && planes;
    const bool hard = job.hard_only && planes;

    if (kinds & VISIBLE_EDGES) {
        for (int32_t j = 0; j < m; ++j)
            if (!(closed && j == m - 1))
                out.ring(j);
        for (int32_t k = 0; k < n; ++k)
            out.generator(k);
    } else {
        int32_t *facing = job.facing;
        if (silhouettes) {
            // The sides are copied into the job's own array before use. Without a classification
            // every face gets the same value, so no silhouette edge is found.
            const int32_t *sides = compute_face_side_values(side_faces + 2, rendition, planes, true);
            if (sides)
                std::memcpy(facing, sides, sizeof(int32_t) * static_cast<size_t>(side_faces + 2));
            else
                std::memset(facing, 0, sizeof(int32_t) * static_cast<size_t>(side_faces + 2));
        }
        auto differ = [&](int32_t a, int32_t b) { return facing[a] != facing[b]; };
        // Inverted radii exchange the ends, so the cap bits are exchanged along with the radii
        // read below.
        const int32_t first_bit = inverted_radii ? CAP_SECOND : CAP_FIRST;
        const int32_t last_bit = inverted_radii ? CAP_FIRST : CAP_SECOND;

        // The ring of an end: whole when its kind asks for it, else the
        // single edges that separate a silhouette or a hard edge.
        auto end_ring = [&](int32_t ring, int32_t cap_bit, int32_t cap_face, int32_t segment) {
            const bool capped = (item->cap_mask & cap_bit) != 0;
            if (!closed && ((capped && (kinds & CAPPED_END_KINDS)) || (!capped && (kinds & OPEN_END_KINDS)))) {
                out.ring(ring);
                return;
            }
            if (!silhouettes && !hard)
                return;
            for (int32_t k = 0; k < n; ++k) {
                bool draw = false;
                if (closed) {
                    if (ring != 0)
                        continue;  // the first ring stands for the joint of a closed tube
                    // At the joint the first segment meets the last one: with n = 4 and m = 5,
                    // edge 1 compares faces 1 and 13.
                    const int32_t a = k, b = (m - 2) * n + k;
                    draw = (silhouettes && differ(a, b)) || (hard && normal_cosine(planes, a, b) <= HARD_EDGE_COSINE);
                } else if (capped) {
                    // A capped end compares the side face next to the ring with the cap. An open
                    // end has no second face to compare, so it draws no single edges.
                    const int32_t side = segment * n + k;
                    draw = (silhouettes && differ(side, cap_face)) ||
                           (hard && normal_cosine(planes, side, cap_face) <= HARD_EDGE_COSINE);
                }
                if (draw)
                    out.ring_edge(ring, k);
            }
        };
        // An end of radius zero has shrunk to a point and has no ring to draw.
        if (polycylinder_point_radius(item, 0, inverted_radii) > 0.0f)
            end_ring(0, first_bit, first_cap, 0);
        if (polycylinder_point_radius(item, m - 1, inverted_radii) > 0.0f)
            end_ring(m - 1, last_bit, last_cap, m - 2);

        // Inner rings separate the faces of consecutive segments. The two end rings are left out
        // because end_ring has dealt with them.
        if (silhouettes || hard)
            for (int32_t j = 1; j + 1 < m; ++j)
                for (int32_t k = 0; k < n; ++k) {
                    const int32_t a = (j - 1) * n + k, b = j * n + k;
                    if ((silhouettes && differ(a, b)) || (hard && normal_cosine(planes, a, b) <= HARD_EDGE_COSINE))
                        out.ring_edge(j, k);
                }
        // Generator k separates side faces k - 1 and k of each segment, wrapping at 0: with n = 4,
        // j = 1 and k = 0 the faces are 7 and 4.
        if (silhouettes)
            for (int32_t k = 0; k < n; ++k)
                for (int32_t j = 0; j + 1 < m; ++j)
                    if (differ(j * n + (k + n - 1) % n, j * n + k))
                        out.generator_edge(j, k);
    }

    // Colours.
    const tt_polycylinder_colors *c = item->vertex_colors;
    // Without edge colours on the item or a buffer to hold them, the record's colours stay null.
    if (job.edge_colors && c && c->flags && (c->edge_color_count > 0 || c->edge_index_count > 0) && job.color_buffer) {
        const uint32_t word = rendition->options ? rendition->options->option_flags[2] : 0;
        const bool blend = (word & INTERPOLATE_COLOR_EDGES) && (word & INTERPOLATE_INDEX_EDGES);
        const tt_material_rendition *material = rendition->edge ? rendition->edge->material : nullptr;
        // Each ring has one colour, repeated for its n vertices, so the buffer needs 3 * n * m
        // floats. Inverted colours read the points from the far end: with m = 5, ring 0 takes the
        // colour of point 4.
        for (int32_t j = 0; j < m; ++j) {
            float rgb[3];
            polycylinder_point_color(rendition, item, inverted_colors ? m - 1 - j : j, true, blend,
                                     material ? material->material.diffuse : nullptr, job.grey, rgb);
            for (int32_t k = 0; k < n; ++k)
                std::memcpy(job.color_buffer + 3 * static_cast<size_t>(j * n + k), rgb, sizeof rgb);
        }
        e->colors = job.color_buffer;
    }

    // When no edge qualified, or none fitted, nothing is handed on.
    if (e->run_count > 0 && e->point_count > 0)
        hand_on_polycylinder_edges(rendition, e);
}
