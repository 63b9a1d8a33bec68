/*
 * selection_shells.cpp - the hit test of shells and meshes, and the pick
 * structures large shells keep across picks (see selection_shells.h).
 *
 * Workload: a shell is picked far more often than it changes, and a large
 * one (hundreds of thousands of triangles) under one view is picked again
 * and again. Such a shell keeps its device points and a grid of its
 * triangles' device boxes: a pick then measures only the triangles whose
 * boxes reach the search box, in the order the strips give them, which
 * holds every triangle the plain test does not reject by out-codes, in
 * its order. The picks build the structure a slice at a time (or a
 * preparation builds it before them), and only what a pick reads: no list of the triangles (a triangle's points are read from its
 * strip record when a pick meets it), one grid entry per triangle (its
 * box in 16-bit steps, on the level of a hierarchy of grids whose cells
 * are as large as the box), and no edge table (see shell_face_loops).
 * For a point pick whose faces are ranked by proximity, the triangles
 * whose boxes hold the selection point are measured first: a face found
 * there at proximity 0 can be beaten only by another face at proximity
 * 0, and every such face covers the selection point. Where the point lies
 * off the shell, squares around it, doubling, find a face whose
 * proximity bounds the best one before the strip-order pass over the
 * triangles within that bound.
 *
 * Where faces are ranked by proximity, a triangle is first given a floor
 * from its device x, y alone (triangle_proximity_floor): most triangles
 * near the point cannot beat the best face found so far, or one known to
 * be hit (a triangle the point lies well inside), and are left out
 * without their edges being clipped or looked up in the edge table.
 */
#include "queries/selection_shells.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "attributes/cameras.h"
#include "attributes/glyph_definitions.h"
#include "attributes/size_units.h"
#include "database/geometry_insert.h"
#include "database/geometry_records.h"
#include "draw/bounding_culling.h"
#include "update/device_units.h"
#include "draw/polyhedron_edges.h"
#include "geometry/draw_sets.h"
#include "geometry/edge_flags.h"
#include "database/geometry_words.h"
#include "geometry/polyhedron_cache.h"
#include "geometry/shell.h"
#include "geometry/shell_attributes.h"
#include "geometry/shell_prepare.h"
#include "geometry/strip_regroup.h"
#include "math/matrix_records.h"
#include "platform/base/fresh_memory.h"
#include "queries/selection_context.h"
#include "queries/selection_hits.h"
#include "queries/selection_shell_engine.h"
#include "queries/selection_tests.h"
#include "runtime/world.h"
#include "tolvar_pick_preparation.h"
#include "update/display.h"
#include "update/display_lists.h"
#include "update/driver_actions.h"
#include "update/net_rendition.h"

namespace {

/* Visibility and selectability kinds the shell test reads. */
constexpr uint32_t KIND_EDGE_VISIBLE = 0x370002;      // generic edges and the edge kinds drawn
constexpr uint32_t KIND_EDGE_SELECTABLE = SELECTION_HIT_EDGES;
constexpr uint32_t KIND_MESH_QUADS = VISIBLE_MESH_QUAD_EDGES;

/* Polyedge kind bits a record is tested for directly: individually shown
 * edges and the edge kinds of the edge flags. */
constexpr uint32_t RECORD_WANTED_KINDS = EDGE_VISIBLE | EDGE_PERIMETER | EDGE_MESH_QUAD | EDGE_HARD | EDGE_ADJACENT;
static_assert(RECORD_WANTED_KINDS == 0x3601, "the wanted kinds of a polyedge record");

/* Options part word of the internal selection limit of shells. */
constexpr int SHELL_LIMIT_WORD = 1;

/* Symbol byte of markers that shrink with distance in perspective. */
constexpr uint8_t SYMBOL_DISTANCE_SCALED = 8;

/* Shells below this many triangles are measured plainly: a structure
 * costs more than it saves. */
constexpr int64_t PICK_STRUCTURE_TRIANGLES = 4096;
/* Structures kept at once (the least recently used goes first). */
constexpr size_t PICK_STRUCTURES_KEPT = 4;
/* Points sampled to tell a structure's points from edited ones. */
constexpr int32_t PICK_SAMPLES = 61;

/* Makes `array` empty with room for `count` elements, its fresh pages
 * advised to come as large pages before anything touches them: a
 * structure of a million triangles fills tens of megabytes, and a fault
 * per small page would cost more than the fill. Nothing is touched here:
 * the elements come by grow_fresh, a part at a time, so that no slice of
 * a build pays for the fault and fill of a whole block. */
template <typename T>
void begin_fresh(std::vector<T> *array, size_t count)
{
    array->clear();
    array->reserve(count);
    platform::advise_large_pages(array->data(), count * sizeof(T));
}

/* Grows `array` (begun by begin_fresh for at least `count`) toward `count`
 * zeroed elements, for as much as the work left allows, and takes what
 * it did off *work; answers whether all `count` are there. */
template <typename T>
bool grow_fresh(std::vector<T> *array, size_t count, int64_t *work)
{
    if (array->size() >= count)
        return true;
    const size_t step = std::min(count - array->size(),
                                 static_cast<size_t>(std::max<int64_t>(*work, 1) * SHELL_PICK_FILL_PER_WORK));
    array->resize(array->size() + step);
    *work -= (static_cast<int64_t>(step) + SHELL_PICK_FILL_PER_WORK - 1) / SHELL_PICK_FILL_PER_WORK;
    return array->size() >= count;
}

int32_t map_vertex(const tt_shell *shell, int32_t index)
{
    return index >= shell->point_count ? shell_map_vertex_index(index, shell) : index;
}

/* ---- pick structures ---- */

/* A triangle as the face test takes it: point indices, face number and
 * the number of its strip record. */
struct pick_triangle {
    int32_t a, b, c, face, record;
};

/* A strip of the records that holds triangles: the number of its first
 * triangle (triangles are numbered in the order the face test takes
 * them, record after record), where its entries start in its record, its
 * length (negative for a fan) and its record. */
struct pick_strip {
    int32_t first_triangle;
    int32_t entry;
    int32_t length;
    int32_t record;
};

/* An entry of the grid: a triangle, its point indices (mapped to
 * points), face number and the device x, y of its points. The triangle
 * is kept here whole so that a pick reads the triangles it meets without
 * going through their strips, and measures their boxes and floors without
 * reading their points: the entries of a cell lie together, the points of
 * its triangles all over the point array. */
struct pick_entry {
    int32_t triangle;
    int32_t a, b, c, face;
    float x[3], y[3];
};

/* The device box of a grid entry in quanta from the grid's origin,
 * rounded outwards (x0, x1, y0, y1). The boxes lie apart from the
 * entries, so that the scan of a cell reads 8 bytes a triangle. */
struct pick_box {
    uint16_t box[4];
};

/* A level of the grid: square cells of `size` quanta, nx by ny, the
 * first numbered `first_cell`; `count` triangles live on it. */
struct pick_level {
    int32_t size = 1;
    int32_t nx = 1, ny = 1;
    int32_t first_cell = 0;
    int32_t count = 0;
};

/* A triangle gathered for a pick (its point indices, face number and
 * record), with its floor, and whether it is sure to be hit at
 * proximity 0 and at what depth. */
struct pick_item {
    int32_t triangle = 0;
    int32_t a = 0, b = 0, c = 0, face = 0;
    int32_t record = 0;
    float floor = 0.0f;
    float depth = 0.0f;
    bool certain = false;
};

/* What the best face of a pass is known to reach: a proximity some item
 * is sure to be hit at, and for proximity 0 the least depth of the items
 * sure to be hit there. */
struct pick_hint {
    float proximity = 1e30f;
    float depth = 1e30f;

    void take(const pick_item &item)
    {
        if (item.certain) {
            proximity = 0.0f;
            depth = std::min(depth, item.depth);
        }
    }
};

/* Quantum steps of a grid coordinate: its boxes fit 16 bits. */
constexpr float PICK_QUANTA = 65000.0f;
constexpr int32_t PICK_QUANTUM_LAST = 65535;
/* Triangles per entry of the table that finds a triangle's strip. */
constexpr int32_t PICK_BLOCK = 32;
/* Levels of the grid at most (cells of 2^21 times the smallest). */
constexpr int32_t PICK_LEVELS = 22;

/* The stages of a structure's build, in order: the device points (and
 * the extent of those in front), the strips by first triangle, the
 * triangles' boxes, their count per cell, the cells' starts, the entries
 * placed; then it is whole. */
enum class build_stage : uint8_t { points, strips, boxes, count, cells, place, whole };

struct pick_structure {
    // What it was built for.
    tt_shell *shell = nullptr;
    TC_Key key = 0;
    int32_t serial = 0;
    const float *source_points = nullptr;
    int32_t point_count = 0, face_count = 0;
    std::vector<const tt_tristrip *> records;
    std::vector<int32_t> record_sizes;
    float matrix[16] = {};
    int32_t projection_mode = 0;
    float near_value = 0.0f;
    int32_t pixel_rectangle[4] = {};
    tt_bounding bounding{};
    float samples[3 * PICK_SAMPLES] = {};
    int32_t sample_count = 0;
    uint64_t world_serial = 0;
    // A driverless cache entry hung on the first strip set: the edits of
    // the shell's points mark it stale (validity -1) as they mark the
    // drivers' compiled forms of the shell, and deleting the shell
    // releases it. One reference is the structure's own.
    tt_display_list *watch = nullptr;

    // What it holds: the device points, the strips by first triangle
    // and the grid of the triangles in front with their point indices,
    // face numbers and device x, y (44 bytes a triangle, and 8 of its
    // box), each on one level in the cell of its box's lower corner, the
    // lowest level whose cells are as large as its box: a box that meets
    // a region then has its corner at most one cell below the region's
    // cells on its level.
    std::vector<shell_device_point> points;
    std::vector<int32_t> record_first;       // first triangle of each record, then the count
    std::vector<pick_strip> strips;
    std::vector<int32_t> strip_of_block;     // the strip of each PICK_BLOCK-th triangle
    float x0 = 0, y0 = 0, quantum = 1;       // the grid's origin and its quantum in pixels
    std::vector<pick_level> levels;
    std::vector<int32_t> cell_start;         // per cell of every level, and the end
    std::vector<pick_entry> entries;         // by cell, ascending triangles in each
    std::vector<pick_box> entry_boxes;       // the box of each entry
    std::vector<int32_t> always;             // triangles with a point behind the near plane
    std::vector<pick_item> items;            // the triangles of one step of a pick
    std::vector<uint64_t> listed;            // the triangles met while gathering: the triangle in the
                                             // high half, its entry in the low half
    std::vector<std::pair<size_t, size_t>> rows;  // the cell rows of a gather, then their entries
    std::vector<uint32_t> candidates;        // the entries of a gather whose boxes meet its region
    shell_face_loops face_loops;             // made on the first real-edge question
    uint64_t last_use = 0;

    // The build, a slice at a time (advance_structure): the stage it is
    // in, where it stands there (the next point, strip record, triangle
    // or cell), and what a later stage takes from an earlier one. The
    // structure answers picks once it is whole.
    build_stage stage = build_stage::points;
    int64_t cursor = 0;
    int32_t cursor_strip = 0, cursor_entry = 0;  // the strip and entry of record `cursor`
    int32_t triangle_count = 0;
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};  // the device extent of the points in front
    double sides = 0.0;                      // the sum of the front triangles' larger box sides
    int32_t front = 0;                       // the triangles in front
    int32_t cell_count = 0;
    std::vector<std::array<uint16_t, 4>> boxes;  // each triangle's box in quanta, while building
    double build_seconds = 0.0;

    bool whole() const { return stage == build_stage::whole; }
    int64_t largest_fill = 0;  // the most elements of its blocks a slice added
    // The elements of its blocks so far.
    size_t block_elements() const
    {
        return points.size() + strip_of_block.size() + boxes.size() + cell_start.size() + entries.size() +
               entry_boxes.size();
    }

    /* The grid cell of a box in quanta: its level and the cell's number. */
    std::pair<size_t, int32_t> cell_of(const std::array<uint16_t, 4> &box) const
    {
        const int32_t side = std::max(box[1] - box[0], box[3] - box[2]);
        size_t l = 0;
        while (l + 1 < levels.size() && side > levels[l].size)
            ++l;
        const pick_level &level = levels[l];
        return {l, level.first_cell + (box[2] / level.size) * level.nx + box[0] / level.size};
    }

    ~pick_structure()
    {
        const tt_world *world = _TOLVAR;
        if (!watch || !world || world->serial != world_serial)
            return;  // the system it was made in is gone, and its entry with it
        // The chain holding the entry frees it with its own reference.
        release_reference(&watch->head.header);
    }

    /* Triangle `t` as the face test takes it. */
    pick_triangle triangle(int32_t t) const
    {
        size_t k = static_cast<size_t>(strip_of_block[static_cast<size_t>(t / PICK_BLOCK)]);
        while (k + 1 < strips.size() && strips[k + 1].first_triangle <= t)
            ++k;
        const pick_strip &strip = strips[k];
        const tt_tristrip *set = records[static_cast<size_t>(strip.record)];
        const int32_t j = t - strip.first_triangle;
        const int32_t *v = set->vertex_indices + strip.entry;
        pick_triangle tri;
        tri.a = map_vertex(shell, strip.length < 0 ? v[0] : v[j]);
        tri.b = map_vertex(shell, v[j + 1]);
        tri.c = map_vertex(shell, v[j + 2]);
        tri.face = set->face_numbers ? set->face_numbers[strip.entry + j + 2]
                                     : t - record_first[static_cast<size_t>(strip.record)];
        tri.record = strip.record;
        return tri;
    }

    /* The record holding triangle `t` (records without triangles share
     * their first triangle with the next: the last of them is taken). */
    int32_t record_of(int32_t t) const
    {
        if (records.size() == 1)
            return 0;
        const auto after = std::upper_bound(record_first.begin(), record_first.end() - 1, t);
        return static_cast<int32_t>(after - record_first.begin()) - 1;
    }

    /* Calls fn(t, a, b, c, face) for each triangle t of [from, to) in
     * order, with its point indices mapped to points (as triangle(t)
     * answers). */
    template <typename Fn>
    void for_each_triangle_in(int32_t from, int32_t to, Fn fn) const
    {
        if (from >= to)
            return;
        size_t k = static_cast<size_t>(strip_of_block[static_cast<size_t>(from / PICK_BLOCK)]);
        while (k + 1 < strips.size() && strips[k + 1].first_triangle <= from)
            ++k;
        for (int32_t t = from; t < to; ++k) {
            const pick_strip &strip = strips[k];
            const tt_tristrip *set = records[static_cast<size_t>(strip.record)];
            const int32_t *v = set->vertex_indices + strip.entry;
            const int32_t *faces = set->face_numbers ? set->face_numbers + strip.entry : nullptr;
            const int32_t counted = strip.first_triangle - record_first[static_cast<size_t>(strip.record)];
            const int32_t n = strip.length < 0 ? -strip.length : strip.length;
            const int32_t end = std::min(to, strip.first_triangle + n - 2);
            for (int32_t j = t - strip.first_triangle; t < end; ++t, ++j)
                fn(t, map_vertex(shell, strip.length < 0 ? v[0] : v[j]), map_vertex(shell, v[j + 1]),
                   map_vertex(shell, v[j + 2]), faces ? faces[j + 2] : counted + j);
        }
    }
};

struct pick_store {
    std::mutex lock;
    bool enabled = true;
    std::vector<std::unique_ptr<pick_structure>> kept;
    uint64_t clock = 0;
    tt_shell_pick_statistics statistics{};
};

/* Made once and never destroyed: structures left at exit hold pool
 * records that outlive nothing. */
pick_store &store()
{
    static pick_store *s = new pick_store;
    return *s;
}

/* The points sampled to tell a structure's points from edited ones:
 * answers how many floats went to `out` (3 * PICK_SAMPLES at most). */
int32_t sample_points(const tt_shell *shell, float *out)
{
    if (shell->point_count <= 0 || !shell->points)
        return 0;
    for (int32_t i = 0; i < PICK_SAMPLES; ++i) {
        const int64_t at = static_cast<int64_t>(i) * (shell->point_count - 1) / (PICK_SAMPLES - 1);
        std::memcpy(out + 3 * i, shell->points + 3 * at, 3 * sizeof(float));
    }
    return 3 * PICK_SAMPLES;
}

/* Whether a kept structure still stands for the shell under this view. */
bool structure_matches(const pick_structure &s, const tt_shell *shell, const tt_net_rendition *r)
{
    const tt_transform_rendition *t = r->transform;
    const tt_world *world = _TOLVAR;
    if (!world || world->serial != s.world_serial || !s.watch || (s.watch->head.header.flags & OBJECT_DELETED) ||
        s.watch->head.validity == -1)
        return false;
    if (s.shell != shell || s.key != shell->geometry.header.internal_key ||
        s.serial != shell->geometry.creation_serial || s.source_points != shell->points ||
        s.point_count != shell->point_count || s.face_count != shell->face_count ||
        s.projection_mode != t->projection_mode ||
        s.near_value != t->near_limit || std::memcmp(s.pixel_rectangle, t->pixel_rectangle, sizeof s.pixel_rectangle) ||
        std::memcmp(&s.bounding, &shell->bounding, sizeof s.bounding))
        return false;
    if (!t->complete || std::memcmp(s.matrix, t->complete->elements, sizeof s.matrix))
        return false;
    size_t i = 0;
    for (const tt_tristrip *set = shell->strip_chain; set; set = set->next, ++i)
        if (i >= s.records.size() || s.records[i] != set || s.record_sizes[i] != set->vertex_entry_count)
            return false;
    if (i != s.records.size())
        return false;
    float now[3 * PICK_SAMPLES];
    const int32_t count = sample_points(shell, now);
    return count == s.sample_count && std::memcmp(now, s.samples, sizeof(float) * static_cast<size_t>(count)) == 0;
}

/* Whether `entry` is linked in the cache chain of the shell's first strip
 * set. */
bool watching(const tt_shell *shell, const tt_display_list *entry)
{
    if (!entry || !shell->strip_chain || (entry->head.header.flags & OBJECT_DELETED))
        return false;
    for (const tt_object_header *o = shell->strip_chain->display_lists; o; o = o->next)
        if (o == &entry->head.header)
            return true;
    return false;
}

/* A structure for the shell under this view, not built yet: what it is
 * built for, its watching entry (`reuse`, with one reference for the
 * structure, is a watching entry of an earlier structure of the shell,
 * still linked in the chain, or null) and its strip records. */
std::unique_ptr<pick_structure> start_structure(tt_shell *shell, const tt_net_rendition *r, tt_display_list *reuse)
{
    auto s = std::make_unique<pick_structure>();
    const tt_transform_rendition *t = r->transform;
    s->shell = shell;
    s->key = shell->geometry.header.internal_key;
    s->serial = shell->geometry.creation_serial;
    s->source_points = shell->points;
    s->point_count = shell->point_count;
    s->face_count = shell->face_count;
    std::memcpy(s->matrix, t->complete->elements, sizeof s->matrix);
    s->projection_mode = t->projection_mode;
    s->near_value = t->near_limit;
    std::memcpy(s->pixel_rectangle, t->pixel_rectangle, sizeof s->pixel_rectangle);
    std::memcpy(&s->bounding, &shell->bounding, sizeof s->bounding);
    s->sample_count = sample_points(shell, s->samples);
    s->world_serial = _TOLVAR ? _TOLVAR->serial : 0;
    if (reuse) {
        s->watch = reuse;
        reuse->head.validity = 0;
    } else if (shell->strip_chain && r->display && r->display->driver) {
        s->watch = new_display_list(r->display->driver, nullptr, sizeof(tt_display_list),
                                    &shell->strip_chain->display_lists);
        if (s->watch) {
            s->watch->driver_key = 0;  // no driver's: never replayed, never handed to a driver
            s->watch->flags |= DISPLAY_LIST_NO_REPLAY;
            add_reference(&s->watch->head.header);
        }
    }
    // The records are what a structure is checked against between the
    // slices of its build as well as after.
    for (const tt_tristrip *set = shell->strip_chain; set; set = set->next) {
        s->records.push_back(set);
        s->record_sizes.push_back(set->vertex_entry_count);
    }
    begin_fresh(&s->points, static_cast<size_t>(shell->point_count));
    return s;
}

/* Builds on the structure s of `shell` (checked to stand for it under
 * this view) for up to *work elements (points, strips, triangles or
 * cells, each one unit), taking what it did off *work; answers whether it
 * is whole. The work of each stage is the one-pass build's, in the same
 * order, so the whole structure is the same however it was sliced. */
bool advance_structure(pick_structure *s, tt_shell *shell, const tt_net_rendition *r, int64_t *work)
{
    if (s->whole())
        return true;
    const auto started = std::chrono::steady_clock::now();
    const size_t filled = s->block_elements();
    const tt_transform_rendition *t = r->transform;
    const bool perspective = t->projection_mode >= PROJECTION_MODE_PERSPECTIVE_DEPTH;
    auto behind = [&](int32_t i) { return perspective && s->points[i].w <= t->near_limit; };
    float scale = 1.0f / s->quantum;
    auto quantize = [&](float v, float origin, bool up) {
        const float q = (v - origin) * scale;
        const float rounded = up ? std::ceil(q) : std::floor(q);
        return static_cast<uint16_t>(std::clamp(rounded, 0.0f, static_cast<float>(PICK_QUANTUM_LAST)));
    };
    // The end of this slice in a stage that runs from `cursor` to `last`.
    auto slice_end = [&](int64_t last) { return static_cast<int32_t>(std::min(last, s->cursor + *work)); };
    while (*work > 0 && !s->whole()) {
        switch (s->stage) {
        case build_stage::points: {
            // The device points, and the grid's extent: the points in front.
            const int32_t end = slice_end(shell->point_count);
            s->points.resize(static_cast<size_t>(end));
            for (int32_t i = static_cast<int32_t>(s->cursor); i < end; ++i) {
                shell_to_device(r, shell->points + 3 * static_cast<size_t>(i), &s->points[i]);
                if (!behind(i)) {
                    s->lo[0] = std::min(s->lo[0], s->points[i].x), s->hi[0] = std::max(s->hi[0], s->points[i].x);
                    s->lo[1] = std::min(s->lo[1], s->points[i].y), s->hi[1] = std::max(s->hi[1], s->points[i].y);
                }
            }
            *work -= end - s->cursor;
            s->cursor = end;
            if (s->cursor == shell->point_count) {
                s->stage = build_stage::strips;
                s->cursor = 0;
            }
            break;
        }
        case build_stage::strips: {
            // The strips by first triangle, in the order the face test
            // takes their triangles (for_each_strip_triangle).
            while (*work > 0 && s->cursor < static_cast<int64_t>(s->records.size())) {
                const tt_tristrip *set = s->records[static_cast<size_t>(s->cursor)];
                if (s->record_first.size() == static_cast<size_t>(s->cursor))
                    s->record_first.push_back(s->triangle_count);
                for (; s->cursor_strip < set->strip_count && *work > 0; ++s->cursor_strip, --*work) {
                    const int32_t length = set->lengths[s->cursor_strip];
                    const int32_t n = length < 0 ? -length : length;
                    if (n >= 3) {
                        s->strips.push_back({s->triangle_count, s->cursor_entry, length, static_cast<int32_t>(s->cursor)});
                        s->triangle_count += n - 2;
                    }
                    s->cursor_entry += n;
                }
                if (s->cursor_strip >= set->strip_count) {
                    ++s->cursor;
                    s->cursor_strip = 0;
                    s->cursor_entry = 0;
                }
            }
            if (s->cursor < static_cast<int64_t>(s->records.size()))
                break;
            const int32_t count = s->triangle_count;
            s->record_first.push_back(count);
            begin_fresh(&s->strip_of_block, static_cast<size_t>(count / PICK_BLOCK) + 1);
            s->strip_of_block.resize(static_cast<size_t>(count / PICK_BLOCK) + 1);
            for (size_t k = 0, strip = 0; k < s->strip_of_block.size(); ++k) {
                const int32_t first = static_cast<int32_t>(k) * PICK_BLOCK;
                while (strip + 1 < s->strips.size() && s->strips[strip + 1].first_triangle <= first)
                    ++strip;
                s->strip_of_block[k] = static_cast<int32_t>(strip);
            }
            *work -= static_cast<int64_t>(s->strip_of_block.size());
            s->x0 = s->lo[0];
            s->y0 = s->lo[1];
            s->quantum = std::max(std::max(s->hi[0] - s->lo[0], s->hi[1] - s->lo[1]) / PICK_QUANTA, 1e-6f);
            begin_fresh(&s->boxes, static_cast<size_t>(count));
            scale = 1.0f / s->quantum;
            s->stage = build_stage::boxes;
            s->cursor = 0;
            break;
        }
        case build_stage::boxes: {
            // Each triangle's box in quanta, and the sum of their larger
            // sides: the cells of the lowest level are their mean.
            const int32_t end = slice_end(s->triangle_count);
            s->boxes.resize(static_cast<size_t>(end));
            s->for_each_triangle_in(static_cast<int32_t>(s->cursor), end,
                                    [&](int32_t tri, int32_t ia, int32_t ib, int32_t ic, int32_t) {
                std::array<uint16_t, 4> &box = s->boxes[static_cast<size_t>(tri)];
                if (behind(ia) || behind(ib) || behind(ic)) {
                    s->always.push_back(tri);
                    box = {1, 0, 1, 0};  // empty: on no level
                    return;
                }
                const shell_device_point &a = s->points[ia], &b = s->points[ib], &c = s->points[ic];
                box = {quantize(std::min({a.x, b.x, c.x}), s->x0, false),
                       quantize(std::max({a.x, b.x, c.x}), s->x0, true),
                       quantize(std::min({a.y, b.y, c.y}), s->y0, false),
                       quantize(std::max({a.y, b.y, c.y}), s->y0, true)};
                s->sides += std::max(box[1] - box[0], box[3] - box[2]);
                ++s->front;
            });
            *work -= end - s->cursor;
            s->cursor = end;
            if (s->cursor < s->triangle_count)
                break;
            // The levels: cells of the mean side (at least so large that
            // the lowest level has no more cells than triangles), doubling
            // until one cell holds the whole extent.
            const int32_t last_x = quantize(s->hi[0], s->x0, true), last_y = quantize(s->hi[1], s->y0, true);
            const double fewest = (static_cast<double>(last_x) + 1.0) * (last_y + 1.0) / std::max(s->front, 1);
            const int32_t smallest = static_cast<int32_t>(std::clamp(
                std::max(s->front > 0 ? s->sides / s->front : 1.0, std::ceil(std::sqrt(fewest))), 1.0, 65536.0));
            int32_t cells = 0;
            for (int32_t l = 0; l < PICK_LEVELS; ++l) {
                pick_level level;
                level.size = smallest << l;
                level.nx = last_x / level.size + 1;
                level.ny = last_y / level.size + 1;
                level.first_cell = cells;
                cells += level.nx * level.ny;
                s->levels.push_back(level);
                if (level.nx == 1 && level.ny == 1)
                    break;
            }
            s->cell_count = cells;
            begin_fresh(&s->cell_start, static_cast<size_t>(cells) + 1);
            s->stage = build_stage::count;
            s->cursor = 0;
            break;
        }
        case build_stage::count: {
            // Counted, then placed: each cell's triangles come in
            // ascending order. A triangle may fall in any cell: the cells
            // are all there before the first is counted.
            if (!grow_fresh(&s->cell_start, static_cast<size_t>(s->cell_count) + 1, work))
                break;
            const int32_t end = slice_end(s->triangle_count);
            for (int32_t i = static_cast<int32_t>(s->cursor); i < end; ++i) {
                const std::array<uint16_t, 4> &box = s->boxes[static_cast<size_t>(i)];
                if (box[0] > box[1])
                    continue;
                const auto [l, cell] = s->cell_of(box);
                ++s->levels[l].count;
                ++s->cell_start[static_cast<size_t>(cell) + 1];
            }
            *work -= end - s->cursor;
            s->cursor = end;
            if (s->cursor == s->triangle_count) {
                s->stage = build_stage::cells;
                s->cursor = 1;
            }
            break;
        }
        case build_stage::cells: {
            const int64_t last = static_cast<int64_t>(s->cell_count) + 1;
            if (s->cursor < last) {
                const int32_t end = slice_end(last);
                for (int32_t i = static_cast<int32_t>(s->cursor); i < end; ++i)
                    s->cell_start[static_cast<size_t>(i)] += s->cell_start[static_cast<size_t>(i) - 1];
                *work -= end - s->cursor;
                s->cursor = end;
                if (s->cursor < last)
                    break;
                begin_fresh(&s->entries, static_cast<size_t>(s->front));
                begin_fresh(&s->entry_boxes, static_cast<size_t>(s->front));
            }
            // The entries go to their cells in any order: their blocks
            // (some 50 bytes a triangle) are filled whole before the first,
            // a part a slice.
            const size_t front = static_cast<size_t>(s->front);
            if (!grow_fresh(&s->entries, front, work) || !grow_fresh(&s->entry_boxes, front, work))
                break;
            s->stage = build_stage::place;
            s->cursor = 0;
            break;
        }
        case build_stage::place: {
            const int32_t end = slice_end(s->triangle_count);
            s->for_each_triangle_in(static_cast<int32_t>(s->cursor), end,
                                    [&](int32_t tri, int32_t ia, int32_t ib, int32_t ic, int32_t face) {
                const std::array<uint16_t, 4> &box = s->boxes[static_cast<size_t>(tri)];
                if (box[0] > box[1])
                    return;
                // cell_start[cell] runs on to the cell's end, which is the
                // next cell's start: shifted back below.
                const int32_t cell = s->cell_of(box).second;
                const size_t at = static_cast<size_t>(s->cell_start[static_cast<size_t>(cell)]++);
                const shell_device_point &a = s->points[ia], &b = s->points[ib], &c = s->points[ic];
                s->entries[at] = {tri, ia, ib, ic, face, {a.x, b.x, c.x}, {a.y, b.y, c.y}};
                std::memcpy(s->entry_boxes[at].box, box.data(), sizeof s->entry_boxes[at].box);
            });
            *work -= end - s->cursor;
            s->cursor = end;
            if (s->cursor < s->triangle_count)
                break;
            std::memmove(s->cell_start.data() + 1, s->cell_start.data(),
                         sizeof(int32_t) * static_cast<size_t>(s->cell_count));
            s->cell_start[0] = 0;
            std::vector<std::array<uint16_t, 4>>().swap(s->boxes);
            s->stage = build_stage::whole;
            break;
        }
        case build_stage::whole:
            break;
        }
    }
    s->build_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    pick_store &st = store();
    ++st.statistics.slices;
    // The slice that makes it whole lets the boxes go: fewer then.
    if (s->block_elements() > filled)
        s->largest_fill = std::max(s->largest_fill, static_cast<int64_t>(s->block_elements() - filled));
    if (!s->whole())
        return false;
    ++st.statistics.builds;
    st.statistics.last_build_fill = s->largest_fill;
    st.statistics.last_build_seconds = s->build_seconds;
    return true;
}

/* The preparation running on this thread, or null. */
thread_local shell_pick_preparation *t_preparation = nullptr;

/* Whether this thread's picks build on structures that are not whole. */
thread_local bool t_picks_build = true;

/* The kept structure for the shell under this view when it is whole, else
 * null; nothing is started, built or dropped. The store's lock is held by
 * the caller. */
pick_structure *whole_structure(tt_shell *shell, const tt_net_rendition *r)
{
    pick_store &st = store();
    for (auto &kept : st.kept) {
        if (kept->shell != shell)
            continue;
        if (!kept->whole() || !structure_matches(*kept, shell, r))
            return nullptr;
        kept->last_use = ++st.clock;
        ++st.statistics.reused;
        return kept.get();
    }
    return nullptr;
}

/* The whole structure for the shell under this view, or null while it is
 * still being built. A kept structure that stands for the shell is built
 * on for up to *work elements (taken off *work); where none does, one is
 * started in place of the shell's old one, or of the least recently used
 * when PICK_STRUCTURES_KEPT are kept, and built on alike. The least
 * recently used is not put aside when it was used after `keep_since`:
 * nothing is started then, and *left_out is set. The store's lock is held
 * by the caller. */
pick_structure *find_structure(tt_shell *shell, const tt_net_rendition *r, int64_t *work, uint64_t keep_since,
                               bool *left_out)
{
    pick_store &st = store();
    const uint64_t serial = _TOLVAR ? _TOLVAR->serial : 0;
    for (auto &kept : st.kept)
        if (kept->world_serial != serial)
            kept->watch = nullptr;  // made before the system was reset: its records are gone
    st.kept.erase(std::remove_if(st.kept.begin(), st.kept.end(),
                                 [serial](const auto &k) { return k->world_serial != serial; }),
                  st.kept.end());
    tt_display_list *reuse = nullptr;
    pick_structure *s = nullptr;
    for (auto it = st.kept.begin(); it != st.kept.end(); ++it) {
        if ((*it)->shell != shell)
            continue;
        if (structure_matches(**it, shell, r)) {
            s = it->get();
            break;
        }
        // Made for another view or another state of the shell: dropped,
        // however far its build had come.
        if (watching(shell, (*it)->watch)) {
            reuse = (*it)->watch;
            (*it)->watch = nullptr;  // the reference passes to the new structure
        }
        st.kept.erase(it);
        break;
    }
    if (!s) {
        // With the shell's old structure dropped a place is free.
        if (st.kept.size() >= PICK_STRUCTURES_KEPT) {
            auto oldest = std::min_element(st.kept.begin(), st.kept.end(),
                                           [](const auto &x, const auto &y) { return x->last_use < y->last_use; });
            if ((*oldest)->last_use > keep_since) {
                *left_out = true;
                return nullptr;
            }
            st.kept.erase(oldest);
        }
        st.kept.push_back(start_structure(shell, r, reuse));
        s = st.kept.back().get();
    }
    s->last_use = ++st.clock;
    if (s->whole()) {
        ++st.statistics.reused;
        return s;
    }
    return advance_structure(s, shell, r, work) ? s : nullptr;
}

/* The item of the triangle of grid entry `e`: its floor where `floors`
 * (else 0), and whether it is sure to be hit at proximity 0 (its record
 * tested). */
void triangle_item(const shell_test *test, const pick_structure &s, const std::vector<char> &tested, bool floors,
                   const pick_entry &e, pick_item *item)
{
    *item = {};
    item->triangle = e.triangle;
    item->a = e.a, item->b = e.b, item->c = e.c;
    item->face = e.face;
    item->record = s.record_of(e.triangle);
    if (!floors)
        return;
    bool inside = false;
    item->floor = flat_triangle_floor(*test->probe, e.x, e.y, &inside);
    if (inside && tested[static_cast<size_t>(item->record)])
        triangle_proximity_floor(test, e.a, e.b, e.c, &item->certain, &item->depth);
}

/* Measures the triangle of an item. */
void measure_item(shell_test *test, const pick_item &item)
{
    select_triangle(test, item.a, item.b, item.c, item.face);
}

/* Measures the items (ascending) of the records to be tested. With
 * `floors` (faces ranked by proximity: a point pick, bounded depth, not
 * collecting, not stopping at the first hit), an item is left out whose
 * floor exceeds both the best face so far and the hint's proximity, or
 * that is sure to be hit at proximity 0 but deeper than the hint's depth
 * or no nearer than a best face at proximity 0: it could not become the
 * best face, or only until a better one known to come took its place,
 * and the best face alone leaves the pass (the edge best it leaves
 * behind is read by nothing the caller reports). */
void measure_items(shell_test *test, const std::vector<char> &tested, const std::vector<pick_item> &items,
                   const pick_hint &hint, bool floors)
{
    for (const pick_item &item : items) {
        if (floors && proximity_floor_exceeds(item.floor, std::min(test->face.proximity, hint.proximity)))
            continue;
        if (floors && item.certain &&
            (item.depth > hint.depth || (test->face.proximity == 0.0f && item.depth >= test->face.depth)))
            continue;
        if (!tested[static_cast<size_t>(item.record)])
            continue;
        measure_item(test, item);
        if (test->stop)
            return;
    }
}

/* A lower bound of the proximity of anything within the box (x0, x1,
 * y0, y1) to the selection point. */
float box_bound(const tt_proximity_frame &f, float x0, float x1, float y0, float y1)
{
    const float dx = std::max({0.0f, x0 - f.point[0], f.point[0] - x1}) / f.scale[0];
    const float dy = std::max({0.0f, y0 - f.point[1], f.point[1] - y1}) / f.scale[1];
    return dx * dx + dy * dy;
}

/* A region of device space (x0, x1, y0, y1). */
struct pick_region {
    float x0, x1, y0, y1;
};

/* The part of the region within the probe's search box: triangles
 * outside the box are rejected by the face test. False when none. */
bool within_search_box(const shell_probe &p, pick_region *r)
{
    r->x0 = std::max(r->x0, p.frame.box[0]);
    r->x1 = std::min(r->x1, p.frame.box[1]);
    r->y0 = std::max(r->y0, p.frame.box[2]);
    r->y1 = std::min(r->y1, p.frame.box[3]);
    return r->x0 <= r->x1 && r->y0 <= r->y1;
}

/* Puts into s.candidates the entries whose boxes meet the region within
 * the search box, leaving out those whose boxes in quanta lie farther
 * from the selection point than `limit` (below 1e29: the bound with its
 * margin). With `fetch`, their entries are asked for ahead of reading.
 * False when the region lies outside the search box. */
bool find_candidates(const shell_test *test, pick_structure &s, pick_region region, float limit, bool fetch)
{
    const tt_proximity_frame &f = test->probe->frame;
    const bool bounded = limit < 1e29f;
    s.candidates.clear();
    if (!within_search_box(*test->probe, &region))
        return false;
    const float scale = 1.0f / s.quantum;
    auto quanta = [](float v) {
        return static_cast<int32_t>(std::clamp(v, -1.0f, static_cast<float>(PICK_QUANTUM_LAST + 1)));
    };
    const int32_t qx0 = quanta(std::floor((region.x0 - s.x0) * scale));
    const int32_t qx1 = quanta(std::ceil((region.x1 - s.x0) * scale));
    const int32_t qy0 = quanta(std::floor((region.y0 - s.y0) * scale));
    const int32_t qy1 = quanta(std::ceil((region.y1 - s.y0) * scale));
    // On a large grid every row of cells, every run of boxes and every
    // entry a pick reads is a cache miss: each step asks for all it
    // will read before it reads any, so that the misses overlap.
    // The rows of cells the region reaches on every level.
    s.rows.clear();
    for (const pick_level &level : s.levels) {
        if (level.count == 0 || qx1 < 0 || qy1 < 0)
            continue;
        // A box that meets the region has its lower corner at most
        // one cell below the region's first cell.
        const int32_t cx0 = std::max(0, std::max(qx0, 0) / level.size - 1);
        const int32_t cx1 = std::min(level.nx - 1, qx1 / level.size);
        const int32_t cy0 = std::max(0, std::max(qy0, 0) / level.size - 1);
        const int32_t cy1 = std::min(level.ny - 1, qy1 / level.size);
        for (int32_t cy = cy0; cy <= cy1; ++cy) {
            int32_t rx0 = cx0, rx1 = cx1;
            if (bounded) {
                // The boxes of a row, widened as below, lie within
                // one cell's height below its top and two above its
                // bottom: a row no nearer than the bound is left out,
                // and of the others only the cells that may hold a box
                // within the bound's reach across are read (the reach
                // given slack for rounding; the boxes are tested below).
                const float ylo = s.y0 + s.quantum * static_cast<float>(cy * level.size - 1);
                const float yhi = s.y0 + s.quantum * static_cast<float>(cy * level.size + 2 * level.size);
                const float rest = limit - box_bound(f, f.point[0], f.point[0], ylo, yhi);
                if (rest < 0.0f)
                    continue;
                const float across = std::sqrt(rest) * f.scale[0] * 1.01f + 2.0f * s.quantum;
                const int32_t lx0 = quanta(std::floor((f.point[0] - across - s.x0) * scale));
                const int32_t lx1 = quanta(std::ceil((f.point[0] + across - s.x0) * scale));
                rx0 = std::max(rx0, std::max(lx0, 0) / level.size - 1);
                rx1 = std::min(rx1, lx1 / level.size);
                if (lx1 < 0 || rx0 > rx1)
                    continue;
            }
            const size_t row = static_cast<size_t>(level.first_cell) + static_cast<size_t>(cy) * level.nx;
            s.rows.emplace_back(row + rx0, row + rx1 + 1);
            __builtin_prefetch(&s.cell_start[row + rx0]);
            __builtin_prefetch(&s.cell_start[row + rx1 + 1]);
        }
    }
    // Their runs of boxes.
    constexpr size_t BOXES_PER_LINE = 64 / sizeof(pick_box);
    for (auto &[first, last] : s.rows) {
        first = static_cast<size_t>(s.cell_start[first]);
        last = static_cast<size_t>(s.cell_start[last]);
        for (size_t k = first; k < last; k += BOXES_PER_LINE)
            __builtin_prefetch(&s.entry_boxes[k]);
        if (last > first)
            __builtin_prefetch(&s.entry_boxes[last - 1]);
    }
    // The entries whose boxes meet the region.
    for (const auto &[first, last] : s.rows) {
        for (size_t k = first; k < last; ++k) {
            const uint16_t *box = s.entry_boxes[k].box;
            if (box[1] < qx0 || box[0] > qx1 || box[3] < qy0 || box[2] > qy1)
                continue;
            // The box in pixels, widened by a quantum for rounding:
            // no nearer than the triangle's own box.
            if (bounded && box_bound(f, s.x0 + s.quantum * (box[0] - 1), s.x0 + s.quantum * (box[1] + 1),
                                     s.y0 + s.quantum * (box[2] - 1), s.y0 + s.quantum * (box[3] + 1)) > limit)
                continue;
            s.candidates.push_back(static_cast<uint32_t>(k));
            if (!fetch)
                continue;
            const char *entry = reinterpret_cast<const char *>(&s.entries[k]);
            __builtin_prefetch(entry);
            __builtin_prefetch(entry + sizeof(pick_entry) - 1);
        }
    }
    return true;
}

/* Puts the triangles whose boxes meet the region, and the
 * always-tested ones, into s.items, each once, ascending. With a
 * `bound`, triangles whose boxes lie farther from the selection point
 * than it are left out (with a margin for rounding): none of them can
 * come nearer. Answers what the items are known to reach. */
pick_hint gather(const shell_test *test, pick_structure &s, const std::vector<char> &tested, pick_region region,
                 float bound, bool floors)
{
    const tt_proximity_frame &f = test->probe->frame;
    const float limit = bound * 1.001f + 1e-12f;
    s.listed.clear();
    s.items.clear();
    if (find_candidates(test, s, region, limit, true)) {
        for (const uint32_t k : s.candidates) {
            // The triangle's own box, farther than the bound: no nearer
            // than it.
            const pick_entry &e = s.entries[k];
            if (box_bound(f, std::min({e.x[0], e.x[1], e.x[2]}), std::max({e.x[0], e.x[1], e.x[2]}),
                          std::min({e.y[0], e.y[1], e.y[2]}), std::max({e.y[0], e.y[1], e.y[2]})) > limit)
                continue;
            s.listed.push_back(static_cast<uint64_t>(e.triangle) << 32 | k);
        }
        std::sort(s.listed.begin(), s.listed.end());
    }
    pick_hint hint;
    for (const uint64_t listed : s.listed) {
        pick_item item;
        triangle_item(test, s, tested, floors, s.entries[static_cast<uint32_t>(listed)], &item);
        hint.take(item);
        s.items.push_back(item);
    }
    // The always-tested triangles lie in no cell, and come in order.
    if (!s.always.empty()) {
        for (int32_t i : s.always) {
            const pick_triangle tri = s.triangle(i);
            pick_item item;
            item.triangle = i;
            item.a = tri.a, item.b = tri.b, item.c = tri.c;
            item.face = tri.face;
            item.record = tri.record;
            s.items.push_back(item);
        }
        std::inplace_merge(s.items.begin(), s.items.end() - static_cast<std::ptrdiff_t>(s.always.size()),
                           s.items.end(), [](const pick_item &a, const pick_item &b) { return a.triangle < b.triangle; });
    }
    return hint;
}

/* Measures the always-tested triangles, then those whose boxes meet the
 * square, nearest box first, until one is hit: any face hit bounds the
 * pass's answer, and the nearest boxes give the tightest bound for
 * fewest reads (only the entries and points of the triangles measured,
 * not those of every triangle the square holds). */
void probe_square(shell_test *test, pick_structure &s, const std::vector<char> &tested, pick_region square,
                  bool floors)
{
    for (int32_t i : s.always) {
        const pick_triangle tri = s.triangle(i);
        if (!tested[static_cast<size_t>(tri.record)])
            continue;
        select_triangle(test, tri.a, tri.b, tri.c, tri.face);
        if (test->face_hit)
            return;
    }
    if (!find_candidates(test, s, square, 1e30f, false))
        return;
    // Ordered by the distance of their boxes in quanta (widened by a
    // quantum for rounding, as gather's) and then by entry: the bits of
    // a float not below 0 order as the float.
    const tt_proximity_frame &f = test->probe->frame;
    s.listed.clear();
    for (const uint32_t k : s.candidates) {
        const uint16_t *box = s.entry_boxes[k].box;
        const float d = box_bound(f, s.x0 + s.quantum * (box[0] - 1), s.x0 + s.quantum * (box[1] + 1),
                                  s.y0 + s.quantum * (box[2] - 1), s.y0 + s.quantum * (box[3] + 1));
        uint32_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        s.listed.push_back(static_cast<uint64_t>(bits) << 32 | k);
    }
    std::sort(s.listed.begin(), s.listed.end());
    constexpr size_t AHEAD = 4;  // entries asked for before they are read
    for (size_t i = 0; i < s.listed.size() && i < AHEAD; ++i)
        __builtin_prefetch(&s.entries[static_cast<uint32_t>(s.listed[i])]);
    for (size_t i = 0; i < s.listed.size(); ++i) {
        // A triangle's floor is no nearer than its box: once the boxes
        // lie beyond the best face so far (or the selection radius),
        // every floor from here on exceeds it, and the entries are left
        // unread.
        float nearest;
        const uint32_t bits = static_cast<uint32_t>(s.listed[i] >> 32);
        std::memcpy(&nearest, &bits, sizeof nearest);
        if (floors && proximity_floor_exceeds(nearest, test->face.proximity))
            return;
        if (i + AHEAD < s.listed.size())
            __builtin_prefetch(&s.entries[static_cast<uint32_t>(s.listed[i + AHEAD])]);
        pick_item item;
        triangle_item(test, s, tested, floors, s.entries[static_cast<uint32_t>(s.listed[i])], &item);
        if (proximity_floor_exceeds(item.floor, test->face.proximity) || !tested[static_cast<size_t>(item.record)])
            continue;
        measure_item(test, item);
        if (test->face_hit)
            return;
    }
}

/* The face pass through a structure. Where faces are ranked by proximity
 * (a point pick, not collecting, not stopping at the first hit), the
 * triangles whose boxes hold the selection point are measured first:
 * every face at proximity 0 covers the point, so the best of them is the
 * pass's answer. Otherwise squares around the point, doubling, are
 * probed (probe_square) until one holds a face: the proximity of any
 * face hit bounds the face the whole pass would find (where the square
 * over the whole search box holds none, the pass finds none). Then only
 * the triangles whose boxes come within that bound are measured again,
 * from the start and in strip order, so that ties fall as in the plain
 * test, and of those only the ones that may reach it. */
void structure_faces(shell_test *test, pick_structure &s, const std::vector<char> &tested)
{
    const tt_proximity_frame &f = test->probe->frame;
    const pick_region box = {f.box[0], f.box[1], f.box[2], f.box[3]};
    const bool ranked_by_proximity = test->probe->point_selection && !test->probe->volume &&
                                     !test->probe->unbounded && !test->collect && !test->first_hit;
    if (!ranked_by_proximity) {
        gather(test, s, tested, box, 1e30f, false);
        measure_items(test, tested, s.items, pick_hint(), false);
        return;
    }
    const bool floors = probe_allows_floors(*test->probe);
    const float px = f.point[0], py = f.point[1];
    const shell_edge_best edge = test->edge, face = test->face;
    // The triangles whose boxes hold the selection point, from the start.
    pick_hint hint = gather(test, s, tested, {px, px, py, py}, 1e30f, floors);
    measure_items(test, tested, s.items, hint, floors);
    if (test->face_hit && test->face.proximity == 0.0f)
        return;
    // Squares around it, doubling, until one holds a face: any face hit
    // bounds the pass's answer, and the pass below measures everything
    // within that bound.
    bool covered = false;
    if (!test->face_hit) {
        const float step = static_cast<float>(s.levels.empty() ? 1 : s.levels.front().size) * s.quantum;
        for (float reach = step;; reach *= 2.0f) {
            const pick_region square = {px - reach, px + reach, py - reach, py + reach};
            probe_square(test, s, tested, square, floors);
            covered = square.x0 <= box.x0 && square.x1 >= box.x1 && square.y0 <= box.y0 && square.y1 >= box.y1;
            if (test->face_hit || covered || !std::isfinite(reach))
                break;
        }
    }
    const bool found = test->face_hit;
    const float found_proximity = test->face.proximity;
    test->edge = edge;
    test->face = face;
    test->face_hit = false;
    // A square over the whole search box measured every triangle the
    // pass below would measure (those whose floors come within the
    // selection radius), and none of them was hit: nor are they there.
    if (!found && covered)
        return;
    float bound = 1e30f;
    pick_region within = box;
    if (found) {
        bound = found_proximity;
        // Only the triangles within that bound of the point can hold better.
        const float rx = std::sqrt(bound * 1.001f) * f.scale[0] + 1.0f;
        const float ry = std::sqrt(bound * 1.001f) * f.scale[1] + 1.0f;
        within = {px - rx, px + rx, py - ry, py + ry};
    }
    // The face at `bound` found there is among these and is hit there
    // again: a sure bound for the rest.
    hint = gather(test, s, tested, within, bound, floors);
    hint.proximity = std::min(hint.proximity, bound);
    measure_items(test, tested, s.items, hint, floors);
}

/* ---- the sub-item kinds of step 4 ---- */

struct wanted_kinds {
    bool faces = false, edges = false, vertices = false;
    uint32_t visible_edges = 0;
    bool faces_visible = false, faces_invisible_selectable = false;
};

wanted_kinds decide_kinds(const tt_net_rendition *r, const tt_shell *shell, float radius2)
{
    wanted_kinds w;
    const tt_options_rendition *o = r->options;
    const uint32_t visible = o->visibility, selectable = o->selectability[0], invisible = o->selectability[2];
    const bool mesh = shell->geometry.header.type == TYPE_MESH;
    w.faces_visible = (visible & VISIBLE_FACES) != 0;
    w.faces_invisible_selectable = (selectable & invisible & SELECTION_HIT_FACES) != 0;
    if (selectable & SELECTION_HIT_FACES) {
        if (w.faces_invisible_selectable)
            w.faces = true;
        else if (w.faces_visible)
            w.faces = shell->face_count > shell->face.invisible_count;
        else
            w.faces = shell->face.visible_count > 0;
    }
    w.visible_edges = visible & KIND_EDGE_VISIBLE;
    if (!mesh)
        w.visible_edges &= ~KIND_MESH_QUADS;
    if ((selectable & KIND_EDGE_SELECTABLE) && radius2 != 0.0f) {
        if (selectable & invisible & KIND_EDGE_SELECTABLE)
            w.edges = true;
        else if (w.visible_edges && shell->edge_count < 0)
            w.edges = shell->face_count > 0;
        else if (w.visible_edges)
            w.edges = shell->edge_count > shell->edge.invisible_count;
        else
            w.edges = shell->edge.visible_count > 0;
    }
    if ((selectable & SELECTION_HIT_VERTICES) && radius2 != 0.0f) {
        if (selectable & invisible & SELECTION_HIT_VERTICES)
            w.vertices = true;
        else if (visible & VISIBLE_VERTICES)
            w.vertices = shell->point_count > shell->vertex.invisible_count;
        else
            w.vertices = shell->vertex.visible_count > 0;
    }
    return w;
}

/* The marker radius in pixels the vertex test uses. */
float vertex_radius(const tt_net_rendition *r)
{
    const tt_marker_rendition *m = r->marker;
    if (!m)
        return 1.0f;
    if (m->glyph && m->glyph->name.length == 1 && m->glyph->name.text[0] == '.')
        return 1.0f;
    float half = m->half_width;
    if (half < 0.0f) {
        const int32_t kind = m->size_units == SIZE_UNIT_NONE ? SIZE_KIND_REFERENCE : m->size_units;
        half = 0.5f * size_to_device_units(r, kind, m->size, 1.0f, 0, nullptr);
    }
    return std::max(half, 1.0f);
}

bool culled_by_bounding(tt_net_rendition *r, const tt_selection_context *c, const tt_bounding *volume, float widen)
{
    const tt_world *world = _TOLVAR;
    if (!volume || volume->form == 0 || !world || !(world->system_flags.load() & SYSTEM_BOUNDING_VOLUMES) ||
        !(r->transform->heuristics & SELECTION_HEURISTIC_CULLING) || (c->flags & SELECTION_VOLUME))
        return false;
    const int32_t clip[4] = {static_cast<int32_t>(std::floor(c->box[0])), static_cast<int32_t>(std::ceil(c->box[1])),
                             static_cast<int32_t>(std::floor(c->box[2])), static_cast<int32_t>(std::ceil(c->box[3]))};
    const float culling[4] = {c->box[0] - widen, c->box[1] + widen, c->box[2] - widen, c->box[3] + widen};
    return cull_bounding_volume(r, clip, culling, volume, 0) == CULL_OUTSIDE;
}

/* The shell the test measures: the item, or the first level of detail
 * that holds a shell with points when the item has none. */
tt_shell *measured_shell(tt_shell *shell)
{
    if (shell->point_count > 0 && shell->points)
        return shell;
    if (!shell->lods)
        return nullptr;
    auto *lods = reinterpret_cast<tt_lods *>(shell->lods);
    for (int level = 0; level < LOD_LEVEL_LISTS; ++level) {
        tt_object_header *first = lods->levels[level];
        if (!first)
            continue;
        for (tt_object_header *item = first; item; item = item->next)
            if ((item->type == TYPE_SHELL || item->type == TYPE_MESH) &&
                reinterpret_cast<tt_shell *>(item)->point_count > 0)
                return reinterpret_cast<tt_shell *>(item);
        return nullptr;
    }
    return nullptr;
}

/* The strip records are tested when faces are visible or the record holds
 * individually shown faces; a record of individually hidden faces only
 * when faces are selectable while invisible. */
bool record_tested(const tt_tristrip *set, const wanted_kinds &w)
{
    if (set->face_flags & FACE_INVISIBLE)
        return w.faces_invisible_selectable;
    return w.faces_visible || (set->face_flags & FACE_VISIBLE) || w.faces_invisible_selectable;
}

/* The face test reads of a strip record only whether it holds
 * individually shown or hidden faces: strips grouped without a kind that
 * no face carries are the strips a grouping by it would give, so the
 * strips a draw left (grouped by the kinds the faces carry) serve as they
 * are, and only a kind some face carries and the strips were not grouped
 * by has them rebuilt. */
void prepare_strips(tt_shell *shell)
{
    tt_world_section section(&tt_world::derived_data_section);
    uint16_t wanted = STRIPS_VISIBILITY_ON | STRIPS_VISIBILITY_OFF;
    if (shell->strip_chain) {
        wanted = 0;
        if (shell->face.visible_count > 0)
            wanted |= STRIPS_VISIBILITY_ON;
        if (shell->face.invisible_count > 0)
            wanted |= STRIPS_VISIBILITY_OFF;
    }
    if ((shell->strip_prepared & wanted) != wanted || !shell->strip_chain)
        shell_prepare_for_drawing(shell, wanted, false);
    else if (shell->shell_flags & SHELL_FACES_REGROUP)
        regroup_tristrips_by_face_attributes(shell, REGROUP_ALL_TRIANGLES);
    shell->shell_flags &= ~SHELL_FACES_REGROUP;
}

/* ---- the silhouette pass ---- */

void silhouette_polyedge(tt_net_rendition *rendition, tt_polyedge *edges) { select_shell_edge_group(rendition, edges); }

void silhouette_pass(shell_test *test, tt_polyedge *set)
{
    tt_display *display = test->rendition->display;
    tt_driver_actions *table = push_derived_actions(display, "silhouette selection");
    if (!table)
        return;
    table->draw_3d_polyedge = &silhouette_polyedge;
    tt_polyhedron_cache *made = nullptr;
    if (!set->cache) {
        made = new_polyhedron_cache(test->shell);
        set->cache = made;
    }
    draw_3d_polyhedron_edges(test->rendition, set);
    if (made) {
        set->cache = nullptr;
        release_polyhedron_cache(made);
    }
    pop_derived_actions(display);
}

void edge_pass(shell_test *test, tt_shell *shell, const wanted_kinds &w)
{
    const tt_net_rendition *r = test->rendition;
    const uint32_t v = w.visible_edges;
    const bool generic = (v & VISIBLE_EDGES) != 0;
    uint32_t mask;
    uint16_t request;
    if (generic) {
        mask = EDGE_INVISIBLE;
        request = EDGES_ALL;
    } else {
        mask = EDGE_VISIBLE;
        request = EDGES_LISTED;
        if (v & VISIBLE_PERIMETER_EDGES)
            mask |= EDGE_PERIMETER, request |= EDGES_PERIMETER;
        if (v & VISIBLE_ADJACENT_EDGES)
            mask |= EDGE_ADJACENT, request |= EDGES_ADJACENT;
        if (v & VISIBLE_MESH_QUAD_EDGES)
            mask |= EDGE_MESH_QUAD, request |= EDGES_MESH_QUAD;
        if (v & VISIBLE_HARD_EDGES)
            mask |= EDGE_HARD, request |= EDGES_HARD;
    }
    const float hard_angle = r->geometry ? r->geometry->hard_edge_angle : 0.0f;
    {
        tt_world_section section(&tt_world::derived_data_section);
        if ((shell->edge_prepared & request) != request || !shell->edge_chain ||
            ((request & EDGES_HARD) && shell->crease_angle != hard_angle))
            shell_compute_edge_flags(shell, request, hard_angle);
    }
    const uint32_t selectable = r->options->selectability[0], invisible = r->options->selectability[2];
    const bool hidden_selectable = (selectable & invisible & KIND_EDGE_SELECTABLE) != 0;
    for (tt_polyedge *set = shell->edge_chain; set && !test->stop; set = set->next) {
        const uint32_t kind = set->edge_flags;
        if (kind & mask & EDGE_INVISIBLE)
            continue;
        if ((kind & EDGE_INVISIBLE) && !hidden_selectable)
            continue;
        if (generic || (kind & mask & RECORD_WANTED_KINDS))
            select_edge_runs(test, set);
        else if (v & VISIBLE_INTERIOR_SILHOUETTE_EDGES)
            silhouette_pass(test, set);
    }
}

/* Records the one hit of the test (or frees its candidates). */
void record_shell_hit(shell_test *test, tt_object_header *item, const tt_shell *shell)
{
    tt_selection_candidate *list = test->head;
    test->head = test->tail = nullptr;
    if (test->face_hit) {
        record_selection_hit(test->rendition, item, test->face.vertex1, test->face.vertex2,
                             mesh_face_number(shell, test->face.face), test->face.depth, test->face.proximity,
                             SELECTION_HIT_FACES, list);
    } else if (test->edge_hit) {
        const int32_t face = test->edge.face >= 0 ? mesh_face_number(shell, test->edge.face) : -1;
        record_selection_hit(test->rendition, item, test->edge.vertex1, test->edge.vertex2, face, test->edge.depth,
                             test->edge.proximity, test->edge.face >= 0 ? SELECTION_HIT_FACES : SELECTION_HIT_EDGES,
                             list);
    } else if (test->vertex_hit) {
        record_selection_hit(test->rendition, item, test->vertex, -1, -1, test->vertex_depth, test->vertex_proximity,
                             SELECTION_HIT_VERTICES, list);
    } else {
        free_candidate_list(list);
    }
}

} // namespace

int32_t mesh_face_number(const tt_shell *shell, int32_t t)
{
    if (!shell || shell->geometry.header.type != TYPE_MESH || t < 0)
        return t;
    const tt_world *world = _TOLVAR;
    if (!world || !(world->system_flags.load() & SYSTEM_LEGACY_MESH_FACES))
        return t;
    const int32_t c = shell->columns;
    const int32_t k = 2 * c - 2;
    if (k <= 0)
        return t;  // one column: no quads to number by
    const int32_t q = t / k, m = t % k;
    return (m % 2 == 0) ? c * q + m / 2 : -(m + 1) / 2 - c * (q + 1);
}

void select_shell(tt_net_rendition *rendition, tt_object_header *item)
{
    tt_selection_context *c = rendition && rendition->display ? rendition->display->selection_context : nullptr;
    if (!c || !item || (item->type != TYPE_SHELL && item->type != TYPE_MESH))
        return;
    tt_shell *shell = measured_shell(reinterpret_cast<tt_shell *>(item));
    if (!shell)
        return;
    const tt_transform_rendition *t = rendition->transform;
    if (!t || !rendition->options)
        return;
    const float radius = vertex_radius(rendition);
    if (culled_by_bounding(rendition, c, &shell->bounding, radius))
        return;
    const wanted_kinds w = decide_kinds(rendition, shell, c->proximity_limit);
    if (!w.faces && !w.edges && !w.vertices)
        return;

    shell_probe probe;
    fill_shell_probe(rendition, c, w.vertices && !(c->flags & SELECTION_VISUAL) ? radius : 0.0f, &probe);
    shell_test test;
    test.start(rendition, c, &probe);
    test.shell = shell;
    test.mesh = shell->geometry.header.type == TYPE_MESH;
    test.check_edges = !test.mesh;
    test.limit = rendition->options->heuristics[SHELL_LIMIT_WORD];
    test.collect = test.limit > 0;
    test.first_hit = test.limit < 0;
    test.sorting = (t->heuristics & SELECTION_HEURISTIC_SORTING) != 0;
    void *saved_state = c->shell_state;
    c->shell_state = &test;

    if (w.faces)
        prepare_strips(shell);
    int64_t triangles = 0;
    for (const tt_tristrip *set = shell->strip_chain; set; set = set->next)
        triangles += set->vertex_entry_count - 2 * static_cast<int64_t>(set->strip_count);

    pick_store &st = store();
    std::unique_lock<std::mutex> hold(st.lock, std::defer_lock);
    pick_structure *structure = nullptr;
    std::vector<shell_device_point> own;
    std::vector<uint8_t> own_codes;  // the probe's code of each of own's points
    const bool structured = w.faces && !probe.visual && t->complete &&
                            t->projection_mode != PROJECTION_MODE_IDENTITY && triangles >= PICK_STRUCTURE_TRIANGLES;
    if (shell_pick_preparation *preparing = t_preparation) {
        // A preparation builds the structure and measures nothing.
        if (structured) {
            hold.lock();
            bool left_out = false;
            if (st.enabled && !find_structure(shell, rendition, &preparing->work, preparing->keep_since, &left_out) &&
                !left_out)
                preparing->whole = false;
            hold.unlock();
        }
        if (preparing->work <= 0) {
            // What the walk would meet next waits for the next preparation.
            preparing->whole = false;
            c->stop = true;
        }
        test.free_candidates();
        c->shell_state = saved_state;
        return;
    }
    if (structured) {
        hold.lock();
        int64_t slice = SHELL_PICK_SLICE;
        bool left_out = false;
        if (st.enabled && t_picks_build)
            structure = find_structure(shell, rendition, &slice, UINT64_MAX, &left_out);
        else if (st.enabled)
            structure = whole_structure(shell, rendition);
        if (!structure) {
            // Until its structure is whole the shell is measured plainly:
            // the pick waits for one slice of the build, not for all of it,
            // or for none where the thread leaves builds to preparations.
            if (st.enabled)
                ++st.statistics.plain_while_building;
            hold.unlock();
        }
    }
    bool seen = true;
    shell_face_loops own_loops;
    test.face_loops = structure ? &structure->face_loops : &own_loops;
    if (structure) {
        test.points = structure->points.data();
        test.point_count = static_cast<int32_t>(structure->points.size());
    } else {
        own.resize(static_cast<size_t>(shell->point_count));
        own_codes.resize(own.size());
        uint8_t all = 0xFF;
        for (int32_t i = 0; i < shell->point_count; ++i) {
            shell_to_device(rendition, shell->points + 3 * static_cast<size_t>(i), &own[i]);
            own_codes[static_cast<size_t>(i)] = probe.code(own[i]);
            all &= own_codes[static_cast<size_t>(i)];
        }
        test.points = own.data();
        test.point_count = shell->point_count;
        seen = (all & static_cast<uint8_t>(~SHELL_CODE_CUT)) == 0;
    }

    if (seen) {
        // Faces.
        std::vector<int32_t> v1, v2;
        std::vector<float> proximity, depth;
        if (w.faces) {
            if (test.collect) {
                v1.assign(static_cast<size_t>(shell->face_count), -1);
                v2.assign(static_cast<size_t>(shell->face_count), -1);
                proximity.assign(static_cast<size_t>(shell->face_count), 0.0f);
                depth.assign(static_cast<size_t>(shell->face_count), 0.0f);
                test.face_vertex1 = &v1, test.face_vertex2 = &v2;
                test.face_proximity = &proximity, test.face_depth = &depth;
            }
            std::vector<char> tested;
            for (const tt_tristrip *set = shell->strip_chain; set; set = set->next)
                tested.push_back(record_tested(set, w) ? 1 : 0);
            if (structure) {
                structure_faces(&test, *structure, tested);
            } else {
                size_t index = 0;
                for (const tt_tristrip *set = shell->strip_chain; set && !test.stop; set = set->next, ++index) {
                    if (!tested[index])
                        continue;
                    for_each_strip_triangle(
                        set, [shell](int32_t v) { return map_vertex(shell, v); },
                        [&](int32_t a, int32_t b, int32_t cc, int32_t face) {
                            // A triangle wholly beside the probe on one
                            // side is rejected by its points' codes, as
                            // select_triangle would reject it, without
                            // reading its points: a plain measure of a
                            // large shell, which a pick before its
                            // structure is whole waits for, is mostly
                            // such triangles.
                            if (own_codes[static_cast<size_t>(a)] & own_codes[static_cast<size_t>(b)] &
                                own_codes[static_cast<size_t>(cc)] & static_cast<uint8_t>(~SHELL_CODE_CUT)) {
                                ++shell_triangles_measured;
                                return true;
                            }
                            select_triangle(&test, a, b, cc, face);
                            return !test.stop;
                        });
                }
            }
            if (test.collect)
                for (int32_t f = 0; f < shell->face_count && test.collect; ++f)
                    if (v1[f] >= 0)
                        test.add_candidate(v1[f], v2[f], mesh_face_number(shell, f), proximity[f], depth[f],
                                           !test.sorting);
            test.face_vertex1 = test.face_vertex2 = nullptr;
            test.face_proximity = test.face_depth = nullptr;
        }
        const bool enough = !test.sorting && test.limit > 0 && test.candidate_count >= test.limit;
        // Edges.
        if (w.edges && !test.stop && !(enough && test.face_hit && test.face.proximity == 0.0f))
            edge_pass(&test, shell, w);
        // Vertices.
        const bool exact = (test.face_hit && test.face.proximity == 0.0f) ||
                           (test.edge_hit && test.edge.proximity == 0.0f);
        if (w.vertices && !test.stop && !(enough && exact)) {
            const tt_camera *camera = t->camera;
            const bool by_w = rendition->marker && rendition->marker->symbol == SYMBOL_DISTANCE_SCALED && camera &&
                              camera->projection == PROJECTION_PERSPECTIVE;
            select_vertices(&test, radius, by_w);
        }
        record_shell_hit(&test, item, shell);
    }
    if (hold.owns_lock())
        hold.unlock();
    test.free_candidates();
    c->shell_state = saved_state;
}

void select_shell_edge_group(tt_net_rendition *rendition, tt_polyedge *edges)
{
    tt_selection_context *c = rendition && rendition->display ? rendition->display->selection_context : nullptr;
    if (!c || !c->shell_state || !edges)
        return;
    auto *test = static_cast<shell_test *>(c->shell_state);
    if (!test->shell || test->stop)
        return;
    select_edge_runs(test, edges);
}

void set_shell_pick_structures(bool enabled)
{
    pick_store &st = store();
    std::lock_guard<std::mutex> hold(st.lock);
    st.enabled = enabled;
}

shell_pick_preparation::shell_pick_preparation(int64_t work_) : work(work_), outer(t_preparation)
{
    pick_store &st = store();
    std::lock_guard<std::mutex> hold(st.lock);
    keep_since = st.clock;
    t_preparation = this;
}

shell_pick_preparation::~shell_pick_preparation() { t_preparation = outer; }

bool shell_pick_preparation_running() { return t_preparation != nullptr; }

bool set_thread_picks_build(bool build)
{
    const bool replaced = t_picks_build;
    t_picks_build = build;
    return replaced;
}

TC_API int32_t define_thread_pick_builds(int32_t build) { return set_thread_picks_build(build != 0) ? 1 : 0; }

void release_shell_pick_structures()
{
    pick_store &st = store();
    std::lock_guard<std::mutex> hold(st.lock);
    st.kept.clear();
}

tt_shell_pick_statistics shell_pick_statistics()
{
    pick_store &st = store();
    std::lock_guard<std::mutex> hold(st.lock);
    tt_shell_pick_statistics answer = st.statistics;
    answer.triangles_measured = shell_triangles_measured;
    return answer;
}
