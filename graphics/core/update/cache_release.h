/*
 * cache_release.h - releasing what the draw side caches outside the
 * renditions: a segment's driver cache record, the per-update caches of a
 * display, and the release slots of draw-side records whose units are
 * still to come (hidden-surface lists, glyph-cache entries). A window's
 * deferral record goes with free_window_deferrals (update/quick_moves.h). A display's fonts go with release_display_fonts
 * (text/font_preparation.h).
 *
 * Releases never fail. Records come from the world's pool and go back
 * with their exact size. Runs on the thread that draws, or on the thread
 * that deletes a segment under the exclusive side of the database lock.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_display;
struct tt_net_rendition;
struct tt_octree;
struct tt_pixel_block;
struct tt_matrix;

/* ---- release slots of records owned by other units ----
 * Each frees one record of its unit and everything it holds; the unit
 * fills its own slot at start-up (hidden-line removal the hidden-surface
 * lists, the glyph caches their entries, the cut-geometry pass its
 * results, the simple shadows their records). A null slot means no record of that unit has been made, so
 * nothing is freed. */
struct tt_draw_release_hooks {
    void (*free_hidden_surface_lists)(void *lists);         // a segment's hidden-surface lists
    void (*free_glyph_cache_entry)(void *entry);            // one glyph-cache entry
    void (*free_cut_geometry)(void *result);                // a segment's cut-geometry result
    void (*free_simple_shadow)(struct tt_simple_shadow *shadow); // a segment's shadow record
};

/* Installs the slots (null empties them); answers the ones replaced. The
 * owning units fill their own slot and keep the others. */
tt_draw_release_hooks set_draw_release_hooks(const tt_draw_release_hooks *hooks);
/* The slots in force. */
const tt_draw_release_hooks *draw_release_hooks();

/* ---- a segment's driver cache record ---- */

/* A routine called once with the cached rendition and its data when the
 * record is freed, then forgotten. */
struct tt_driver_cache_callback {
    void (*routine)(tt_net_rendition *rendition, intptr_t data);
    intptr_t data;
};

/* The draw-side data the update keeps on a segment (tt_segment's
 * driver_cache). Every field may be null. */
struct tt_driver_cache {
    tt_pixel_block *shared;                   // one count held
    tt_net_rendition *rendition;              // one count held
    tt_octree *octree;                        // the spatial index (draw/octree.h), or null
    tt_driver_cache_callback *callback;       // pool record, or null
    void *window_deferrals;                   // tt_window_deferrals (update/quick_moves.h), or null
    tt_object_header *captured[2];            // lists of captured objects (linked by next), owned
    tt_object_header *pair[2];                // the two-object record: both objects owned
    void *hidden_surface_lists;               // free_hidden_surface_lists
    void *cut_geometry;                       // free_cut_geometry: cut edges and capping faces
    tt_matrix *hither_matrix;                 // the modelling matrix of the last hither computation
                                              // (one count held), or null
    int32_t cut_geometry_computed;            // -1 once the segment walk computed cut_geometry; 0: compute again
    struct tt_simple_shadow *simple_shadow;   // free_simple_shadow: the segment's shadow record, or null
};

/* A zeroed record (the caller stores it in the segment). */
tt_driver_cache *new_driver_cache();

/* Frees the driver cache record of a segment, if it has one: drops one
 * count of the shared block; when a rendition is held: enters the
 * rendition's display (its request section), frees the spatial index,
 * calls the callback once with the rendition and its data and frees it,
 * frees the window deferrals (free_window_deferrals with the rendition;
 * without one only the record's own memory), leaves the display and drops the
 * rendition's count; frees the captured objects, the two objects, the
 * hidden-surface lists, the cut geometry, the hither matrix and the simple-shadow record; frees the record and clears the
 * segment's field.
 * Other objects (includes, instances) carry no record: nothing happens.
 * This is the detach slot free_driver_cache_record. */
void free_driver_cache_record(tt_object_header *segment_or_instance);

/* ---- a display's caches ---- */

/* Frees the display's per-update lists of cutting planes and lights (the
 * nodes), of shells and meshes (the nodes, each dropping its counted
 * reference) and its two scratch arrays. Nothing for a display that
 * shares another display's caches. */
void free_display_caches(tt_display *display);

/* ---- names ---- */

/* True when the characters of `string` up to its NUL equal the start of
 * the record's text. An empty or null string, or a null record, answers
 * false. */
bool text_has_prefix(const tt_counted_text *record, const char *string);

/* Fills the release slots of this unit in the hook table (the detach slot
 * free_driver_cache_record). Run once by a static registration. */
void init_cache_release_hooks();
