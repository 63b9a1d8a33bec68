/*
 * sphere_drawing.cpp - the standard sphere action (see sphere_drawing.h).
 *
 * Relies on the angle table of database/name_utils, the culling of
 * draw/bounding_culling, the face-side classification of
 * draw/polyhedron_colors and the strip and edge actions of the table in
 * use (through the hand-off of draw/cylinder_drawing).
 *
 * Vertex (r, c) of row r (0 and `bands` are the poles) and column c has
 * index r x columns + c; quad (r, c) lies between rows r and r + 1 and
 * columns c and c + 1 (wrapping), and has face number r x columns + c.
 */
#include "draw/sphere_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "attributes/attribute_words.h"
#include "database/encodings.h"
#include "database/geometry_records.h"
#include "database/name_utils.h"
#include "draw/bounding_culling.h"
#include "draw/cylinder_drawing.h"
#include "draw/hidden_surface_passes.h"
#include "draw/polyhedron_colors.h"
#include "geometry/draw_sets.h"
#include "database/geometry_words.h"
#include "geometry/insert_frame.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "runtime/memory_pool.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* The data flags of the sphere's records: a private record of one draw
 * that carries nothing for a display list. */
constexpr uint32_t SPHERE_DATA_FLAGS = RECORD_DATA_TRANSIENT | RECORD_DATA_PRIVATE | RECORD_DATA_COPY;

// Any one of these bits makes lit faces interpolate, so the strips carry vertex normals. With none
// of them set, lit strips carry only one plane per quad.
constexpr uint32_t FACE_LIGHTING_INTERPOLATION = 0x80000000u | INTERPOLATE_LIGHTING_FACES_PHONG |
                                                 INTERPOLATE_LIGHTING_FACES_GOURAUD;
constexpr uint32_t EDGE_LIGHTING_INTERPOLATION = 0x80000000u | INTERPOLATE_LIGHTING_EDGES_PHONG |
                                                 INTERPOLATE_LIGHTING_EDGES_GOURAUD;

/* The edge kinds that draw the grid's lines. */
constexpr uint32_t GRID_EDGE_KINDS = VISIBLE_EDGES | VISIBLE_MESH_QUAD_EDGES | VISIBLE_NONCULLED_EDGES;

// sphere_step_count can answer 72, but a band spans half a turn, so 36 bands already reach the
// table's 5-degree step: twice 36 is 72.
constexpr int32_t MAXIMUM_BANDS = 36;

// Without options both words read as 0, which leaves faces and edges invisible, so the sphere
// draws nothing unless it collapses to a point.
uint32_t visibility_of(const tt_net_rendition *r) { return r->options ? r->options->visible_and_selectable : 0; }
uint32_t interpolation_of(const tt_net_rendition *r) { return r->options ? r->options->option_flags[2] : 0; }

/* The sine and cosine of latitude row `row` of `bands`: from the table
 * when the band angle is a whole number of table steps, else computed. */
void latitude(int32_t row, int32_t bands, float *sine, float *cosine)
{
    // The table has 72 entries a turn, 5 degrees apart, and a cosine is the sine 18 entries (90
    // degrees) further on. With 9 bands, turn is 18 and a band is 4 entries, so row 3 reads entry
    // 12, which is 60 degrees.
    const int32_t turn = 2 * bands;
    if (72 % turn == 0) {
        const float *table = cosine_table();
        const int32_t at = row * (72 / turn);
        *sine = table[at];
        *cosine = table[at + 18];
        return;
    }
    // Of the band counts sphere_density gives, 8 and 24 come here, because 16 and 48 do not divide
    // 72. Row 3 of 8 bands is 67.5 degrees, between two table entries.
    sin_cos_degrees(180.0f * static_cast<float>(row) / static_cast<float>(bands), sine, cosine);
}

/* The same halfway between row `row` and the next. */
void latitude_between(int32_t row, int32_t bands, float *sine, float *cosine)
{
    const int32_t turn = 2 * bands;
    if (72 % turn == 0) {
        const float *table = cosine_table();
        const int32_t step = 72 / turn;
        const int32_t at = row * step + step / 2;
        *sine = table[at];
        *cosine = table[at + 18];
        return;
    }
    // Reached for the same band counts as in latitude(). Row 2 of 8 bands gives 180 x 2.5 / 8 =
    // 56.25 degrees.
    sin_cos_degrees(180.0f * (static_cast<float>(row) + 0.5f) / static_cast<float>(bands), sine, cosine);
}

/* The world direction of a local direction (x along the first basis
 * vector, y along the axis, z along the third), unit length. */
void oriented(const float *basis, float radius, const float *local, float *out)
{
    // Without a basis the local direction is already of unit length, being built from sine and
    // cosine pairs, so it is copied unchanged.
    if (!basis) {
        std::memcpy(out, local, 3 * sizeof(float));
        return;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = local[0] * basis[c] + local[1] * basis[3 + c] + local[2] * basis[6 + c];
    // The basis vectors carry the sphere's size as well as its orientation, since the points are
    // made from them without the radius, so the result has to be scaled back to unit length.
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    // A collapsed basis can give a length near zero. The scale then falls back on the radius, or
    // on 1 when that is zero too, so nothing is divided by zero.
    const float scale = length > 1e-20f ? 1.0f / length : (radius != 0.0f ? 1.0f / radius : 1.0f);
    for (int c = 0; c < 3; ++c)
        out[c] *= scale;
}

// Gives up the caller's reference and frees the record only when that was the last one, so a
// record whose count was raised during the hand-off survives. Null is accepted. Borrowed arrays
// must be detached before this call. release_edges works the same way.
void release_strips(tt_tristrip *s)
{
    if (s && --s->reference_count <= 0)
        free_tristrip_set(s);
}

void release_edges(tt_polyedge *e)
{
    if (e && --e->reference_count <= 0)
        free_polyedge_set(e);
}

/* A radius-0 sphere: one edge from the centre to the centre. */
void draw_point_sphere(tt_net_rendition *rendition, const tt_sphere *sphere)
{
    // Both points live on the stack and are only lent to the edge record, so they are valid just
    // until this function returns.
    float points[6];
    std::memcpy(points, sphere->centre, 3 * sizeof(float));
    std::memcpy(points + 3, sphere->centre, 3 * sizeof(float));
    tt_polyedge *e = new_polyedge_set(1, 2);
    e->run_count = 1;
    e->point_count = 2;
    e->lengths[0] = 2;
    e->vertex_indices[0] = 0;
    e->vertex_indices[1] = 1;
    e->edge_indices[0] = 0;
    e->edge_indices[1] = 0;
    e->points = points;
    e->vertex_count = 2;
    e->own_edge_count = 1;
    e->data_flags = SPHERE_DATA_FLAGS;
    hand_on_polycylinder_edges(rendition, e);
    // Detach the stack array before the release, so that neither freeing the record nor a
    // remaining holder of it can reach the array.
    e->points = nullptr;
    release_edges(e);
}

} // namespace

// Rounds a requested count up to the next step, so 5 gives 6 and anything above 36 gives 72. Every
// step divides 72, which keeps the column angle a whole number of table entries. Zero or less
// gives 0, the sign for a point sphere.
int32_t sphere_step_count(int32_t n)
{
    if (n <= 0)
        return 0;
    static const int32_t steps[] = {2, 3, 4, 6, 8, 9, 12, 18, 24, 36};
    for (int32_t s : steps)
        if (n <= s)
            return s;
    return 72;
}

// Derives columns from the level and bands from half of it. Level 20 gives 24 columns and 12 bands
// (10 rounded up); level 100 gives 72 columns and 36 bands, the 72 being capped.
void sphere_density(int32_t level, int32_t *columns, int32_t *bands)
{
    *columns = sphere_step_count(level);
    *bands = 0;
    // Return before the clamp, which would otherwise turn 0 bands into 2 for a sphere without
    // columns.
    if (*columns == 0)
        return;
    // A level of 1 asks for no band at all; the poles need two rows
    // between them to span a solid, so fewer bands are drawn as 2.
    *bands = std::clamp(sphere_step_count(level / 2), 2, MAXIMUM_BANDS);
}

// Picks the level from the rendition's table: the entry chosen by the detail clamp when detail
// levels are on and the clamp is a valid index, else entry 0. Without geometry settings the answer
// is 0, which draws a point.
int32_t sphere_tessellation_level(const tt_net_rendition *rendition)
{
    const tt_geometry_rendition *g = rendition ? rendition->geometry : nullptr;
    if (!g)
        return 0;
    if ((g->lod_flags & LOD_ON) && g->lod_clamp >= 0 && g->lod_clamp < RENDITION_TESSELLATION_LEVELS)
        return g->sphere_levels[g->lod_clamp];
    return g->sphere_levels[0];
}

// The caller owns the rendition returned and must free it with free_net_rendition once the strips
// have been handed on.
tt_net_rendition *sphere_screen_door_rendition(tt_net_rendition *rendition)
{
    return cylinder_screen_door_rendition(rendition);
}

// Computes one grid of points, normals and quad planes, lends it first to a strip record and then
// to an edge record, and frees it at the end. Both records must therefore let go of the arrays
// before this function returns.
void default_draw_3d_sphere(tt_net_rendition *rendition, tt_object_header *object)
{
    // The type is checked before the cast below. The options, geometry, face, edge and effects
    // parts may be null and are tested where they are used.
    if (!rendition || !object || object->type != TYPE_SPHERE || !rendition->display || !rendition->display->actions ||
        !rendition->transform)
        return;
    const auto *sphere = reinterpret_cast<const tt_sphere *>(object);
    const tt_transform_rendition *t = rendition->transform;
    tt_display *display = rendition->display;

    // Culling by the bounding sphere.
    const tt_world *world = _TOLVAR;
    // The test is skipped when the transform says no clipping is needed or frustum culling is off.
    // Only a result of CULL_OUTSIDE ends the draw; any other result draws the whole sphere.
    if (world && (world->system_flags.load() & SYSTEM_BOUNDING_VOLUMES) && !(t->flags & TRANSFORM_NO_CLIPPING_NEEDED) &&
        (t->heuristics & HEURISTIC_VIEW_FRUSTUM_CULLING)) {
        tt_bounding volume{};
        volume.form = BOUNDING_SPHERE;
        std::memcpy(volume.sphere.centre, sphere->centre, 3 * sizeof(float));
        volume.sphere.radius = sphere->radius;
        float culling[4];
        culling_rectangle(rendition, culling);
        const int32_t limit = rendition->options ? rendition->options->heuristics[CULLING_SIZE_LIMIT_WORD] : 0;
        if (cull_bounding_volume(rendition, t->pixel_rectangle, culling, &volume, limit) == CULL_OUTSIDE)
            return;
    }

    // Density.
    const int32_t level = sphere->radius == 0.0f ? 0 : sphere_tessellation_level(rendition);
    int32_t around = 0, bands = 0;
    sphere_density(level, &around, &bands);
    // Taken for a zero radius and for a level of 0 or less. It also protects the division of 72 by
    // the column count below.
    if (around == 0) {
        draw_point_sphere(rendition, sphere);
        return;
    }
    // Each pole is a full row of coinciding vertices, which keeps the indexing uniform. With 24
    // columns and 12 bands there are 13 rows, 312 vertices and 288 quads, and a column is 3 table
    // entries wide.
    const int32_t rows = bands + 1;
    const int32_t vertex_count = around * rows;
    const int32_t quads = around * bands;
    const int32_t longitude_step = 72 / around;

    const uint32_t visibility = visibility_of(rendition);
    const uint32_t interpolation = interpolation_of(rendition);
    const bool faces = (visibility & VISIBLE_FACES) != 0;
    // Silhouettes are singled out only when no grid edge kind is visible, since the full grid
    // already contains every silhouette edge.
    const bool silhouettes_only = (visibility & VISIBLE_INTERIOR_SILHOUETTE_EDGES) && !(visibility & GRID_EDGE_KINDS);
    const bool edges = (visibility & (GRID_EDGE_KINDS | VISIBLE_INTERIOR_SILHOUETTE_EDGES)) != 0;
    // Leave before anything is allocated, so this return has nothing to free.
    if (!faces && !edges)
        return;

    // Points and normals.
    float *points = new_point_block(vertex_count);
    float *normals = pool_array<float>(3 * static_cast<size_t>(vertex_count));
    const float *table = cosine_table();
    for (int32_t r = 0; r < rows; ++r) {
        float s = 0.0f, k = 0.0f;
        latitude(r, bands, &s, &k);
        for (int32_t c = 0; c < around; ++c) {
            const int32_t b = c * longitude_step;
            // Row 0 has sine 0 and cosine 1, so all its columns fall on (0, 1, 0), the pole at the
            // positive end of the axis.
            const float local[3] = {s * table[b + 18], k, s * table[b]};
            float *p = points + 3 * static_cast<size_t>(r * around + c);
            float *normal = normals + 3 * static_cast<size_t>(r * around + c);
            if (sphere->basis)
                for (int i = 0; i < 3; ++i)
                    p[i] = sphere->centre[i] + local[0] * sphere->basis[i] + local[1] * sphere->basis[3 + i] +
                           local[2] * sphere->basis[6 + i];
            else
                for (int i = 0; i < 3; ++i)
                    p[i] = sphere->centre[i] + sphere->radius * local[i];
            oriented(sphere->basis, sphere->radius, local, normal);
        }
    }

    // Quad planes, at the middle of each quad.
    float *planes = nullptr;
    // The planes serve lit strips and the facing test of silhouettes; a plain grid of edges needs
    // none.
    if (faces || silhouettes_only) {
        planes = static_cast<float *>(new_aligned_block(static_cast<size_t>(quads), 4 * sizeof(float)));
        for (int32_t r = 0; r < bands; ++r) {
            float s = 0.0f, k = 0.0f;
            latitude_between(r, bands, &s, &k);
            for (int32_t c = 0; c < around; ++c) {
                const int32_t b = c * longitude_step + longitude_step / 2;
                float cosine = table[b + 18], sine = table[b];
                // An odd column width has its middle between two table entries, so the angle is
                // computed. With 24 columns (width 3), column 1 has its middle at 5 x (3 + 1.5) =
                // 22.5 degrees.
                if (longitude_step % 2 != 0)
                    sin_cos_degrees(5.0f * (static_cast<float>(c * longitude_step) + 0.5f * longitude_step), &sine,
                                    &cosine);
                const float local[3] = {s * cosine, k, s * sine};
                float *plane = planes + 4 * static_cast<size_t>(r * around + c);
                oriented(sphere->basis, sphere->radius, local, plane);
                const float *first = points + 3 * static_cast<size_t>(r * around + c);
                // Chosen so that the plane passes through the quad's first vertex, the one at row
                // r and column c.
                plane[3] = -(plane[0] * first[0] + plane[1] * first[1] + plane[2] * first[2]);
            }
        }
    }

    const bool lighting = (t->flags & TRANSFORM_SOFTWARE_LIGHTING) != 0;
    const bool turned = (t->heuristics & HEURISTIC_HANDEDNESS_LEFT) != 0;

    // Faces.
    if (faces) {
        // Unlit strips carry neither normals nor planes. Interpolated lighting takes normals, with
        // planes added only if the display asks for both; other face lighting takes planes alone.
        bool strip_normals = false, strip_planes = false;
        if (lighting && (visibility & VISIBLE_FACE_LIGHTS) && rendition->face && rendition->face->lights) {
            if (interpolation & FACE_LIGHTING_INTERPOLATION) {
                strip_normals = true;
                strip_planes = display->face_planes_with_normals != 0;
            } else {
                strip_planes = true;
            }
        }
        // One strip per band, with a pair of vertices per column and one more pair to close the
        // ring: 24 columns make 50 entries and 48 triangles.
        const int32_t length = 2 * around + 2;
        const int32_t total = bands * length;
        // The block is zeroed, so arrays not set below stay null; the test of face_numbers in the
        // loop depends on this.
        auto *s = static_cast<tt_tristrip *>(pool_alloc_zeroed(sizeof(tt_tristrip)));
        s->reference_count = 1;
        s->lengths_capacity = bands;
        s->indices_capacity = total;
        s->lengths = pool_array<int32_t>(static_cast<size_t>(bands));
        s->vertex_indices = pool_array<int32_t>(static_cast<size_t>(total));
        if (strip_planes) {
            s->face_numbers_capacity = total;
            s->face_numbers = pool_array<int32_t>(static_cast<size_t>(total));
        }
        int32_t at = 0;
        for (int32_t r = 0; r < bands; ++r) {
            for (int32_t c = 0; c <= around; ++c) {
                const int32_t column = c % around;
                const int32_t lower = r * around + column, upper = (r + 1) * around + column;
                // Swapping the two rows reverses the winding of every triangle in the strip, as a
                // left-handed transform needs.
                s->vertex_indices[at] = turned ? upper : lower;
                s->vertex_indices[at + 1] = turned ? lower : upper;
                if (s->face_numbers) {
                    // The pair that closes quad (r, c - 1) carries its face.
                    const int32_t face = r * around + (c + around - 1) % around;
                    // With 24 columns, pair 1 of row 0 carries face 0 and pair 24 carries face 23.
                    // Pair 0 also gets 23, but no triangle is complete at that point.
                    s->face_numbers[at] = s->face_numbers[at + 1] = face;
                }
                at += 2;
            }
            s->lengths[r] = length;
        }
        s->strip_count = bands;
        s->vertex_entry_count = at;
        s->points = points;
        s->vertex_count = vertex_count;
        // Numbered strips count one face per quad, matching the planes; without numbers each of a
        // quad's two triangles counts as a face.
        s->own_face_count = s->face_numbers ? quads : 2 * quads;
        s->normals = strip_normals ? normals : nullptr;
        s->face_planes = strip_planes ? planes : nullptr;
        s->interpolation_flags = interpolation & 0x8000400Cu;
        s->data_flags = SPHERE_DATA_FLAGS;
        s->strip_flags = static_cast<uint16_t>(s->strip_flags | STRIP_BORROWED_VERTEX_DATA);

        tt_net_rendition *r = rendition;
        tt_net_rendition *screen_door = nullptr;
        const tt_material_rendition *front = rendition->face ? rendition->face->front : nullptr;
        if (rendition->effects && rendition->effects->transparency_style == TRANSPARENCY_STYLE_SCREEN_DOOR && front &&
            front->material.opacity < 1.0f) {
            screen_door = sphere_screen_door_rendition(rendition);
            r = screen_door;
        }
        hand_on_polycylinder_strips(r, s);
        // These arrays belong to this function and the edges still need the points, so they are
        // detached before the strip record is released.
        s->points = nullptr;
        s->normals = nullptr;
        s->face_planes = nullptr;
        release_strips(s);
        if (screen_door)
            free_net_rendition(screen_door);
    }

    // Edges.
    if (edges) {
        const int32_t parallels = bands - 1;
        // Edge numbers are spaced as if every row, poles included, had its parallel, followed by
        // the meridians. With 24 columns and 12 bands that is 312 + 288 = 600.
        const int32_t edge_bound = around * rows + around * bands;
        tt_polyedge *e = nullptr;
        // Meridian numbers follow those of the parallels: with 24 columns and 13 rows, the edge
        // from row 2 to row 3 in column 5 is 312 + 48 + 5 = 365.
        auto meridian_edge = [&](int32_t r, int32_t c) { return around * rows + r * around + c; };
        if (!silhouettes_only) {
            e = new_polyedge_set(parallels + around, parallels * (around + 1) + around * rows);
            // Both counts double as write positions while the runs are filled in, so they have to
            // start at 0.
            e->run_count = e->point_count = 0;
            for (int32_t r = 1; r < bands; ++r) {
                e->lengths[e->run_count++] = around + 1;
                // Each parallel starts at the last column so that it closes on itself. An edge
                // number is stored with the edge's end point, so the first entry of a run is only
                // a 0 placeholder.
                e->vertex_indices[e->point_count] = r * around + around - 1;
                e->edge_indices[e->point_count++] = 0;
                for (int32_t c = 0; c < around; ++c) {
                    e->vertex_indices[e->point_count] = r * around + c;
                    e->edge_indices[e->point_count++] = r * around + c;
                }
            }
            for (int32_t c = 0; c < around; ++c) {
                e->lengths[e->run_count++] = rows;
                for (int32_t r = 0; r < rows; ++r) {
                    e->vertex_indices[e->point_count] = r * around + c;
                    e->edge_indices[e->point_count++] = r == 0 ? 0 : meridian_edge(r - 1, c);
                }
            }
        } else {
            // Every edge between two quads of different facing.
            int32_t *facing = pool_array<int32_t>(static_cast<size_t>(quads));
            const int32_t *sides = compute_face_side_values(quads, rendition, planes, true);
            // Without an answer every quad gets the same facing, so no pair differs and no
            // silhouette is drawn.
            if (sides)
                std::memcpy(facing, sides, sizeof(int32_t) * static_cast<size_t>(quads));
            else
                std::memset(facing, 0, sizeof(int32_t) * static_cast<size_t>(quads));
            // Each quad tests two of its edges, so there are at most two runs per quad, of two
            // points each.
            const int32_t most = 2 * quads;
            e = new_polyedge_set(most, 2 * most);
            e->run_count = e->point_count = 0;
            auto put = [&](int32_t a, int32_t b, int32_t edge) {
                e->lengths[e->run_count++] = 2;
                e->vertex_indices[e->point_count] = a;
                e->edge_indices[e->point_count++] = 0;
                e->vertex_indices[e->point_count] = b;
                e->edge_indices[e->point_count++] = edge;
            };
            // Looking only at the quad below and the next column tests each shared edge once. The
            // column wraps round, while the last band has no quad below it.
            for (int32_t r = 0; r < bands; ++r)
                for (int32_t c = 0; c < around; ++c) {
                    const int32_t quad = r * around + c;
                    const int32_t next_column = (c + 1) % around;
                    // The parallel shared with the quad below, on row r + 1.
                    if (r + 1 < bands && facing[quad] != facing[quad + around])
                        put((r + 1) * around + c, (r + 1) * around + next_column, (r + 1) * around + next_column);
                    // The meridian shared with the next column's quad.
                    if (facing[quad] != facing[r * around + next_column])
                        put(r * around + next_column, (r + 1) * around + next_column, meridian_edge(r, next_column));
                }
            pool_free(sizeof(int32_t) * static_cast<size_t>(quads), facing);
        }
        e->points = points;
        e->vertex_count = vertex_count;
        e->own_edge_count = edge_bound;
        e->data_flags = SPHERE_DATA_FLAGS;
        const bool edge_lit = lighting && (visibility & VISIBLE_EDGE_LIGHTS) && rendition->edge &&
                              rendition->edge->lights && (interpolation & EDGE_LIGHTING_INTERPOLATION);
        e->normals = edge_lit ? normals : nullptr;
        e->interpolation_flags = interpolation & 0x80002003u;
        // A silhouette search can find no edge at all; the empty record is then not handed on, but
        // still released below.
        if (e->run_count > 0)
            hand_on_polycylinder_edges(rendition, e);
        e->points = nullptr;
        e->normals = nullptr;
        release_edges(e);
    }

    // The shared arrays go last, once both records have been detached from them, and with the same
    // counts they were allocated with.
    free_point_block(points, vertex_count);
    pool_free(3 * static_cast<size_t>(vertex_count) * sizeof(float), normals);
    if (planes)
        free_aligned_block(planes, static_cast<size_t>(quads), 4 * sizeof(float));
}

namespace {

// Constructing the one instance during static initialisation puts default_draw_3d_sphere into the
// standard action table, so no explicit set-up call is needed.
struct sphere_drawing_registration {
    sphere_drawing_registration() { set_standard_action(&tt_driver_actions::draw_3d_sphere, &default_draw_3d_sphere); }
} const sphere_drawing_registration_instance;

} // namespace
