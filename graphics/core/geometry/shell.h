/*
 * shell.h - shells: the triangle-strip set record, the checks of the two
 * public formats (face list, strip list), building and linking a shell,
 * and releasing shells and meshes.
 *
 * Face list: n >= 0 and n point indices is a face; -m and m indices a hole
 * of the face before. Strip list: L and |L| indices is a strip (L > 0) or a
 * fan around its first vertex (L < 0) of |L| - 2 triangles. Shells are most
 * of a viewed document, so the checks walk each list once and the record
 * holds no more than the caller's arrays plus a fixed head.
 */
#pragma once

#include <cstdint>

#include "database/geometry_records.h"

/* One set of triangle strips; a shell's strip chain is a list of them.
 * Allocated zeroed from the pool, reference count 1 at creation. */
struct tt_polyhedron_cache;

struct tt_tristrip {
    tt_tristrip *next;
    int32_t strip_count;
    int32_t vertex_entry_count;     // sum of |L| over the strips
    int32_t *lengths;               // strip_count entries, L as given (negative: fan)
    int32_t *vertex_indices;        // vertex_entry_count entries
    int32_t *face_numbers;          // null, or vertex_entry_count entries parallel to the indices

    // Vertex data the set owns only with STRIP_OWNS_VERTEX_DATA.
    int32_t vertex_count;
    int32_t own_face_count;
    float *points;                  // 16-byte aligned point block
    float *normals;                 // three floats per vertex
    int32_t *vertex_words;          // one per vertex
    float *colors;                  // three floats per vertex
    float *parameters;              // parameter_width per vertex
    int32_t parameter_width;
    void *further;                  // not released with the set
    float *face_colors;             // three floats per face
    float *face_planes;             // aligned, (own_face_count + 1) x 16 bytes

    int32_t lengths_capacity;       // entries allocated; the release frees by these
    int32_t indices_capacity;
    int32_t face_numbers_capacity;
    int32_t kind;                   // 2 for sets made by regrouping

    float color[3];                 // what every face of the set shares
    float color_index;
    uint8_t pattern;
    int32_t region;                 // -1 when the set mixes regions
    uint16_t face_flags;

    uint32_t change_flags;          // counters of the drawing caches
    uint32_t saved_change_flags;
    tt_object_header *display_lists;  // counted records of the drivers' caches
    uint16_t strip_flags;           // STRIP_ bits
    tt_object_header *shared;       // counted, or null
    int32_t reference_count;

    // ---- drawing fields: filled by the shell passes for one draw. The
    // vertex data above (points, counts, normals, colors, parameters,
    // face_planes) is then the shell's, lent (STRIP_BORROWED_VERTEX_DATA).
    tt_polyhedron_cache *cache;     // counted, or null; released with the set
    const int32_t *face_sides;      // per-face side values (0: looks away from the eye), or null
    float *vertex_planes;           // 4 floats per vertex, or null
    int32_t texture_flags;          // 0x12 with a texture block, else 0
    int32_t color_interpolation;    // non-zero: the per-vertex colours are interpolated
    uint32_t interpolation_flags;   // the interpolation word masked for faces
    uint32_t data_flags;            // RECORD_DATA_ bits (geometry_words.h)
    uint32_t change_serial;         // raised whenever the set's drawing data change (drivers' list caches)
    float *color_indices;           // colour-map index value per vertex (drawn through the colour-index action), or null
};

/* Frees one set whose count reached 0: drops its shared record and its
 * cache reference, frees the
 * three index arrays by their capacities and, when it owns them, its vertex
 * data, then the record. */
void free_tristrip_set(tt_tristrip *set);

/* For each set of a chain: lowers its count and frees it when the count
 * was 1. */
void release_tristrip_sets(tt_tristrip *chain);

/* True when walking (L, then |L| indices) entries ends exactly at
 * `length`; length 0 is an empty list. */
bool check_tristrip_list(const int32_t *list, int32_t length);

/* True when every strip of a walked list has at least three vertices and
 * every vertex index lies in 0 .. point_count - 1. */
bool check_tristrip_indices(const int32_t *list, int32_t length, int32_t point_count);

/* Fills a zeroed set from a checked strip list; face numbers (|L| - 2 per
 * strip, may be null) are spread to one entry per vertex position, 0 for
 * the first two positions of every strip. */
void build_tristrip_set(tt_tristrip *set, int32_t length, const int32_t *list, const int32_t *face_numbers);

/* A new zeroed set with reference count 1, built as build_tristrip_set. */
tt_tristrip *new_tristrip_set(int32_t length, const int32_t *list, const int32_t *face_numbers);

/* A copy of a set's record and index arrays (not its vertex data or
 * display lists), reference count 1; it holds its own reference to the
 * set's cache. */
tt_tristrip *copy_tristrip_set(const tt_tristrip *set);

/* True when the face list is well formed: faces and holes end inside the
 * list, the first entry is a face, every index lies in 0 .. point_count-1.
 * Answers the number of faces (holes take none). */
bool check_face_list(int32_t length, int32_t *face_count, int32_t point_count, const int32_t *list);

/* Calls fn(face, loop, count) for every loop of a face list, in list
 * order: each face's own loop and the holes after it, with the number of
 * the face they belong to (-1 for holes before the first face); `loop`
 * points at the loop's `count` point indices. */
template <typename Fn>
void for_each_face_loop(const int32_t *list, int32_t length, Fn &&fn)
{
    int32_t face = -1;
    for (int32_t at = 0; at < length;) {
        const int32_t n = list[at];
        const int32_t m = n < 0 ? -n : n;
        if (n >= 0)
            ++face;
        fn(face, list + at + 1, m);
        at += 1 + m;
    }
}

/* One shell insertion (on the entry's stack). */
struct tt_shell_insert_args {
    int32_t point_count;
    const float *points;
    int32_t face_list_length;
    const int32_t *face_list;
    int32_t face_count;             // filled by check_shell_args
    int32_t borrow;                 // keep the caller's arrays (shell flags SHELL_BORROWED)
    int32_t planar;                 // -1 without points or with every z 0, else 0
    tt_object_header *last_made;
    int32_t made;
    tt_tristrip *strips;            // null, or the set the first shell takes
};

/* Checks an insertion and fills its face count and planar flag; false
 * refuses it (negative counts, a bad face list, or strip face numbers that
 * are negative or give more than INT32_MAX faces). */
bool check_shell_args(tt_shell_insert_args *args);

/* Makes one shell from the args and links it into `target` (an open-stack
 * entry or a segment). A shell the target refuses is released and not
 * counted. The first shell takes the args' strip set; further shells get
 * copies. */
void build_shell(tt_shell_insert_args *args, tt_object_header *target);

/* Links a new shell and marks its owner; answers the linked shell (for
 * level 0 of an open shell: that shell), or null after releasing the new
 * one when the target refuses it. */
tt_object_header *link_shell(tt_shell *shell, tt_object_header *target, int32_t planar);

/* Frees what a shell or mesh record owns (points and face list unless
 * borrowed, attribute arrays and name tables, strip chain, edge table),
 * leaving the record. Used by the release of shells and meshes. */
void free_shell_contents(tt_shell *shell);

/* The release routine of shells and meshes. */
void free_shell(tt_object_header *object, tt_release_list *pending);

/* The copy rule of shells and meshes (shell_copy.cpp): a new record that
 * owns copies of everything the source owns, its levels of detail
 * included; drawing caches start empty. */
tt_object_header *copy_shell_or_mesh(const tt_object_header *source, tt_object_header *owner);
