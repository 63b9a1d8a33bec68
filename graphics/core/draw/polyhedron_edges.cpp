/*
 * polyhedron_edges.cpp - interior silhouettes, nonculled edges, smooth
 * silhouettes and the drawing of polyedge sets (see polyhedron_edges.h).
 *
 * Relies on the face planes and the edge table of the shell code, the
 * per-vertex planes of the drawing preparation, the facing test of the
 * draw services and the clipped drawing of device lines. Chosen edges are
 * copied into a batch set of EDGE_BATCH_POINTS points that is handed to
 * the driver and reused unless the driver kept it, so a call allocates one
 * set however many edges it draws.
 */
#include "draw/polyhedron_edges.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "database/containers.h"
#include "database/geometry_records.h"
#include "draw/clipped_drawing.h"
#include "draw/draw_services.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_edges.h"
#include "geometry/shell_normals.h"
#include "math/compute_matrix.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

// Picks out edges of shells and meshes by comparing the facing codes of the faces on either side,
// and passes the chosen ones to the driver in batches. Face codes, silhouette marks and vertex
// planes are kept on the polyhedron cache, where the steps that need them fill them in on first
// use. When silhouette cleanup is on, curves are first drawn across the triangles around marked
// vertices, and edges between two marked vertices are then left out. A separate path draws whole
// polyedge sets, transforming their runs and sending them as device polylines.
size_t count_of(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

bool is_mesh(const tt_shell *polyhedron) { return polyhedron->geometry.header.type == TYPE_MESH; }

/* The view point in object coordinates: the third row of the adjoint of
 * the complete matrix (the identity's looks along z). */
void view_point(tt_net_rendition *rendition, float *eye)
{
    static const float along_z[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    tt_matrix *m = rendition && rendition->transform ? rendition->transform->complete : nullptr;
    if (!m) {
        std::memcpy(eye, along_z, sizeof along_z);
        return;
    }
    // The adjoint is computed only when the matrix does not hold a valid one, and stays with the
    // matrix for later calls.
    if (!(m->inverse_state & MATRIX_INVERSE_VALID))
        matrix_complete_adjoint(m);
    std::memcpy(eye, m->inverse + 8, 4 * sizeof(float));
}

/* The point a vertex index stands on (split vertices map to their
 * point), or -1 when the index names none. */
int32_t source_point(const tt_shell *polyhedron, int32_t v)
{
    if (v < 0)
        return -1;
    if (v < polyhedron->point_count)
        return v;
    if (v < polyhedron->point_count + std::max(polyhedron->split_vertex_count, 0) && polyhedron->vertex.split_map) {
        // Split vertices are numbered after the points: with 8 points and 2 split vertices, index
        // 9 reads map entry 1. The mapped value is range-checked too, so callers need to test only
        // for a negative answer before indexing the points.
        int32_t p = polyhedron->vertex.split_map[v - polyhedron->point_count];
        return p >= 0 && p < polyhedron->point_count ? p : -1;
    }
    return -1;
}

/* A rendition whose line part is the edge part (one count the caller
 * drops with free_net_rendition). */
tt_net_rendition *edge_as_line(tt_net_rendition *rendition)
{
    tt_net_rendition *clone = clone_net_rendition(rendition);
    // When the line part already is the edge part there is nothing to exchange. Otherwise the
    // clone gives up its own line part first, then counts the edge part once more because two of
    // its fields now refer to it.
    if (clone->edge && clone->line != clone->edge) {
        release_line_rendition(clone->line);
        clone->line = clone->edge;
        ++clone->edge->reference_count;
    }
    return clone;
}

/* ---- which faces an edge has ---- */

struct edge_faces {
    // After the lookups below, a valid second face implies a valid first one, so testing first
    // against -1 is enough to tell that an edge has no face.
    int32_t first = -1, second = -1;   // second -1: one face only
};

/* The faces of a mesh edge between vertices a and b (rows of k points,
 * 2 (k - 1) triangles per row); both -1 for a pair that is no mesh edge. */
edge_faces mesh_edge_faces(const tt_shell *mesh, int32_t a, int32_t b)
{
    edge_faces out;
    int32_t k = mesh->columns, rows = mesh->rows;
    if (k < 2 || rows < 2)
        return out;
    int32_t v = std::min(a, b), w = std::max(a, b);
    int32_t r = v / k, c = v % k;
    // The number of the first triangle in the cell to the right of and below the smaller vertex.
    // With 4 columns, vertex 5 lies in row 1, column 1, and the base is 6 + 2 = 8; triangles 8 and
    // 9 fill that cell.
    int32_t base = 2 * (k - 1) * r + 2 * c;
    int32_t faces = mesh->face_count;
    int32_t f1 = -1, f2 = -1;
    // An edge along a row borders the cell below and the second triangle of the cell above: with 4
    // columns, edge 5-6 has faces 8 and 8 - 6 + 1 = 3. The column test matters with two columns,
    // where vertex plus one also describes the diagonal: 0-1 runs along a row, but 1-2 is a
    // diagonal.
    if (w == v + 1 && c < k - 1) {
        f1 = base < faces ? base : -1;
        f2 = r > 0 ? base - 2 * (k - 1) + 1 : -1;
    } else if (w == v + k) {
        // An edge down a column has the first triangle of the cell to its right and the second of
        // the cell to its left; with 4 columns, edge 5-9 has faces 8 and 7. The first and last
        // columns have one side only.
        f1 = c < k - 1 ? base : -1;
        f2 = c > 0 ? base - 1 : -1;
    } else if (w == v + k - 1 && c > 0) {
        // The diagonal separates the two triangles of one cell. Its smaller vertex is the cell's
        // top right corner, so the base is one cell too far: edge 6-9 has base 10 and faces 9 and
        // 8.
        f1 = base - 1;
        f2 = base - 2;
    } else {
        return out;
    }
    // Numbers computed for cells beyond the mesh are dropped here, for example below the last row.
    if (f1 < 0 || f1 >= faces)
        f1 = -1;
    if (f2 < 0 || f2 >= faces)
        f2 = -1;
    // Moves a lone face into the first place, so border edges look the same whichever side their
    // face lies on.
    if (f1 < 0)
        std::swap(f1, f2);
    out.first = f1;
    out.second = f2;
    return out;
}

/* The faces of a shell edge from the face-pair table; an edge on more
 * than two faces counts as one with its first face. */
edge_faces shell_edge_faces(const tt_shell *shell, int32_t edge)
{
    edge_faces out;
    if (edge < 0 || edge >= shell->edge_count || !shell->edge_face_pairs)
        return out;
    int32_t f1 = shell->edge_face_pairs[2 * edge], f2 = shell->edge_face_pairs[2 * edge + 1];
    // A negative or out-of-range entry means no face on that side; the swap below then keeps a
    // remaining face first.
    out.first = f1 >= 0 && f1 < shell->face_count ? f1 : -1;
    out.second = f2 >= 0 && f2 < shell->face_count ? f2 : -1;
    if (out.first < 0)
        std::swap(out.first, out.second);
    return out;
}

/* Builds the shell's edge table with face pairs when part of it is
 * missing. */
void ensure_edge_table(tt_shell *shell)
{
    if (shell->edge_count >= 0 && shell->edge_other_vertex && shell->edge_buckets && shell->edge_face_pairs)
        return;
    tt_world_section section(&tt_world::derived_data_section);
    // The table is tested again inside the section, because another thread may have finished it
    // while this one waited to enter. Without the second test it would be built twice.
    if (!(shell->edge_count >= 0 && shell->edge_other_vertex && shell->edge_buckets && shell->edge_face_pairs))
        shell_build_edge_table(shell, true);
}

/* ---- the batch of chosen edges ---- */

class edge_batch {
public:
    // Keeps plain pointers to the rendition and the input set, so both must outlive the batch. The
    // input supplies the attributes given to each set started here.
    edge_batch(tt_net_rendition *rendition, const tt_polyedge *input) : rendition_(rendition), input_(input) {}
    // The last, partly filled batch is sent from here, so leaving the scope of the batch is what
    // completes the drawing. After the flush the set may already be gone, hence the test.
    ~edge_batch()
    {
        flush();
        if (set_)
            release_polyedge_sets(set_);
    }
    edge_batch(const edge_batch &) = delete;
    edge_batch &operator=(const edge_batch &) = delete;

    /* Appends the edge from vertex a to vertex b (points pa, pb) that the
     * step `edge` follows. */
    void add(int32_t a, int32_t b, int32_t edge, const float *pa, const float *pb)
    {
        // An edge starting at the vertex where the previous one ended continues the open run.
        // Edges 1-2, 2-3 and 3-4 thus take 4 points in one run instead of 6 points in three.
        bool extends = set_ && run_open_ && last_vertex_ == a;
        int32_t needed = extends ? 1 : 2;
        // A batch is sent before it would overflow. Flushing closes the run, so an edge that would
        // have extended it now needs both its points, and the shared point is repeated in the new
        // batch.
        if (set_ && points_ + needed > EDGE_BATCH_POINTS) {
            flush();
            extends = false;
            needed = 2;
        }
        // This test has to follow the flush, which clears the pointer when the driver kept the
        // set.
        if (!set_)
            start_set();
        if (!extends) {
            // The run starts at length 0 because put counts each point into the latest run. The
            // first point gets edge index 0, as no step leads to it.
            set_->lengths[runs_++] = 0;
            put(a, 0, pa);
        }
        put(b, edge, pb);
        run_open_ = true;
        last_vertex_ = b;
    }

private:
    void start_set()
    {
        // Half as many runs as points is enough, because each run opened by add receives at least
        // two points.
        set_ = new_polyedge_set(EDGE_BATCH_POINTS / 2, EDGE_BATCH_POINTS);
        set_->points = pool_array<float>(3 * static_cast<size_t>(EDGE_BATCH_POINTS));
        // The flag for run points says that coordinates are stored per run entry;
        // draw_3d_polyedge_set sends such sets to the routine that reads them by position, not by
        // vertex number.
        set_->set_flags = POLYEDGE_BATCH | POLYEDGE_RUN_POINTS;
        std::memcpy(set_->color, input_->color, sizeof set_->color);
        set_->color_index = input_->color_index;
        set_->weight = input_->weight;
        set_->pattern = input_->pattern;
        set_->edge_flags = input_->edge_flags;
        runs_ = points_ = 0;
        run_open_ = false;
    }

    void put(int32_t vertex, int32_t edge, const float *p)
    {
        set_->vertex_indices[points_] = vertex;
        set_->edge_indices[points_] = edge;
        std::memcpy(set_->points + 3 * static_cast<size_t>(points_), p, 3 * sizeof(float));
        ++points_;
        // The length belongs to the run opened last, so a run must have been opened before the
        // first point is put.
        ++set_->lengths[runs_ - 1];
    }

    void flush()
    {
        if (!set_ || points_ == 0)
            return;
        // The counts are written to the set only now; while edges are being added they live in the
        // batch, and the set's own fields are out of date.
        set_->run_count = runs_;
        set_->point_count = points_;
        tt_display *display = rendition_display(rendition_);
        if (display && display->actions && display->actions->draw_3d_polyedge)
            display->actions->draw_3d_polyedge(rendition_, set_);
        // A count above 1 after the call shows that the driver took a reference. Its contents must
        // then stay untouched, so the batch drops its own reference and lets the next edge start
        // another set.
        if (set_->reference_count > 1) {
            // The driver kept this one: the next batch goes into a new set.
            release_polyedge_sets(set_);
            set_ = nullptr;
        } else {
            runs_ = points_ = 0;
            std::fill(set_->lengths, set_->lengths + set_->lengths_capacity, 0);
        }
        // A run does not continue across batches, so the next edge opens its own even if it starts
        // at the last vertex.
        run_open_ = false;
    }

    tt_net_rendition *rendition_;
    const tt_polyedge *input_;
    tt_polyedge *set_ = nullptr;
    int32_t runs_ = 0, points_ = 0;
    bool run_open_ = false;
    int32_t last_vertex_ = -1;
};

/* The smooth silhouettes of a shell (see polyhedron_edges.h); answers
 * whether some point is marked, so that the edge choice skips edges
 * between two marked points. */
bool draw_smooth_silhouettes(tt_net_rendition *rendition, tt_polyhedron_cache *arrays);

/* Shared walk of the two edge actions. */
void choose_edges(tt_net_rendition *rendition, tt_polyedge *edges, bool silhouettes)
{
    if (!rendition || !edges || !edges->cache || !edges->cache->item)
        return;
    tt_polyhedron_cache *arrays = edges->cache;
    tt_shell *polyhedron = arrays->item;
    const bool mesh = is_mesh(polyhedron);
    if (polyhedron->face_count <= 0 || !polyhedron->points)
        return;
    // Meshes need no table, as mesh_edge_faces works out the faces from the vertex numbers.
    if (!mesh)
        ensure_edge_table(polyhedron);
    compute_face_codes(rendition, arrays, silhouettes);
    if (!arrays->face_flag_bytes)
        return;

    bool skip_marked = false;
    // Smooth curves are drawn only for shell silhouettes, with the cleanup switch on, and not
    // during selection. They go out before the batched edges, and their result decides whether
    // edges between marked vertices are dropped below.
    if (silhouettes && !mesh && rendition->window &&
        (rendition->window->hidden_line_flags & HLR_SILHOUETTE_CLEANUP) && rendition->display &&
        !rendition->display->selection_in_progress)
        skip_marked = draw_smooth_silhouettes(rendition, arrays);

    const uint8_t *codes = arrays->face_flag_bytes;
    const uint16_t *face_flags = polyhedron_face_flags(arrays);
    auto hidden = [&](int32_t f) { return face_flags && (face_flags[f] & FACE_INVISIBLE); };

    edge_batch batch(rendition, edges);
    int32_t position = 0;
    for (int32_t run = 0; run < edges->run_count && edges->lengths; ++run) {
        int32_t length = edges->lengths[run];
        // The sum is taken in 64 bits so that a huge length cannot wrap past the test. A bad run
        // ends the whole walk, because the start of the following run depends on its length.
        if (length < 0 || position + int64_t{length} > edges->point_count)
            break;
        // Each entry after the first stands for the step from the one before it, so runs of 0 or 1
        // points give no edges.
        for (int32_t j = position + 1; j < position + length; ++j) {
            int32_t a = edges->vertex_indices[j - 1], b = edges->vertex_indices[j];
            // Faces and coordinates are looked up through the underlying points, while the batch
            // receives the vertex numbers as given, so split vertices keep their identity.
            int32_t pa = source_point(polyhedron, a), pb = source_point(polyhedron, b);
            if (pa < 0 || pb < 0)
                continue;
            int32_t edge = edges->edge_indices ? edges->edge_indices[j] : -1;
            edge_faces faces = mesh ? mesh_edge_faces(polyhedron, pa, pb) : shell_edge_faces(polyhedron, edge);
            if (faces.first < 0)
                continue;
            bool chosen;
            if (silhouettes) {
                // A silhouette edge needs two faces with different codes, neither flagged
                // invisible; border edges are therefore never chosen here.
                chosen = faces.second >= 0 && codes[faces.first] != codes[faces.second] && !hidden(faces.first) &&
                         !hidden(faces.second);
                // The smooth curve already stands for the outline near marked points, so the
                // polygon edge joining two of them would only double it. An edge with one marked
                // end stays.
                if (chosen && skip_marked && arrays->silhouette_marks && arrays->silhouette_marks[pa] &&
                    arrays->silhouette_marks[pb])
                    chosen = false;
            } else {
                // One face that is neither invisible nor coded positive is enough, so border edges
                // can be chosen here, unlike in the silhouette case.
                chosen = (codes[faces.first] != FACE_CODE_POSITIVE && !hidden(faces.first)) ||
                         (faces.second >= 0 && codes[faces.second] != FACE_CODE_POSITIVE && !hidden(faces.second));
            }
            if (chosen)
                batch.add(a, b, edge, polyhedron->points + 3 * static_cast<size_t>(pa),
                          polyhedron->points + 3 * static_cast<size_t>(pb));
        }
        position += length;
    }
}

/* ---- smooth silhouettes ---- */

/* The face loops of the polyhedron (see tt_vertex_face_lists). */
void build_face_loops(const tt_shell *polyhedron, tt_vertex_face_lists *lists)
{
    // Works in two passes: the first counts faces and entries to size the arrays, the second fills
    // them. Both must read the lengths by the same rules, or the filling would overrun the blocks.
    int32_t faces = 0;
    size_t entries = 0;
    if (is_mesh(polyhedron)) {
        if (polyhedron->rows >= 2 && polyhedron->columns >= 2)
            faces = polyhedron->face_count;
        entries = 3 * count_of(faces);
    } else if (polyhedron->face_list) {
        for (int32_t i = 0; i < polyhedron->face_list_length;) {
            int32_t n = polyhedron->face_list[i];
            // A negative length is a further contour of the face before it and adds points but no
            // face. The list 4, 0, 1, 2, 3, -3, 4, 5, 6 gives one face with 7 entries.
            if (n >= 0)
                ++faces;
            entries += static_cast<size_t>(std::abs(n));
            i += 1 + std::abs(n);
        }
    } else {
        for (const tt_tristrip *s = polyhedron->strip_chain; s; s = s->next)
            for (int32_t k = 0; k < s->strip_count; ++k) {
                int32_t n = std::abs(s->lengths[k]);
                if (n >= 3) {
                    // A run of n points stands for n - 2 triangles, stored separately: 5 points
                    // give 3 faces and 9 entries.
                    faces += n - 2;
                    entries += 3 * static_cast<size_t>(n - 2);
                }
            }
    }
    lists->face_count = faces;
    // One slot more than there are faces, so the loop of face f lies between offsets f and f + 1,
    // the last one included.
    lists->face_offsets = pool_array<int32_t>(count_of(faces) + 1);
    lists->face_vertices = pool_array<int32_t>(std::max<size_t>(entries, 1));
    int32_t f = -1;
    size_t at = 0;
    // An index that names no point is stored as -1 instead of being left out, which keeps the
    // counted sizes right; readers of the loops have to test for it.
    auto vertex = [&](int32_t v) { lists->face_vertices[at++] = source_point(polyhedron, v); };
    if (is_mesh(polyhedron)) {
        int32_t k = polyhedron->columns;
        for (f = 0; f < faces; ++f) {
            // Two triangles per cell, in the numbering that mesh_edge_faces relies on. With 4
            // columns, face 8 is in cell 4, at row 1, column 1, and has points 5, 9, 6; face 9 has
            // points 6, 9, 10.
            int32_t q = f / 2, r = q / (k - 1), c = q % (k - 1);
            int32_t p = r * k + c;
            lists->face_offsets[f] = static_cast<int32_t>(at);
            if (f % 2 == 0) {
                vertex(p);
                vertex(p + k);
                vertex(p + 1);
            } else {
                vertex(p + 1);
                vertex(p + k);
                vertex(p + k + 1);
            }
        }
    } else if (polyhedron->face_list) {
        for (int32_t i = 0; i < polyhedron->face_list_length;) {
            int32_t n = polyhedron->face_list[i];
            if (n >= 0)
                lists->face_offsets[++f] = static_cast<int32_t>(at);
            for (int32_t j = 1; j <= std::abs(n); ++j)
                vertex(polyhedron->face_list[i + j]);
            i += 1 + std::abs(n);
        }
    } else {
        for (const tt_tristrip *s = polyhedron->strip_chain; s; s = s->next) {
            const int32_t *index = s->vertex_indices;
            for (int32_t k = 0; k < s->strip_count; ++k) {
                int32_t length = s->lengths[k], n = std::abs(length);
                for (int32_t t = 0; t + 2 < n; ++t) {
                    lists->face_offsets[++f] = static_cast<int32_t>(at);
                    // A positive length is a strip, where 5 points give triangles 0-1-2, 1-2-3 and
                    // 2-3-4. A negative one is a fan around its first point, giving 0-1-2, 0-2-3
                    // and 0-3-4.
                    vertex(length > 0 ? index[t] : index[0]);
                    vertex(index[t + 1]);
                    vertex(index[t + 2]);
                }
                // Runs too short for a triangle are stepped over as well, or the following runs
                // would read the wrong indices.
                index += n;
            }
        }
    }
    lists->face_offsets[faces] = static_cast<int32_t>(at);
}

bool draw_smooth_silhouettes(tt_net_rendition *rendition, tt_polyhedron_cache *arrays)
{
    // A negative mark count means the marking has not been done yet, while 0 means it was done and
    // found nothing, so the search is not repeated.
    if (arrays->silhouette_mark_count < 0)
        mark_silhouette_vertices(rendition, arrays);
    if (arrays->silhouette_mark_count <= 0)
        return false;
    tt_shell *shell = arrays->item;
    size_t points = count_of(shell->point_count);
    float *values = pool_array<float>(points);
    compute_vertex_view_values(rendition, arrays, values);

    // The curves are drawn through the polyline action but in the attributes of the edge part,
    // hence the clone with the edge part as its line part.
    tt_net_rendition *lines = edge_as_line(rendition);
    // One two-point polyline serves all the segments; triangle_silhouette_segment overwrites its
    // points each time before it is handed on.
    auto *line = reinterpret_cast<tt_polyline *>(new_object(sizeof(tt_polyline), TYPE_POLYLINE, nullptr));
    line->geometry.header.change_flags = 268698;
    line->points = pool_array<float>(6);
    line->point_capacity = 2;

    auto triangle = [&](int32_t a, int32_t b, int32_t c) {
        if (a < 0 || b < 0 || c < 0)
            return;
        const uint8_t *marks = arrays->silhouette_marks;
        // Only triangles touching a marked vertex get a curve; elsewhere the ordinary edges carry
        // the silhouette.
        if (!marks[a] && !marks[b] && !marks[c])
            return;
        const float v[3] = {values[a], values[b], values[c]};
        const float *p[3] = {shell->points + 3 * static_cast<size_t>(a), shell->points + 3 * static_cast<size_t>(b),
                             shell->points + 3 * static_cast<size_t>(c)};
        if (!triangle_silhouette_segment(v, p, line))
            return;
        tt_display *display = rendition_display(lines);
        if (display && display->actions && display->actions->draw_3d_polyline)
            display->actions->draw_3d_polyline(lines, &line->geometry.header);
    };
    if (shell->strip_chain) {
        for (const tt_tristrip *s = shell->strip_chain; s; s = s->next) {
            const int32_t *index = s->vertex_indices;
            for (int32_t k = 0; k < s->strip_count && index; ++k) {
                int32_t length = s->lengths[k], n = std::abs(length);
                for (int32_t t = 0; t + 2 < n; ++t)
                    triangle(source_point(shell, length > 0 ? index[t] : index[0]), source_point(shell, index[t + 1]),
                             source_point(shell, index[t + 2]));
                index += n;
            }
        }
    } else {
        tt_vertex_face_lists loops{};
        build_face_loops(shell, &loops);
        for (int32_t f = 0; f < loops.face_count; ++f) {
            int32_t first = loops.face_offsets[f], end = loops.face_offsets[f + 1];
            // Longer loops are cut into a fan around their first point, so a loop of 5 gives three
            // triangles.
            for (int32_t i = first + 1; i + 1 < end; ++i)
                triangle(loops.face_vertices[first], loops.face_vertices[i], loops.face_vertices[i + 1]);
        }
        release_vertex_face_lists(&loops);
    }
    release_reference(&line->geometry.header);
    free_net_rendition(lines);
    pool_free(points * sizeof(float), values);
    // Answers true because marks exist, even if no triangle had a crossing to draw; the caller
    // then leaves out edges between marked vertices.
    return true;
}

} // namespace

/* ---- face codes ---- */

void compute_face_codes(tt_net_rendition *rendition, tt_polyhedron_cache *arrays, bool culling)
{
    // Codes already on the cache are kept and not computed again, so the culling argument has
    // effect only in the call that creates them. A cache whose face count differs from the item's
    // gets none.
    if (!arrays || arrays->face_flag_bytes || !arrays->item || arrays->item->face_count <= 0 ||
        arrays->face_count != arrays->item->face_count)
        return;
    tt_shell *polyhedron = arrays->item;
    if (!(polyhedron->shell_flags & SHELL_FACE_PLANES) || !polyhedron->face.normals) {
        tt_world_section section(&tt_world::derived_data_section);
        // Repeated inside the section because the planes may have been finished by another thread
        // between the first test and the entry.
        if (!(polyhedron->shell_flags & SHELL_FACE_PLANES) || !polyhedron->face.normals)
            compute_shell_normals(polyhedron);
    }
    const float *planes = polyhedron->face.normals;
    if (!planes)
        return;

    uint8_t positive = FACE_CODE_POSITIVE, negative = FACE_CODE_NEGATIVE;
    const tt_transform_rendition *t = rendition ? rendition->transform : nullptr;
    // Under culling the handedness decides which sign is given the culled code: the positive side
    // when left-handed, the negative when right-handed. With neither set both signs keep their
    // ordinary codes.
    if (culling && t && (t->flags & TRANSFORM_CULL_BACK_FACES)) {
        if (t->heuristics & HEURISTIC_HANDEDNESS_LEFT)
            positive = FACE_CODE_CULLED;
        else if (t->heuristics & HEURISTIC_HANDEDNESS_RIGHT)
            negative = FACE_CODE_CULLED;
    }
    float eye[4];
    view_point(rendition, eye);

    int32_t faces = polyhedron->face_count;
    uint8_t *codes = pool_array<uint8_t>(count_of(faces));
    bool unknown = false;
    for (int32_t f = 0; f < faces; ++f) {
        const float *p = planes + 4 * static_cast<size_t>(f);
        // A zero normal belongs to a face without a usable plane, for which the sign test would
        // mean nothing. It stays unknown for now and does not pass as front or back.
        if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f) {
            codes[f] = FACE_CODE_UNKNOWN;
            unknown = true;
            continue;
        }
        codes[f] = p[0] * eye[0] + p[1] * eye[1] + p[2] * eye[2] + p[3] * eye[3] < 0.0f ? negative : positive;
    }
    if (unknown && !is_mesh(polyhedron)) {
        ensure_edge_table(polyhedron);
        const int32_t *pairs = polyhedron->edge_face_pairs;
        bool changed = true;
        // Unknown faces borrow the code of a neighbour across a shared edge, and passes repeat so
        // that a code can travel through a chain of them. Each further pass needs a change in the
        // one before, so the loop ends; a group of unknown faces with no known neighbour stays
        // unknown.
        while (unknown && changed && pairs) {
            changed = unknown = false;
            for (int32_t e = 0; e < polyhedron->edge_count; ++e) {
                int32_t f1 = pairs[2 * e], f2 = pairs[2 * e + 1];
                if (f1 < 0 || f2 < 0 || f1 >= faces || f2 >= faces)
                    continue;
                if (codes[f1] == FACE_CODE_UNKNOWN && codes[f2] != FACE_CODE_UNKNOWN) {
                    codes[f1] = codes[f2];
                    changed = true;
                } else if (codes[f2] == FACE_CODE_UNKNOWN && codes[f1] != FACE_CODE_UNKNOWN) {
                    codes[f2] = codes[f1];
                    changed = true;
                }
            }
            // Stops at the first face still unknown, since one is enough to make another pass
            // worthwhile.
            for (int32_t f = 0; f < faces && !unknown; ++f)
                unknown = codes[f] == FACE_CODE_UNKNOWN;
        }
    }
    arrays->face_flag_bytes = codes;
}

/* ---- the edge actions ---- */

void draw_3d_polyhedron_edges(tt_net_rendition *rendition, tt_polyedge *edges)
{
    choose_edges(rendition, edges, true);
}

void draw_3d_nonculled_polyedge(tt_net_rendition *rendition, tt_polyedge *edges)
{
    choose_edges(rendition, edges, false);
}

/* ---- drawing a polyedge set ---- */

namespace {

/* Points a device run is drawn with at most; longer runs go in pieces
 * that share their end points. */
constexpr int32_t RUN_PIECE_POINTS = 256;

class run_drawer {
public:
    explicit run_drawer(tt_net_rendition *rendition) : lines_(edge_as_line(rendition))
    {
        const tt_transform_rendition *t = lines_->transform;
        // Points into the matrix held by the transform part; a null pointer means that points are
        // passed on without transformation.
        matrix_ = t && t->complete ? t->complete->elements : nullptr;
        clip_ = t && ((t->flags & TRANSFORM_CUTTING_PLANES) || t->clip_region);
    }
    // The remaining points are drawn before the rendition is freed, because drawing uses it.
    ~run_drawer()
    {
        finish();
        free_net_rendition(lines_);
    }
    run_drawer(const run_drawer &) = delete;
    run_drawer &operator=(const run_drawer &) = delete;

    void point(const float *p)
    {
        // A full piece is drawn only when another point arrives, and its last point opens the next
        // piece so the line has no gap. A run of 600 points goes out as points 1 to 256, 256 to
        // 511 and 511 to 600.
        if (count_ == RUN_PIECE_POINTS) {
            tt_dc_point last = piece_[count_ - 1];
            draw();
            piece_[0] = last;
            count_ = 1;
        }
        float out[3];
        if (matrix_)
            transform_points(1, p, matrix_, out);
        else
            std::memcpy(out, p, sizeof out);
        piece_[count_++] = {out[0], out[1], out[2]};
    }

    void finish()
    {
        // A lone point makes no line and is dropped. Resetting the count ends the run, so the next
        // point is not joined to this one.
        if (count_ >= 2)
            draw();
        count_ = 0;
    }

private:
    void draw()
    {
        tt_display *display = rendition_display(lines_);
        // With cutting planes or a clip region the lines go through the clipping routine;
        // otherwise they reach the device action directly. The count is left alone here, as both
        // callers set it themselves.
        if (clip_)
            clip_draw_lines(lines_, count_, piece_, nullptr, nullptr, nullptr, nullptr, 0, 0,
                            CLIP_REGION | CLIP_CUTTING_PLANES);
        else if (display && display->actions && display->actions->draw_dc_polyline)
            display->actions->draw_dc_polyline(lines_, count_, piece_);
    }

    tt_net_rendition *lines_;
    const float *matrix_ = nullptr;
    bool clip_ = false;
    tt_dc_point piece_[RUN_PIECE_POINTS];
    int32_t count_ = 0;
};

} // namespace

void draw_3d_polyedge_set(tt_net_rendition *rendition, tt_polyedge *edges)
{
    if (!rendition || !edges || !edges->lengths)
        return;
    // Such sets store coordinates by position in the runs, so looking them up by vertex number
    // would fetch the wrong points.
    if (edges->set_flags & POLYEDGE_RUN_POINTS) {
        draw_3d_polyedge_set_own_data(rendition, edges);
        return;
    }
    const float *points = nullptr;
    int32_t limit = 0;
    const tt_shell *polyhedron = nullptr;
    // Coordinates come from the first source available: the set's own vertices, then the
    // polyhedron of its cache, then a shared shell or mesh. With none of them nothing is drawn.
    if ((edges->set_flags & POLYEDGE_OWNS_VERTEX_DATA) && edges->points) {
        points = edges->points;
        limit = edges->vertex_count;
    } else if (edges->cache && edges->cache->item) {
        polyhedron = edges->cache->item;
    } else if (edges->shared && (edges->shared->type == TYPE_SHELL || edges->shared->type == TYPE_MESH)) {
        polyhedron = reinterpret_cast<const tt_shell *>(edges->shared);
    }
    if (polyhedron) {
        points = polyhedron->points;
        limit = polyhedron->point_count;
    }
    if (!points)
        return;
    run_drawer drawer(rendition);
    int32_t position = 0;
    for (int32_t run = 0; run < edges->run_count; ++run) {
        int32_t length = edges->lengths[run];
        if (length < 0 || position + int64_t{length} > edges->point_count)
            break;
        for (int32_t j = position; j < position + length; ++j) {
            int32_t v = edges->vertex_indices[j];
            // Vertex numbers of a polyhedron may be split vertices and are mapped to their points;
            // numbers into the set's own vertices are only range-checked.
            int32_t p = polyhedron ? source_point(polyhedron, v) : (v >= 0 && v < limit ? v : -1);
            // An unusable vertex breaks the line and is not bridged: the run 4, 5, bad, 7, 8 is
            // drawn as 4-5 and 7-8.
            if (p < 0) {
                drawer.finish();
                continue;
            }
            drawer.point(points + 3 * static_cast<size_t>(p));
        }
        drawer.finish();
        position += length;
    }
}

void draw_3d_polyedge_set_own_data(tt_net_rendition *rendition, tt_polyedge *edges)
{
    if (!rendition || !edges || !edges->lengths || !edges->points)
        return;
    run_drawer drawer(rendition);
    int32_t position = 0;
    for (int32_t run = 0; run < edges->run_count; ++run) {
        int32_t length = edges->lengths[run];
        // The run must also fit the capacity of the index arrays, so the smaller of the two limits
        // counts. As in the other walks, the first bad length ends the drawing.
        if (length < 0 || position + int64_t{length} > std::min(edges->point_count, edges->indices_capacity))
            break;
        for (int32_t j = position; j < position + length; ++j)
            drawer.point(edges->points + 3 * static_cast<size_t>(j));
        drawer.finish();
        position += length;
    }
}

/* ---- smooth silhouettes ---- */

void invert_vertex_face_lists(const tt_polyhedron_cache *arrays, tt_vertex_face_lists *lists)
{
    *lists = tt_vertex_face_lists{};
    if (!arrays || !arrays->item)
        return;
    const tt_shell *polyhedron = arrays->item;
    build_face_loops(polyhedron, lists);
    int32_t points = std::max(polyhedron->point_count, 0);
    lists->point_count = points;
    lists->offsets = pool_array<int32_t>(count_of(points) + 1);
    int32_t total = lists->face_offsets[lists->face_count];
    // Counts the faces of point p one place further on, so the running sum turns counts into start
    // offsets: counts 2, 1, 3 become offsets 0, 2, 3, 6.
    for (int32_t i = 0; i < total; ++i) {
        int32_t p = lists->face_vertices[i];
        if (p >= 0 && p < points)
            ++lists->offsets[p + 1];
    }
    for (int32_t p = 0; p < points; ++p)
        lists->offsets[p + 1] += lists->offsets[p];
    lists->faces = pool_array<int32_t>(std::max<size_t>(count_of(lists->offsets[points]), 1));
    // A working copy of the start offsets, advanced as faces are entered, so that the offsets
    // themselves stay intact for readers.
    int32_t *cursor = pool_array<int32_t>(std::max<size_t>(count_of(points), 1));
    std::copy(lists->offsets, lists->offsets + points, cursor);
    for (int32_t f = 0; f < lists->face_count; ++f)
        for (int32_t i = lists->face_offsets[f]; i < lists->face_offsets[f + 1]; ++i) {
            int32_t p = lists->face_vertices[i];
            // Must be the same test as in the counting pass; otherwise a point could receive more
            // faces than its range has room for.
            if (p >= 0 && p < points)
                lists->faces[cursor[p]++] = f;
        }
    pool_free(std::max<size_t>(count_of(points), 1) * sizeof(int32_t), cursor);
}

void release_vertex_face_lists(tt_vertex_face_lists *lists)
{
    if (!lists)
        return;
    // Block sizes are worked out again from the last offset, so each list is freed before the
    // offsets that give its size. Loops built without the inverse have null offsets here and skip
    // this part.
    if (lists->offsets) {
        pool_free(std::max<size_t>(count_of(lists->offsets[lists->point_count]), 1) * sizeof(int32_t), lists->faces);
        pool_free((count_of(lists->point_count) + 1) * sizeof(int32_t), lists->offsets);
    }
    if (lists->face_offsets) {
        pool_free(std::max<size_t>(count_of(lists->face_offsets[lists->face_count]), 1) * sizeof(int32_t),
                  lists->face_vertices);
        pool_free((count_of(lists->face_count) + 1) * sizeof(int32_t), lists->face_offsets);
    }
    *lists = tt_vertex_face_lists{};
}

void mark_silhouette_vertices(tt_net_rendition *, tt_polyhedron_cache *arrays)
{
    if (!arrays || !arrays->item || arrays->silhouette_mark_count >= 0)
        return;
    tt_shell *shell = arrays->item;
    // The marks are sized by the cache's vertex count (points plus split
    // vertices), the count they are freed by.
    int32_t points = std::min(std::max(shell->point_count, 0), std::max(arrays->vertex_count, 0));
    // Set before the early returns below, so a shell that cannot be marked counts as done and is
    // not tried again.
    arrays->silhouette_mark_count = 0;
    if (arrays->vertex_count <= 0)
        return;
    arrays->silhouette_marks = pool_array<uint8_t>(count_of(arrays->vertex_count));
    if (!arrays->object_vertex_planes.planes) {
        tt_world_section section(&tt_world::derived_data_section);
        shell_vertex_planes(&arrays->object_vertex_planes, nullptr);
    }
    const float *planes = arrays->object_vertex_planes.planes;
    if (!planes || !shell->points || points == 0)
        return;
    tt_vertex_face_lists lists;
    invert_vertex_face_lists(arrays, &lists);
    // Each neighbour counts once per vertex: seen[u] == v marks it.
    int32_t *seen = pool_array<int32_t>(count_of(points));
    std::fill(seen, seen + points, -1);
    for (int32_t v = 0; v < points && v < arrays->object_vertex_planes.vertex_count; ++v) {
        const float *plane = planes + 4 * static_cast<size_t>(v);
        int32_t above = 0, below = 0;
        // The vertex counts as seen from the start, which keeps it from being compared with its
        // own plane.
        seen[v] = v;
        for (int32_t i = lists.offsets[v]; i < lists.offsets[v + 1]; ++i) {
            int32_t f = lists.faces[i];
            for (int32_t j = lists.face_offsets[f]; j < lists.face_offsets[f + 1]; ++j) {
                int32_t u = lists.face_vertices[j];
                if (u < 0 || seen[u] == v)
                    continue;
                seen[u] = v;
                const float *q = shell->points + 3 * static_cast<size_t>(u);
                // The height of the neighbour over the plane at this vertex, positive on the side
                // its normal points to. Heights within the tolerance count for neither side, so
                // flat surroundings give no mark.
                float value = plane[0] * q[0] + plane[1] * q[1] + plane[2] * q[2] + plane[3];
                if (value > SILHOUETTE_EPSILON)
                    ++above;
                else if (value < -SILHOUETTE_EPSILON)
                    ++below;
            }
        }
        // Two neighbours on each side suggest a saddle shape. Heights 1, -1, 1, -1 around the
        // vertex mark it, while a convex corner with all its neighbours below does not qualify.
        if (above >= 2 && below >= 2) {
            arrays->silhouette_marks[v] = 1;
            ++arrays->silhouette_mark_count;
        }
    }
    pool_free(count_of(points) * sizeof(int32_t), seen);
    release_vertex_face_lists(&lists);
}

void compute_vertex_view_values(tt_net_rendition *rendition, tt_polyhedron_cache *arrays, float *values)
{
    if (!arrays || !arrays->item || !values)
        return;
    int32_t points = std::max(arrays->item->point_count, 0);
    if (!arrays->object_vertex_planes.planes) {
        tt_world_section section(&tt_world::derived_data_section);
        shell_vertex_planes(&arrays->object_vertex_planes, nullptr);
    }
    const float *planes = arrays->object_vertex_planes.planes;
    float eye[4];
    view_point(rendition, eye);
    for (int32_t v = 0; v < points; ++v) {
        // Points without a plane get 0. triangle_silhouette_segment looks for products below zero,
        // so such a corner never yields a crossing on its two sides.
        if (!planes || v >= arrays->object_vertex_planes.vertex_count) {
            values[v] = 0.0f;
            continue;
        }
        const float *p = planes + 4 * static_cast<size_t>(v);
        values[v] = p[0] * eye[0] + p[1] * eye[1] + p[2] * eye[2] + p[3] * eye[3];
    }
}

void interpolate_zero_crossing(const float *p1, const float *p2, float v1, float v2, float *out)
{
    // Nearly equal values would make the division below blow up, so the first point is taken as it
    // is.
    if (std::fabs(v1 - v2) <= SILHOUETTE_EPSILON) {
        std::memcpy(out, p1, 3 * sizeof(float));
        return;
    }
    // The fraction of the way from the first point at which the value reaches zero: values 1 and
    // -3 give 1 / 4, a quarter of the way along.
    float t = v1 / (v1 - v2);
    for (int i = 0; i < 3; ++i)
        out[i] = p1[i] + t * (p2[i] - p1[i]);
}

bool triangle_silhouette_segment(const float *values, const float *const *points, tt_polyline *line)
{
    float found[2][3];
    int found_count = 0;
    for (int side = 0; side < 3 && found_count < 2; ++side) {
        int i = side, j = (side + 1) % 3;
        // Only a strict change of sign counts. Values 1, -1, -1 cross on the first and third side
        // and give a segment; a corner at exactly 0 gives no crossing on its sides, so such a
        // triangle cannot reach two.
        if (values[i] * values[j] < 0.0f)
            interpolate_zero_crossing(points[i], points[j], values[i], values[j], found[found_count++]);
    }
    // Checked before writing, so the line keeps its earlier contents when the answer is false.
    if (found_count < 2 || !line || !line->points || line->point_capacity < 2)
        return false;
    std::memcpy(line->points, found, sizeof found);
    line->point_count = 2;
    return true;
}

namespace {

/* The standard actions of the chosen-edge slots (draw_3d_polyedge's is
 * default_draw_3d_polyedge, draw/polyedge_drawing). */
struct polyhedron_edge_registration {
    // Runs during static initialisation and fills the two slots whose actions share choose_edges,
    // one for silhouettes and one for nonculled edges.
    polyhedron_edge_registration()
    {
        set_standard_action(&tt_driver_actions::draw_3d_silhouette_edges, &draw_3d_polyhedron_edges);
        set_standard_action(&tt_driver_actions::draw_3d_nonculled_edges, &draw_3d_nonculled_polyedge);
    }
} const polyhedron_edge_registration_instance;

} // namespace
