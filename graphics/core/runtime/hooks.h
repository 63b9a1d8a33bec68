/*
 * hooks.h - the core's hook table: every routine the runtime, the segment
 * database and the attribute store call but a later subsystem supplies
 * (drivers, the update engine, geometry, text, colours, cameras, the
 * definitions code).
 *
 * There is one table, `core_hooks`, beside the system record rather than in
 * it: hooks are filled by code, not by the scene, so they outlive
 * TC_Reset_System and may be filled before the system first starts. Each
 * subsystem fills its own slots from one init function; tests fill single
 * slots through the setters the owning headers declare (the single-slot
 * setters answer the routine they replace, so a test can put it back). The
 * core reads a hook with a plain read of its slot.
 *
 * Every slot starts null. A null slot answers the no-effect default its
 * contract names: the caller skips the step (or, where the slot answers a
 * value, takes the default stated beside the slot). No slot is required.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/object.h"

struct tt_segment;
struct tt_condition_list;
struct tt_nurbs_curve;
struct tt_bounding;
struct tt_matrix;
struct tt_segment_window;
struct tt_geometry_shape;
struct tt_window_fields;
struct tt_attribute_view;

/* ---- start-up and reset (filled by the drivers, fonts, colours, the
 * definitions code and the QSet_ entry points; read by runtime/startup) ----
 * Option setters take a pathname list and an option string, as the QSet_
 * entry points do. */
struct tt_startup_hooks {
    void (*system_specific_start)();          // video memory and processor detection
    void (*reset_driver_configs)();           // reload the built-in per-card configurations
    void (*define_null_callback)();           // the callback name "null", for no function
    void (*define_default_colors)();          // the default colour names
    void (*define_fonts)();                   // the built-in stroked font
    void (*set_root_defaults)();              // default attributes of the root segment
    void (*register_drivers)();               // "Drivers' Start": driver-class segments under "?driver"
    void (*print_version)();                  // the version banner
    void (*qset_driver_options)(const char *pathnames, const char *options);
    void (*qset_heuristics)(const char *pathnames, const char *options);
    void (*qset_rendering_options)(const char *pathnames, const char *options);
    void (*qset_color)(const char *pathnames, const char *options);
    void (*qset_visibility)(const char *pathnames, const char *options);
    void (*qset_text_font)(const char *pathnames, const char *options);
    void (*delete_segment)(const char *pathname);
    // null: no profile; the environment alone is read
    const char *(*profile_value)(const char *name);  // the recorded profile source, after the environment
    const char *(*command_line)();                   // the process's command line; null: none

    // Routines TC_Reset_System calls, in this order, after setting
    // `resetting` and before the thread contexts and the pool are freed.
    void (*remove_driver_configs)();          // drop every per-card driver configuration
    void (*stop_drivers)();                   // stop and free every started driver of both lists
    // Called only while `running_updates` is positive. Must return only
    // once the update interrupt thread has ended (joined), never after a
    // mere request to stop.
    void (*stop_update_interrupt_thread)();
    void (*shut_down_font_engine)();          // the outline-font engine
    void (*purge_glyph_cache)();
    void (*unregister_window_classes)();
};

/* ---- the scene's part of start-up (filled by the definitions code's
 * init; read by runtime/startup) ----
 * Kept apart from tt_startup_hooks, which set_startup_hooks replaces
 * whole: these steps stay in place while a caller swaps the phases. A null
 * slot skips its step. */
struct tt_scene_startup_hooks {
    // In the "Define Fonts" phase, once the root segment has its defaults:
    // the default aliases and the library segments they name.
    void (*define_default_aliases)();
    // The environment start-up; `picture_only` non-zero stops after
    // "?picture".
    void (*environment_startup)(int32_t picture_only);
    // The continuous-update step, once the started world is published.
    void (*continuous_update_step)();
};

/* ---- deletion (filled by the update engine, the drivers and the text
 * code; read by database/delete) ----
 * Until a slot is filled, the step it serves does nothing; a null
 * driver_started answers "not started". */
struct tt_deletion_hooks {
    void (*release_item_display_lists)(tt_object_header *item, tt_object_header *driver);
    void (*release_segment_display_lists)(tt_segment *segment, tt_object_header *driver);
    bool (*driver_started)(const tt_object_header *driver_attribute);
    // A started driver is deleted: after its display lists throughout its
    // segment's subtree were released and the subtree's draw-side caches
    // freed, flags the drivers whose parent or previous driver it is,
    // stops and frees it (requests 1 then 5) and sets its state to 2.
    void (*stop_driver)(tt_object_header *driver_attribute);
    void (*driver_deleted)(tt_object_header *driver_attribute);    // every deleted driver
    void (*image_deleted)(tt_object_header *image);                // drops its texture reference
    void (*text_deleted)(tt_object_header *text);                  // deletes per-character records
    void (*string_cursor_deleted)(tt_object_header *cursor);
    void (*mark_display_lists_stale)(tt_segment *segment);
    void (*release_condition_names)(tt_condition_list *conditions);
    void (*merge_attribute_records)(tt_object_header *earlier, tt_object_header *later);  // streaming fold
};

/* ---- detaching (filled by the drivers and the colour-definition code;
 * read by database/detach and database/delete) ----
 * A driver leaves the system's driver list; a colour definition unlinks
 * each of its uses; the draw side frees the cache record of a segment or
 * instance. Null: the object needs nothing. */
struct tt_detach_hooks {
    void (*unlink_driver)(tt_object_header *driver);
    void (*release_color_definition_uses)(tt_object_header *definition);
    void (*free_driver_cache_record)(tt_object_header *segment_or_instance);
};

/* ---- the attribute store's part in copies, deletions and includes
 * (filled by the attribute store; read by database/copy, database/delete
 * and database/includes) ----
 * The store keeps style references and reconciles a segment's derived
 * state (flags, counters, window flags) with its attributes; the database
 * asks it at the steps below. A null slot: the step does nothing (a null
 * style_source answers no source, a null color_counts_transparency false,
 * a null open_default_segment opens nothing). */
struct tt_store_hooks {
    // Opens "?picture" (streaming) for an entry that inserts while nothing
    // is open, as the store does for Set_ entries; true when it opened it.
    bool (*open_default_segment)();
    // The source segment a style reference names, or null.
    tt_segment *(*style_source)(const tt_object_header *style_reference);
    // A style reference was linked: the styled segment takes its source's
    // attributes, leaving out the types it sets itself.
    void (*style_linked)(tt_object_header *style_reference);
    // A style reference of `segment` goes: every live attribute of its
    // source (nested styles followed) is reconciled as removed.
    void (*style_removed)(tt_segment *segment, tt_object_header *style_reference);
    // Re-derives the window and quick-move flags of a segment from its
    // attributes after a style or window source went.
    void (*rederive_window_flags)(tt_segment *segment);
    // Whether a colour attribute of a geometry item counts as transparency
    // in its segment (a texture or a non-zero transmission).
    bool (*color_counts_transparency)(const tt_object_header *color);
};

/* ---- matrix arithmetic (filled by the math code; read by
 * database/bounding and database/change_marks) ----
 * Matrices are 4 x 4 floats, row vectors times matrix. A null product
 * answers `b` unchanged; null transform_points copies the points
 * unchanged. Called per item or per segment, never per point. */
struct tt_matrix_arithmetic_hooks {
    void (*product)(const float *a, const float *b, float *out);  // out = a b (out may be a or b)
    void (*transform_points)(int32_t count, const float *points, const float *matrix, float *out);
};

/* ---- driver options (filled by the drivers; read by attributes/) ----
 * Whether a driver-options record names "isolated" and with which value,
 * starting pending displays, and moving a driver between the system's
 * driver lists. Null names_isolated: the store does not move drivers. */
struct tt_driver_list_hooks {
    bool (*names_isolated)(const tt_object_header *driver_options, bool *on);
    void (*start_pending_displays)();
    void (*move_driver)(tt_object_header *driver, bool isolated);  // unlink, then push/append
};

/* ---- window colours in streaming mode (filled by the colour code; read
 * by attributes/) ----
 * Whether a colour's data names the window or window contrast targets and,
 * if so, a second data holding only those targets (freed with the second
 * routine). Null window_part: no colour names a window part. */
struct tt_window_color_hooks {
    const void *(*window_part)(const void *color_data);
    void (*free_window_part)(const void *window_data);
};

/* ---- display drivers (filled by the driver framework; read by
 * attributes/driver and attributes/driver_classes) ----
 * A driver function takes the driver record and a request code and
 * answers the request (0: refused). */
struct tt_driver;
using tt_driver_function = int32_t (*)(tt_driver *driver, int32_t request);
struct tt_driver_hooks {
    // The working entry function of a driver known by name ("MSW",
    // "OpenGL"), or null. Null slot or answer: the driver is absent.
    tt_driver_function (*entry_by_name)(const char *name);
    // What an absent driver answers to a request (the report that it is
    // not available, on request 0). Null: 0, silently.
    int32_t (*report_not_available)(tt_driver *driver, int32_t request, const char *name);
    // Starts each instance subsegment of a driver-class segment that has
    // no display yet with `entry`. Null: nothing starts.
    void (*start_instances)(tt_driver_function entry, tt_driver *class_driver);
};

/* ---- root defaults (filled by the code of each attribute whose entry
 * point sets a default of the root segment; read by
 * attributes/root_defaults) ----
 * Start-up sets the root's defaults through the attributes' own entry
 * points, in a fixed order. Each slot is the entry point (or a routine of
 * the same effect) of an attribute kind whose code lies outside the
 * attribute defaults module; the module that builds the entry point fills
 * its slot. A null slot: that default is not set (the root carries no
 * record of the kind). */
struct tt_root_default_hooks {
    void (*dolly_camera)(double x, double y, double z);         // the default camera record
    void (*translate_object)(double x, double y, double z);     // the identity modelling matrix
    void (*translate_texture)(double x, double y, double z);    // the identity texture matrix
    void (*set_callback)(const char *bindings);                 // callback points bound to "null"
    void (*set_color)(const char *colors);
    void (*set_color_map)(const char *entries);
    void (*set_null_driver)();                                  // the driver attribute of the null driver
    void (*set_driver_options)(const char *options);
    void (*set_handedness)(const char *handedness);
    void (*set_heuristics)(const char *heuristics);
    void (*define_glyph)(const char *name, int32_t length, const char *program);
    void (*set_rendering_options)(const char *options);
    void (*set_text_font)(const char *options);
    void (*set_text_path)(double x, double y, double z);
    void (*set_visibility)(const char *visibility);
    void (*set_window)(double left, double right, double bottom, double top);
    void (*set_window_frame)(const char *frame);
};

/* ---- single slots ---- */

/* Finds the window record of a segment with a window of its own; false
 * when it has none. Filled by the attribute store. Null: segments have no
 * window record and marks carry no damage regions through them. */
using tt_segment_window_lookup = bool (*)(tt_segment *segment, tt_segment_window *out);

/* Called with (segment, old word, new word) when the change word of a
 * segment with an activity callback changes; filled by the attribute
 * store. Null: no notification. */
using tt_activity_notifier = void (*)(tt_segment *segment, uint32_t old_word, uint32_t new_word);

/* The matrix of a modelling matrix attribute; filled by the matrix code.
 * Null: attribute lists contribute no matrix. */
using tt_modelling_matrix_reader = const tt_matrix *(*)(const tt_object_header *attribute);

/* Runs the display update; filled by the update engine. Null: the
 * continuous-update step has nothing to run. */
using tt_update_routine = void (*)();

/* Re-checks a camera with an automatic near limit after the segment's
 * volume changed from `old_volume`; filled by the camera code. Null: no
 * check. */
using tt_near_limit_check = void (*)(tt_segment *segment, const tt_bounding *old_volume);

/* Shells and meshes: rotates the change counters of their drawing caches;
 * filled by the geometry code. Null: nothing to rotate. */
using tt_shell_counter_rotation = void (*)(tt_object_header *shell);

/* The shape of a shell, mesh or polycylinder item (false for any other
 * item), and the index of the edge between two vertices of a shell (-1
 * when there is none); filled by the geometry code. Null: faces, edges,
 * vertices, regions and levels of detail of geometry cannot be opened. */
using tt_geometry_shape_query = bool (*)(const tt_object_header *item, tt_geometry_shape *shape);
using tt_shell_edge_query = int32_t (*)(tt_object_header *shell, int32_t low, int32_t high);

/* Marks the display-list cache entries of a segment stale before its
 * geometry changes; filled by the driver that keeps such caches. Null:
 * nothing to mark. */
using tt_display_list_staler = void (*)(tt_segment *segment);

/* Tessellates a short-form NURBS curve into `count` points of a pool array
 * the caller frees (count * 3 floats); filled by the curve code. Null: a
 * short-form curve has no volume. */
using tt_curve_tessellator = float *(*)(const tt_nurbs_curve *curve, int32_t *count);

/* Finds a defined callback name: answers its definition record (the
 * caller adds its own reference) and its routine, or null when the name is
 * not defined; filled by the definitions code. Null: no event checker can
 * be named. */
using tt_callback_name_lookup = tt_object_header *(*)(const char *name, int32_t length, void (**routine)(void));

/* The name of a callback-name definition record, as the listing prints it;
 * filled with the lookup. Null: the listing prints no name. */
using tt_callback_name_text = tt_counted_text (*)(const tt_object_header *record);

/* Cuts the string history of every driver of the world's first driver
 * list to `limit` entries; filled by the driver code, which owns the
 * histories. Null: nothing to cut. */
using tt_history_trimmer = void (*)(int32_t limit);

/* The process heap request of the memory pool (tests fill it to make the
 * heap refuse). Null: malloc. */
using tt_heap_request = void *(*)(size_t size);

/* Fills the view of its type from an attribute record (the view comes
 * zeroed); filled by the code of each attribute type. Null: the view stays
 * zero. */
using tt_attribute_reader = void (*)(const tt_object_header *record, tt_attribute_view *view);

/* Stores a colour record's targets-given mask; filled by the colour code.
 * Null: the mask cannot be changed. */
using tt_targets_given_writer = void (*)(tt_object_header *color, uint32_t mask);

/* The window fields of a window record or driver attribute; filled by the
 * window and driver code. Null: reconciliation finds no window fields. */
using tt_window_fields_reader = tt_window_fields *(*)(tt_object_header *record);

/* Merges a local record into the net value being folded; filled by the
 * code of each attribute type whose net value is built rather than taken
 * whole. `net` is null for the first contributing record, else the built
 * record (reference count 1, the fold's own); `locks` are the fold's lock
 * words (LOCK_WORDS) for the types whose merge leaves out locked parts.
 * Answers the built record: `net` merged in place, or a new record with
 * reference count 1 (the routine then releases `net`). Null: the nearest
 * record replaces the net value whole. */
using tt_net_merge = tt_object_header *(*)(tt_object_header *net, const tt_object_header *local,
                                           const uint32_t *locks);

/* Frees a list of the system's enumerated fonts (text/gdi_fonts.h) and
 * sets it null; filled by the font code, which alone fills such lists.
 * Null: the list is empty, there is nothing to free. */
struct tt_gdi_font_entry;
using tt_font_list_release = void (*)(tt_gdi_font_entry **list);

/* ---- shells (filled by the geometry code's init, geometry_init; read
 * by the attribute code that sets and shows per-element values) ----
 * Each slot works on one shell or mesh, once per setting or query. */
struct tt_shell;
struct tt_shell_geometry_hooks {
    // Makes the per-edge arrays named by the EDGE_ bits (building a
    // shell's edge table first when it has none). Null: nothing is made;
    // the caller finds the arrays missing and sets nothing.
    void (*prepare_edges)(tt_shell *shell, uint32_t bits);
    // Makes the per-face arrays named by the FACE_ bits. Null: as above.
    void (*prepare_faces)(tt_shell *shell, uint32_t bits);
    // Computes the vertex normals of a shell or mesh (explicit ones stay)
    // and sets SHELL_NORMALS_DONE. Null: none computed; only explicit
    // vertex normals are shown.
    void (*vertex_normals)(tt_shell *shell);
    // Computes every face plane of a shell or mesh and sets
    // SHELL_FACE_PLANES. Null: none computed; only explicit face normals
    // are shown.
    void (*face_planes)(tt_shell *shell);
    // Gives the triangle-strip sets of one region of a shell a face
    // pattern code (face flags, pattern, strip change marks) while the
    // system draws regions as strip sets; answers false, changing
    // nothing, otherwise. Null or false: the caller marks the shell's
    // faces changed so that the strips are grouped again.
    bool (*pattern_region_strips)(tt_shell *shell, int32_t region, int32_t code);
};

/* Makes an unlinked image of width x height pixels of `format` copied
 * from `pixels` (geometry/image.h, the short form of new_image_record),
 * for the textures that stand in for a missing source; filled by the
 * image code. Null: no image is made and the stand-in has none. */
struct tt_image;
using tt_image_maker = tt_image *(*)(int32_t width, int32_t height, int32_t format, const void *pixels);

/* Copying segments (database/copy.h, which holds the full contract and
 * the registration helpers). An attribute copier answers a new pool record
 * of the source's type with the type's own fields duplicated (what the
 * record owns copied, what it holds counted once more), or null when the
 * type is not copied; `owner` is the segment or geometry item the copy
 * will belong to. A geometry copier does the same for one item; `owner` is
 * the copy's segment, or null inside a level of detail. The caller fills
 * the header and the attribute list of either. Null slot: records of the
 * type are left out of copies. */
using tt_attribute_copier = tt_object_header *(*)(const tt_object_header *source, tt_object_header *owner);
using tt_geometry_copier = tt_object_header *(*)(const tt_object_header *source, tt_object_header *owner);

/* Selection events (type 83) are made by the selection code; the event
 * queue asks it about them through these slots (runtime/events.h). Null
 * slots: a selection event is always wanted and never interrupts. */
struct tt_event_hooks {
    // True while the selection event is still wanted at the front of the
    // queue (its drivers live and accepting, hits left after dropping the
    // deleted ones at its front).
    bool (*selection_event_wanted)(tt_object_header *event);
    // True when the selection event has a hit of location kind 1 or 2.
    bool (*selection_event_interrupts)(tt_object_header *event);
};

/* The draw side's services that the standard driver actions (draw/)
 * call but the update traversal supplies; filled by it.
 *
 * The culling test of the view for a cuboid in world coordinates: 0
 * outside the view, 1 inside, 2 crossing, plus 4 when it falls under the
 * size limit. Null: every box is inside (the occlusion index then culls
 * by its queries alone).
 *
 * Drawing a closed device-coordinate outline of an item as triangles
 * coloured by the item's lit face colour (count points, the last repeating
 * the first). Null: such outlines go to the display's polygon action. */
struct tt_net_rendition;
struct tt_dc_point;
using tt_view_cull_test = int32_t (*)(tt_net_rendition *rendition, const tt_bounding *cuboid);
using tt_face_triangles_drawer = void (*)(tt_object_header *item, tt_net_rendition *rendition, int32_t count,
                                          const tt_dc_point *points);

/* The polyhedron action of the cut-geometry pass (draw/cut_walk.h):
 * turns a shell or mesh into triangle-strip sets for the pass's
 * draw_3d_tristrip (the drawing of polyhedra as strip sets with local
 * transparency). Null: the shell and mesh actions of the table in use
 * stay. */
using tt_cut_polyhedron_action = void (*)(tt_net_rendition *rendition, tt_object_header *item);

/* The lit colour (red, green, blue, alpha) of an object-space point of a
 * strip set: carried through the modelling matrix first, then lit with the
 * face part's lights, the material and the plane. The sorted replay of
 * transparent strips calls it for sets captured with object-space points.
 * Null: such points are lit as they are. */
struct tt_material;
using tt_world_point_lighter = void (*)(tt_net_rendition *rendition, const tt_material *material, const float *point,
                                        const float *plane, float *color);

/* ---- the draw side's routines the update traversal calls (filled by
 * the draw and text units that own them; read by update/) ----
 * Each is called once per tree, item or run, never per point. */
struct tt_octree;
struct tt_glyph_bitmap;
struct tt_display_font;
using tt_text_encoding = uint8_t;  // as database/encodings.h names it
struct tt_update_draw_hooks {
    // Frees a segment's occlusion index with what it holds (the driver
    // cache record's release calls it with the cached rendition, or null).
    // Null: the index is not freed.
    void (*free_octree)(tt_octree *tree, tt_net_rendition *rendition);
    // A private copy of a glyph-cache entry (its bitmap, run form, one more
    // reference on its source and texture) that a captured raster text
    // item keeps until it is drawn. Null: the item keeps no glyph.
    tt_glyph_bitmap *(*copy_glyph_entry)(const tt_glyph_bitmap *glyph);
    // The width in pixels of `count` characters in the rendition's text
    // font, written to *width; answers -1 when a fallback font measured
    // any character, else 0. Null: the width is 0.
    int32_t (*measure_text_width)(tt_net_rendition *rendition, int32_t count, const char16_t *codes,
                                  tt_text_encoding encoding, float *width);
    // Cut device-coordinate lines (n > 0 a polyline of n points, n <= 0
    // -n points in pairs) and triangles (n > 0 a strip, n <= 0 -n points
    // in threes) against the rendition's cutting planes and window, and
    // hand the pieces to the table in use; `request` holds CLIP_ bits
    // (update/clip_requests.h). Null: the run is captured uncut.
    void (*clip_draw_lines)(tt_net_rendition *rendition, int32_t n, const tt_dc_point *points,
                            const uint32_t *colors, const float *first_quads, const float *second_quads,
                            const float *parameters, int32_t width, intptr_t extra, uint32_t request);
    void (*clip_draw_triangles)(tt_net_rendition *rendition, int32_t n, const tt_dc_point *points,
                                const uint32_t *colors, const float *first_quads, const float *second_quads,
                                const float *parameters, int32_t width, intptr_t extra, uint32_t request);
    // Draws `count` characters at `anchor` through the font's own draw
    // routine (preparing the font first); answers -1 when drawn. Null: a
    // replayed font text item is not drawn.
    int32_t (*draw_text_by_font)(tt_net_rendition *rendition, tt_display_font *font, const tt_dc_point *anchor,
                                 int32_t count, const char16_t *characters, const void *records);
    // The request handler a new display record installs on its driver
    // (the standard answers to driver requests). Null: the driver keeps
    // the handler it had.
    tt_driver_function default_request_handler;
};

/* The entry a styled device polyline reports to the selection measuring
 * it (queries), after a flush in which a catcher set the hit flag of the
 * display's selection hit record (draw/selection_record.h) for the piece
 * of index `index`: the selection appends the entry as its hit mode asks
 * and answers true when the drawing stops at its first hit. Called once
 * per piece while a selection records, never while drawing. Null: no
 * entry is kept and the drawing goes on (false). */
struct tt_selection_detail;
using tt_selection_hit_entry_recorder = bool (*)(const tt_net_rendition *rendition, tt_selection_detail *record,
                                                 int32_t index);

/* ---- the draw side's actions that text hands its strokes to (filled by
 * draw/hidden_surface_passes; read by text/stroked_text) ----
 * Set once per stroked text item into the item's derived action table. */
struct tt_text_draw_hooks {
    // The 3D polyline action that defers a transparent or anti-aliased
    // line to the depth-sorted transparent drawing. Null: the strokes go
    // to the table's own polyline action, drawn at once.
    void (*defer_transparent_polyline)(tt_net_rendition *rendition, tt_object_header *line);
};

/* The table. Slots are grouped by the subsystem that reads them. */
struct tt_core_hooks {
    // runtime/
    tt_startup_hooks startup;
    tt_heap_request heap_request;
    tt_release_routine release_routines[OBJECT_TYPE_COUNT];
    tt_callback_name_lookup callback_name_lookup;
    tt_callback_name_text callback_name_text;
    tt_history_trimmer string_history_trimmer;
    tt_event_hooks events;
    tt_font_list_release font_list_release;
    tt_scene_startup_hooks scene_startup;

    // database/
    tt_deletion_hooks deletion;
    tt_detach_hooks detach;
    tt_segment_window_lookup segment_window_lookup;
    tt_activity_notifier activity_notifier;
    tt_modelling_matrix_reader modelling_matrix_reader;
    tt_update_routine display_update_routine;
    tt_near_limit_check near_limit_check;
    tt_shell_counter_rotation shell_counter_rotation;
    tt_geometry_shape_query geometry_shape_query;
    tt_shell_edge_query shell_edge_query;
    tt_display_list_staler display_list_staler;
    tt_curve_tessellator curve_tessellator;
    tt_attribute_copier attribute_copiers[LAST_ATTRIBUTE_TYPE + 1];
    tt_geometry_copier geometry_copiers[LAST_GEOMETRY_TYPE - FIRST_GEOMETRY_TYPE + 1];
    tt_store_hooks store;
    tt_matrix_arithmetic_hooks matrix_arithmetic;

    // attributes/
    tt_driver_list_hooks driver_list;
    tt_window_color_hooks window_color;
    tt_driver_hooks drivers;
    tt_root_default_hooks root_defaults;
    tt_attribute_reader attribute_readers[LAST_ATTRIBUTE_TYPE + 1];
    tt_targets_given_writer targets_given_writer;
    tt_window_fields_reader window_fields_reader;
    tt_net_merge net_merges[LAST_ATTRIBUTE_TYPE + 1];
    tt_shell_geometry_hooks shell_geometry;
    tt_image_maker image_maker;

    // draw/
    tt_view_cull_test view_cull_test;
    tt_face_triangles_drawer face_triangles;
    tt_cut_polyhedron_action cut_polyhedron;
    tt_world_point_lighter world_point_lit_color;
    tt_selection_hit_entry_recorder selection_hit_entry;

    // update/
    tt_update_draw_hooks update_draw;

    // text/
    tt_text_draw_hooks text_draw;
};

/* The one hook table of the process; zero (every slot null) until a
 * subsystem fills its slots. */
extern tt_core_hooks core_hooks;
