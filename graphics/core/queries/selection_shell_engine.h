/*
 * selection_shell_engine.h - the working record of the shell test and the
 * face, edge and vertex measurements the shell, mesh and solid tests
 * share (queries/selection_shells.cpp, queries/selection_solids.cpp).
 *
 * Device points keep their w: under a perspective view a point at or
 * behind the near plane (w <= near value) stays undivided, and a segment
 * reaching it is cut at the near plane before it is measured. Out-codes
 * are worked out when a point is used, from the search box of the pick
 * (see shell_probe::code), so that a structure of device points kept
 * across picks serves every pick without a pass over all its points.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "update/cutting_planes.h"
#include "geometry/shell.h"
#include "queries/selection_point_lists.h"

struct tt_net_rendition;
struct tt_object_header;
struct tt_selection_context;
struct tt_selection_candidate;
struct tt_shell;
struct tt_tristrip;
struct tt_polyedge;

/* Out-code bits of a device point against the search box. */
constexpr uint8_t SHELL_CODE_LEFT = 0x1;
constexpr uint8_t SHELL_CODE_RIGHT = 0x2;
constexpr uint8_t SHELL_CODE_BELOW = 0x4;
constexpr uint8_t SHELL_CODE_ABOVE = 0x8;
constexpr uint8_t SHELL_CODE_BEHIND = 0x10;   // at or behind the near plane
constexpr uint8_t SHELL_CODE_CUT = 0x20;      // cut away by the cutting planes

/* A device point: x, y in pixels, z in device depth units, and w (1
 * under an affine view). Behind the near plane x, y, z are undivided. */
struct alignas(16) shell_device_point {
    float x, y, z, w;
};

/* What the picks of one selection are measured against. */
struct shell_probe {
    tt_proximity_frame frame;      // radius, box, depth range, point, scales, cutting planes
    tt_plane_set_arrays planes;
    bool perspective = false;
    float near_value = 0.0f;
    bool volume = false;           // world coordinates, 3D nearest points
    bool point_selection = true;
    bool unbounded = false;        // area with unbounded depth: faces ranked by depth
    bool visual = false;
    float middle_depth = 0.0f;

    bool behind(const shell_device_point &p) const { return perspective && p.w <= near_value; }
    uint8_t code(const shell_device_point &p) const;
};

/* Fills the probe from the selection context and the transform part;
 * `widen` pixels are added to the search box (the vertex radius). */
void fill_shell_probe(const tt_net_rendition *rendition, const tt_selection_context *context, float widen,
                      shell_probe *probe);

/* The device point of an object-space point under the rendition's
 * complete matrix (the identity transform leaves it unchanged). */
void shell_to_device(const tt_net_rendition *rendition, const float *point, shell_device_point *out);

/* Which loops of a shell's face list belong to each face, found on the
 * first question (one pass over the list; nothing is kept for a list of
 * triangles alone, where face f starts at 4 f). The face test asks it
 * whether an edge of a face's triangle is an edge of that face before it
 * asks the shell's edge table: the edges of a face are edges of the
 * shell, so only an edge that is none of its own face's (a diagonal its
 * triangulation added) needs the table, which is then built. Answers
 * nothing once the shell's face list is not the one it was made from. */
class shell_face_loops {
public:
    /* Whether a and b (a != b) follow each other in a loop of face
     * `face` of the shell's face list; false when the shell has no face
     * list or no such face. A shell without a face list whose strips
     * carry no face numbers has a face per triangle: a and b, taken from
     * the face's triangle, follow each other without a list being made. */
    bool joined(const tt_shell *shell, int32_t face, int32_t a, int32_t b);

private:
    const int32_t *list_ = nullptr;
    int32_t length_ = -1;
    bool triangles_ = false;       // every face one loop of three points
    std::vector<int32_t> starts_;  // otherwise the first loop of each face

    void find_loops(const tt_shell *shell);
};

/* The best of one kind found so far. */
struct shell_edge_best {
    float proximity;
    int32_t vertex1, vertex2;      // point indices, -1 for none
    int32_t face;                  // -1 when the edge did not come from a face
    float depth;
};

/* The working record of one shell, mesh or solid test. */
struct shell_test {
    tt_net_rendition *rendition = nullptr;
    tt_selection_context *context = nullptr;
    const shell_probe *probe = nullptr;
    tt_shell *shell = nullptr;         // null for the solids
    bool mesh = false;
    bool check_edges = false;          // face edges must be real edges of the shell
    shell_face_loops *face_loops = nullptr;  // asked before the edge table, when given
    const shell_device_point *points = nullptr;
    int32_t point_count = 0;

    shell_edge_best edge{};
    shell_edge_best face{};            // vertex pair, face number, proximity, depth
    float vertex_proximity = 0.0f;
    int32_t vertex = -1;
    float vertex_depth = 0.0f;
    bool face_hit = false, edge_hit = false, vertex_hit = false;

    // Related-hit candidates.
    tt_selection_candidate *head = nullptr, *tail = nullptr;
    int32_t candidate_count = 0;
    int32_t limit = 0;
    bool collect = false;              // the internal limit is positive
    bool first_hit = false;            // the internal limit is negative
    bool sorting = true;
    bool stop = false;                 // first-hit mode found its hit

    // Per-face arrays while collecting (indexed by face number).
    std::vector<int32_t> *face_vertex1 = nullptr, *face_vertex2 = nullptr;
    std::vector<float> *face_proximity = nullptr, *face_depth = nullptr;

    void start(tt_net_rendition *r, tt_selection_context *c, const shell_probe *p);
    void add_candidate(int32_t o1, int32_t o2, int32_t o3, float proximity, float depth, bool counted);
    void free_candidates();
};

/* Triangles select_triangle took up on this thread. */
extern thread_local int64_t shell_triangles_measured;

/* One triangle of the face test: point indices (already mapped to
 * points) and the face number it belongs to. */
void select_triangle(shell_test *test, int32_t a, int32_t b, int32_t c, int32_t face);

/* A lower bound of the proximity at which select_triangle could hit the
 * triangle a, b, c, found from its device points alone (no edge table,
 * no clipping): 1e30 when its out-codes reject it, 0 when none is
 * given (the selection point inside it, a point behind the near plane,
 * volume or visual tests, unequal pixel scales). `certain` is set when
 * select_triangle is sure to hit it at proximity 0, at the `depth` given
 * (its plane's depth at the selection point, as select_triangle finds
 * it). The bound may exceed the proximity measured by rounding: compare
 * it with a margin (proximity_floor_exceeds). */
float triangle_proximity_floor(const shell_test *test, int32_t a, int32_t b, int32_t c, bool *certain, float *depth);

/* Whether the probe allows floors at all (2D measurements with equal
 * pixel scales, no visibility check). */
bool probe_allows_floors(const shell_probe &p);

/* The floor of a triangle from the device x, y of its points, none of
 * them behind the near plane, for a probe that allows floors: as
 * triangle_proximity_floor. `inside` is set, with a floor of 0, when the
 * selection point lies inside it by the crossings select_triangle counts
 * (only then may triangle_proximity_floor find it certain). */
float flat_triangle_floor(const shell_probe &p, const float x[3], const float y[3], bool *inside);

/* Margins of the comparison: relative, and absolute in square
 * centimetres. */
constexpr float PROXIMITY_FLOOR_SHARE = 1.001f;
constexpr float PROXIMITY_FLOOR_MARGIN = 1e-5f;

/* Whether a triangle of floor `floor` surely cannot be hit at a
 * proximity of `bound` or less. */
inline bool proximity_floor_exceeds(float floor, float bound)
{
    return floor > bound * PROXIMITY_FLOOR_SHARE + PROXIMITY_FLOOR_MARGIN;
}

/* The triangles of a strip record in the order the face test takes them:
 * calls fn(a, b, c, face) for each until it answers false; vertex indices
 * go through `map` (the shell's extra-vertex map, or the identity for the
 * solids). A negative length is a fan around its first vertex. Faces come
 * from the record's face numbers (the first two entries of each strip
 * skipped) or from a counter over the whole record from 0. */
template <typename Map, typename Fn>
void for_each_strip_triangle(const tt_tristrip *record, Map map, Fn fn)
{
    int32_t at = 0, counter = 0;
    for (int32_t s = 0; s < record->strip_count; ++s) {
        const int32_t length = record->lengths[s];
        const int32_t n = length < 0 ? -length : length;
        const int32_t *v = record->vertex_indices + at;
        const int32_t *f = record->face_numbers ? record->face_numbers + at : nullptr;
        if (n >= 3) {
            int32_t first = map(v[0]), previous = map(v[1]);
            int32_t before = first;
            for (int32_t j = 2; j < n; ++j) {
                const int32_t current = map(v[j]);
                const int32_t face = f ? f[j] : counter;
                ++counter;
                bool go;
                if (length < 0)
                    go = fn(first, previous, current, face);
                else
                    go = fn(before, previous, current, face);
                if (!go)
                    return;
                before = previous;
                previous = current;
            }
        }
        at += n;
    }
}

/* The edge test over the polyline runs of a polyedge record. */
void select_edge_runs(shell_test *test, const tt_polyedge *edges);

/* The vertex test over every point (marker radius in pixels). */
void select_vertices(shell_test *test, float radius, bool scale_by_w);

/* Whether the edge a-b is missing from a shell's edge table (built on
 * first need). */
bool shell_edge_missing(tt_shell *shell, int32_t a, int32_t b);
