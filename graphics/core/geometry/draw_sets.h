/*
 * draw_sets.h - the polyedge and polymarker sets: a shell's or mesh's edges
 * and vertex markers gathered into runs of equal attributes, the records
 * the drivers draw from. Both are reference counted so that display lists
 * and deferred draws can share them with the shell; the strip sets of the
 * faces (tt_tristrip) live beside the shell record in shell.h.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

/* One group of edge runs with equal attributes. Allocated zeroed from the
 * pool, reference count 1 at creation. */
struct tt_polyhedron_cache;

struct tt_polyedge {
    tt_polyedge *next;
    int32_t run_count;
    int32_t point_count;            // sum of the run lengths
    int32_t *lengths;               // run_count entries: points per run
    int32_t *vertex_indices;        // point_count entries, run after run
    int32_t *edge_indices;          // parallel: 0 first in a run, else the edge to the point before

    // Vertex data the set owns only with POLYEDGE_OWNS_VERTEX_DATA (sets made
    // outside a shell); points and normals are plain pool arrays.
    int32_t vertex_count;
    int32_t own_edge_count;
    float *points;                  // three floats per vertex
    float *normals;                 // three floats per vertex
    float *colors;                  // three floats per vertex
    float *edge_colors;             // three floats per edge
    float *edge_normals;            // three floats per edge

    int32_t lengths_capacity;       // entries allocated; the release frees by these
    int32_t indices_capacity;
    int32_t edge_indices_capacity;

    float color[3];                 // what every edge of the set shares
    float color_index;
    float weight;
    uint8_t pattern;
    uint16_t edge_flags;            // edge flags AND 0x37ff of the group

    uint32_t change_flags;          // counters of the drawing caches
    uint32_t saved_change_flags;
    tt_object_header *display_lists;  // counted records of the drivers' caches
    uint32_t set_flags;             // POLYEDGE_ bits
    tt_object_header *shared;       // counted, or null
    int32_t reference_count;

    // ---- drawing fields: filled by the shell edge pass for one draw; the
    // vertex data above is then the shell's, lent, not owned.
    tt_polyhedron_cache *cache;     // counted, or null; released with the set
    float *parameters;              // texture parameters (parameter_width per vertex), or null
    int32_t parameter_width;
    int32_t texture_flags;
    int32_t color_interpolation;    // non-zero: the per-vertex colours are interpolated
    uint32_t interpolation_flags;   // the interpolation word masked for edges
    uint32_t data_flags;            // RECORD_DATA_ bits (geometry_words.h)
    float *vertex_planes;           // 4 floats per vertex, or null
    uint32_t ready_list;            // a driver's GL list drawn in place of the runs (its data flags say so), or 0
    uint32_t change_serial;         // raised whenever the set's drawing data change (drivers' list caches)
};

/* One group of vertices whose markers share attributes. */
struct tt_polymarker {
    tt_polymarker *next;
    int32_t vertex_count;
    int32_t *vertex_indices;
    int32_t indices_capacity;
    float color[3];                 // the first vertex's marker colour value
    float color_index;              // and colour index
    float marker_size;
    uint8_t marker_symbol;
    uint32_t vertex_flags;          // vertex flags AND 0x303 of the group
    uint32_t change_flags;
    uint32_t saved_change_flags;
    tt_object_header *display_lists;  // counted records of the drivers' caches
    int32_t reference_count;
    // A batch of loose marker items (the geometry dispatch gathers them):
    // vertex_count positions of three floats each, lent by the caller for
    // the one draw_3d_polymarker call and not owned; null for a shell's or
    // mesh's vertex group, whose positions are its points.
    const float *positions;
    uint32_t batch_flags;           // POLYMARKER_LOOSE_POSITIONS for such a batch, else 0

    // ---- drawing fields: filled by the shell vertex pass for one draw
    // (the arrays are the shell's, lent, not owned).
    const float *points;            // the shell's points, or null
    int32_t point_count;            // vertices the indices may name
    const float *colors;            // RGB per vertex, or null
    const float *normals;           // three floats per vertex, or null
    const float *parameters;        // parameter_width per vertex, or null
    int32_t parameter_width;
    uint32_t data_flags;            // RECORD_DATA_ bits (geometry_words.h)
    uint32_t color_flags;           // 0x400: vertex colours reduced to grey
    tt_polyhedron_cache *cache;     // counted, or null; released with the set
    // Colours by colour-map index (intermediate-mode records): one float
    // index per vertex, or null; fractional indices blend the two entries
    // around them when blend_indices is non-zero.
    const float *color_indices;
    int32_t blend_indices;
    uint32_t change_serial;         // raised whenever the set's drawing data change (drivers' list caches)
    int32_t single_color;           // non-zero: the first marker's colour serves every marker
};

/* Flag of a polymarker record whose positions it carries itself. */
constexpr uint32_t POLYMARKER_LOOSE_POSITIONS = 0x40;

/* Polyedge set flags. */
#define TT_POLYEDGE_FLAGS(X)                                                                        \
    X(POLYEDGE_RUN_POINTS, 0x40)         /* `points` holds one point per run position (run after   \
                                            run), indices_capacity of them, owned by the set */     \
    X(POLYEDGE_OWNS_VERTEX_DATA, 0x100)  /* the set owns its vertex data, indexed by vertex */      \
    X(POLYEDGE_OWNS_SHARED_DATA, 0x800)  /* the shared record stays with the set */                \
    X(POLYEDGE_BATCH, 0x1000)            /* made by the drawing code for one batch of chosen edges */

#define TT_POLYEDGE_FLAG_DEFINE(name, value) constexpr uint32_t name = value;
TT_POLYEDGE_FLAGS(TT_POLYEDGE_FLAG_DEFINE)
#undef TT_POLYEDGE_FLAG_DEFINE

/* A zeroed polyedge set with reference count 1 and arrays for `runs` runs
 * and `points` points (capacities set to them). */
tt_polyedge *new_polyedge_set(int32_t runs, int32_t points);

/* Frees one polyedge set whose count reached 0: drops its shared record,
 * its drawing arrays and its display lists, frees the three index arrays
 * by their capacities and, when it owns them, its vertex data or its run
 * points, then the record. */
void free_polyedge_set(tt_polyedge *set);

/* For each set of a chain: lowers its count and frees it when the count
 * was 1. */
void release_polyedge_sets(tt_polyedge *chain);

/* A zeroed polymarker set with reference count 1 and room for `count`
 * vertex indices. */
tt_polymarker *new_polymarker_set(int32_t count);

/* For each set of a chain: lowers its count and, when it was 1, frees its
 * display lists, its vertex-index array by its capacity and the record. */
void release_polymarker_sets(tt_polymarker *chain);
