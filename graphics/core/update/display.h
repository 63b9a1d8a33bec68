/*
 * display.h - the display record: one instance of a driver, made when the
 * driver answers its creation request and freed by the free request.
 *
 * A driver-class segment under "?driver" holds one instance subsegment per
 * output ("opengl/window0"); each instance carries a driver attribute, the
 * tt_driver record, whose display field points at the tt_display made here.
 * The record holds the display's own action table and the table in use,
 * the driver options in force at the instance segment, the window geometry,
 * the device information the driver reports, the display's work lists and
 * its net rendition kept between updates.
 *
 * Life: created (request 4, create_display_record) -> started (request 0:
 * window open, driver flag started) -> updated (request 3) -> stopped
 * (request 1) -> freed (request 5; driver flag dead). A failed start frees
 * the record at once. The record comes zeroed from the pool; the initial
 * values besides zero are set by create_display_record.
 *
 * Every request to a display runs inside its critical section while the
 * system runs threaded (the default request handler enters it).
 */
#pragma once

#include <cstdint>

#include "runtime/events.h"
#include "runtime/object.h"
#include "update/font_table.h"
#include "update/display_caches.h"
#include "update/driver_actions.h"
#include "attributes/driver_options.h"  // tt_display_options: the driver options in force at a display
#include "update/window_drawing.h"

namespace platform {
class CriticalSection;
}
struct tt_driver;
struct tt_color_plan;
struct tt_deferred_item;
struct tt_font_name;
struct tt_priority_queue;
struct tt_deferred_block;
struct tt_hidden_item_node;
struct tt_hidden_item_group;
struct tt_transparent_shell_heap;
struct tt_dc_primitive_batch;
struct tt_hidden_line_state;
struct tt_segment_info;
struct tt_octree;

/* The change word value that means "redraw everything". */
constexpr int32_t DISPLAY_REDRAW_ALL = 0x4119F;


/* The device information block: cleared and refilled by the device
 * defaults, then by the driver's get_device_info. */
struct tt_device_info {
    int32_t first_color_index;
    int32_t color_count;
    int32_t maximum_color_count;
    int32_t default_cube_size;
    int32_t pixels[2];                 // x, y
    int32_t pixel_origin[2];
    float physical_size[2];            // centimetres
    float extents[4];                  // x min, x max, y min, y max
    int32_t color_mode;                // 0 colour-mapped, 1 direct colour, 2 grey scale
    int32_t intensity_levels;
    int32_t window_frame_width;
    int32_t double_buffering;          // the device's double-buffering kind; 0: none
    int32_t cube_preset[4];            // r, g, b and start
    int32_t display_present;
    int32_t locater_present;
    int32_t keyboard_present;
    int32_t locater_buttons;
    const char *driver_type;           // null until the device information was gathered
    const char *revision;
    const char *display_type;
    const char *locater_type;
    int32_t windowing_system;          // non-zero: the device is a window of a windowing system
    int32_t gamma_allowed;             // -1 in a new display
    int32_t capabilities[2];           // read by the drawing code
    int32_t driver_text_measurement;   // non-zero: text extents are measured by the driver
    int32_t z_depth_bits;
    float z_maximum;
    uint8_t intensity_table[256];
    float line_pattern_scale;
    float line_weight_scale;
    int32_t quick_move_methods[8];     // zero-terminated list of supported methods
    int32_t hardware_lights;
    int32_t hardware_cutting_planes;
    int32_t shading;
    int32_t lighting;
    int32_t stereo;
    int32_t anti_alias;
    int32_t turns_pages;               // non-zero: "landscape orientation" turns the device's pages
                                       // (its x and y are exchanged when the window is placed)
};

/* Window geometry and colour allotment, computed from the device
 * information and the driver options. */
struct tt_window_geometry {
    float extents[4];                  // window extents in pixels: x min, x max, y min, y max
    int32_t pixel_origin[2];
    int32_t pixel_size[2];
    float pixels_per_cm[2];            // x, y
    float pixel_aspect_ratio;          // pixels per cm x / y
    float size_cm[2];
    int32_t origin_fixed;              // non-zero: the window's pixel origin is kept as the device gave it
    float frame_width;                 // pixels around a driver segment's window kept for its frame
    int32_t first_fixed_color;         // colour allotment
    int32_t allotted_colors;
    int32_t cube_request;
    int32_t cube_sizes[3];             // the colour cube
    int32_t cube_entries;
    int32_t cube_start;
    int32_t cube_strides[3];
    int32_t cube_highest[3];
};

/* A queue of the display's work lists: head and the link to append at
 * (the address of head when empty). */
struct tt_display_queue {
    void *head;
    void **tail;
};

/* The three quick-move lists: items drawn by this update, a second list,
 * and the items to erase at the next update; and the quick-moves method. */
struct tt_quick_move_lists {
    tt_deferred_item *draw;
    tt_deferred_item *second;
    tt_deferred_item *undraw;
    tt_deferred_item **draw_tail;      // the first two lists start empty (tail = address of head)
    tt_deferred_item **second_tail;
    int32_t method;                    // the quick-moves method in force
};

/* An object a display holds a reference to until it stops. */
struct tt_display_reference {
    tt_display_reference *next;
    tt_object_header *object;
};

/* Named halftone fill patterns and level patterns. */
constexpr int DISPLAY_NAMED_PATTERNS = 17;
constexpr int DISPLAY_LEVEL_PATTERNS = 65;
constexpr int DISPLAY_STATISTICS = 13;

struct tt_segment_path;
struct tt_selection_context;
struct tt_selection_callback_node;

struct tt_display {
    tt_driver *driver;                 // the owner (set when made, and again by request 0)
    tt_segment *driver_segment;        // the instance segment (set by request 0)
    char *instance_name;               // the instance segment's name, or null
    int32_t instance_name_size;        // bytes allocated (name length + 1), 0 when none
    void *driver_private;              // the driver's own record, set by start_device
    void *opengl_private;              // the OpenGL driver's record (the same as driver_private)
    platform::CriticalSection *section;
    int32_t section_depth;             // times the request handler holds the section on this record
    tt_driver_actions own_actions;
    tt_driver_actions *actions;        // the table in use; the own actions except during a pass
    tt_display_options options;
    int32_t ancestor_folding;          // -1 while the attributes above the driver segment are folded
                                       // into the display; driver options apply only while non-zero
    int32_t picture_open;              // non-zero while an update or an information request has
                                       // the device prepared
    int32_t window_open;               // non-zero while started and its window exists
    int32_t temporary_window;          // non-zero while a request made a window of its own
    tt_window_geometry geometry;
    int32_t change_word;               // what must be redrawn; DISPLAY_REDRAW_ALL: everything
    int32_t pending_change_word;
    tt_window_handle window;           // what create_window answered
    tt_window_handle second_window;    // a window supplied from outside ("use window id")
    int32_t window_insets[4];          // left, right, bottom, top, in pixels; filled by get_physical_info
    tt_device_info device;
    void *fill_patterns[DISPLAY_NAMED_PATTERNS + DISPLAY_LEVEL_PATTERNS];
    int32_t fill_pattern_size;
    int32_t fill_pattern_row_width;
    int32_t *color_index;              // pool, one word per allotted colour, or null
    int32_t color_index_count;
    void *aligned_array;               // heap block; its base lies the offset byte stored just before it
    float *color_table;                // pool, three floats per colour (-1 unset), or null
    int32_t color_table_count;
    int32_t color_cube_allocated;
    int32_t first_update_done;
    tt_display_reference *referenced;  // objects held until the display stops
    tt_display_queue queues[3];        // created empty
    int32_t work_word;                 // -1 in a new display
    uint32_t serial;                   // serial numbers the drawing code hands out
    tt_net_rendition *root_rendition;  // the display's net rendition kept between updates (counted)
    tt_quick_move_lists quick_moves;
    tt_driver *auxiliary_driver;       // an off-screen driver of the display (counted), or null
    tt_object_header *owned[2];        // two further counted objects released by request 1
    tt_font_name *font_names;    // the display's font name list
    void *text_entries;                // list of text entries (text, then entry)
    void *cut_geometry;                // cut-geometry state, or null
    int32_t statistics[DISPLAY_STATISTICS];  // cleared by every update request
    int32_t update_requests;           // update requests answered since the display started
    // Damage reported while the display's own update ran (both set by
    // handle_redraw_request, update/redraw_requests.h), and the draw side's
    // per-update caches (update/display_caches.h).
    int32_t repeat_update[2];
    tt_display_caches caches;
    tt_display_fonts fonts;            // the font table (update/font_table.h); zero: empty
    tt_priority_queue *ordered_queue;  // the ordered-drawing queue during an update, or null

    // ---- update interruption and the window's clip guard
    //      (runtime/events.h, runtime/purge.h) ----
    tt_display_interruption interruption;
    float clip_guard;                  // pixels the window's clip rectangle is widened by

    // ---- a selection in progress (the attribute folding reads it) ----
    int32_t selection_in_progress;     // non-zero while the display performs a selection
    int32_t selection_event;           // its event kind: SELECTION_EVENT_ (attribute_folding.h)
    // ---- colour resolution (update/device_colors.h, update/color_folding.h) ----
    // Colour mode, level count and level table are the device block's
    // (color_mode, intensity_levels, intensity_table); the colour table of a
    // colour-mapped display is color_table, searched from
    // device.first_color_index up to color_table_count - 1.
    uint32_t black_and_white[2];       // the two colours a display forcing black-and-white draws with
    int32_t default_color_slot;        // the colour-map slot of colour items that name none
    int32_t hidden_line_state;         // the hidden-line state of the update in progress
    int32_t fast_hidden_line_pass;     // the pass of fast hidden-line drawing (2, 3, 5 ...), 0 outside
    int32_t resolve_colors;            // non-zero: colours are resolved after every colour attribute
    // ---- view folding (update/view_folding.h) ----
    int32_t fast_hidden_line_capable;  // non-zero: the device draws "fast hidden line" itself
    int32_t stereo_requested;          // -1 once a rendition turned stereo on: both eyes are drawn
    int32_t depth_state_stale;         // -1 when a depth or screen range changed what depth maps to
    // ---- depth-sort capture and transparency ordering (update/depth_sort_capture.h,
    //      update/transparency_ordering.h, update/dc_primitive_batch.h) ----
    tt_hidden_item_node *capture_list;       // captured primitives, newest first
    int32_t capture_count;
    tt_deferred_block *capture_blocks;       // blocks holding captured records, newest first
    tt_hidden_item_group *open_group;        // when set, captured nodes go to its list
    tt_object_header *current_item;          // the item being drawn or selected (its priority goes with
                                             // captures; the intermediate-mode interface reads it), or null
    tt_transparent_shell_heap *shell_heap;   // while one captured list is drawn, or null
    int32_t sorted_transparency;             // -1 while captured items are being drawn
    tt_dc_primitive_batch *primitive_batch;  // made on first need, freed when the display stops
    float widest_native_line;                // widest line weight the device draws itself; 1 in a new display
    // ---- the drawing state the intermediate-mode interface reads
    //      (draw/im_interface.h); kept by the segment walk ----
    tt_segment_path *segment_path;     // the current segment path, innermost first, or null
    // ---- outline text (text/outline_text.h) ----
    int32_t outline_text_triangles;    // non-zero: the driver takes outline text as device triangles
    // ---- windows, deferred items and quick moves drawn after the root
    //      (update/window_drawing.h) ----
    tt_window_drawing windows;
    // ---- hidden-line drawing (draw/hidden_lines.h) ----
    tt_hidden_line_state *hidden_lines;  // the state of the hidden-line pass, or null
    tt_object_header *current_segment;   // the segment being drawn (not counted), or null
    int32_t polygon_text;                // non-zero: visible text faces are merged into outlined polygons
    // ---- colour planning (update/color_planning.h) ----
    tt_color_plan *color_plan;         // the colour-table plan of a colour-mapped display, or null
    // ---- images drawn by rows (update/image_rows.h) ----
    // The built-in fill patterns are fill_patterns[code]: fill_pattern_size
    // rows (4 or 8: a byte a row, 16: a 16-bit word a row), the first
    // column a row's most significant bit (update/halftone_patterns.h).
    int32_t fill_pattern_flipped;      // non-zero: the table's rows run from the top of the pattern down
    int32_t driver_draws_images;       // non-zero: the driver draws images itself (no default routine)
    // ---- derived action tables (update/driver_actions.h) and the passes
    //      of hidden surfaces and transparency (draw/hidden_surface_passes.h) ----
    tt_driver_actions *lifted_actions;   // tables lifted off the table in use, the latest first,
                                         // linked through their parent word; null when none
    tt_driver_actions *lifted_floor;     // the table in use when the innermost lift was made: never
                                         // popped while tables are lifted
    tt_deferred_draw_item *depth_peeling_items;  // items set aside by depth peeling, newest first
    int32_t depth_peeling_layers;        // layer count of the depth-peeling pass in force
    float depth_peeling_minimum_area;    // its minimum area (below 0: pixels; else a percentage)
    // ---- the default update action (draw/default_update.h) ----
    int32_t window_position[4];        // whole-pixel window extents when the window was made or last
                                       // moved: x min, x max, y min, y max
    float statistics_box[2];           // height and width of the statistics overlay box; never shrinks
    uint32_t requested_passes;         // the pass request of the root rendition last built
    int32_t color_consolidation_levels; // grey levels the "color consolidation" option leaves
    int32_t interrupt_thread_counted;  // -1 while the running update counts itself among the updates
                                       // that use the update interrupt thread
    // ---- the render passes of the segment walk (draw/render_passes.h) ----
    tt_octree *octree_in_use;          // the octree whose culled marks the walk reads, or null
    int32_t partial_depth_clear;       // non-zero: clearing the depth buffer of a window rectangle
                                       // leaves the rest intact, so clears may be skipped
    // ---- the segment walk (draw/segment_walk.h) ----
    int32_t in_tree_callback;          // -1 while a "draw segment tree" routine may call back into the walk
    tt_segment_info *tree_callbacks;   // the records handed to those routines, innermost first (pool)
    int32_t drawn;                     // -1 once the walk drew something of the update
    int32_t shadow_image;              // -1 while a simple shadow image is drawn
    int32_t flat_view_veto;            // non-zero: the driver refuses the flat-view pass
    // ---- anti-aliased line segments (draw/antialiased_segments.h) ----
    tt_object_header *line_falloff_texture; // the falloff texture, also held on the referenced list
                                            // until the display stops; null until first needed    // ---- shell and mesh drawing (draw/polyhedron_colors.h) ----
    int32_t *face_sides;               // per-face side values of the item drawn last, 16-byte aligned
                                       // (new_aligned_block), grown never shrunk; freed at stop
    int32_t face_side_capacity;        // entries of face_sides
    // ---- analytic solids (draw/cylinder_drawing.h) ----
    int32_t display_lists_in_use;      // non-zero: the driver keeps display lists of strip and edge records
    int32_t face_planes_with_normals;  // non-zero: strip records carry face planes beside vertex normals

    // ---- string cursors (draw/text_layout.h) ----
    tt_object_header *drawn_string_cursor; // the string cursor being drawn, or null
    // ---- selection (draw/selection_record.h); the item under test is
    //      current_item, the rendition the walk starts from root_rendition ----
    tt_selection_context *selection_context;       // while request 9 runs, else null
    tt_object_header *selection_walked;            // the list entry the selection walk is in
    int32_t selection_continue;                    // -1 while a select callback may continue the walk
    tt_selection_callback_node *selection_callbacks; // where select callbacks were called, innermost first
    void *text_selection;                          // the text test's record while it runs, else null
    tt_net_rendition *selection_root;              // the selection's root rendition kept between picks
                                                   // (counted), or null
    uint32_t *selection_root_words;                // what it was folded from (pool), or null
    int32_t selection_root_word_count;             // words in use
    int32_t selection_root_word_capacity;          // words allocated
    // ---- simple shadows (draw/simple_shadows.h): a main display keeps its
    //      private shadow display as auxiliary_driver and the 1024 x 1024
    //      drawing image as owned[0]; the rest are the shadow display's own ----
    uint32_t shadow_driver_flags;                  // 0x1 the shadow display started, 0x2 it failed for good
    int32_t (*shadow_saved_start)(tt_display *display);
    void (*shadow_saved_physical_info)(tt_display *display);
    int32_t shadow_debug;                          // the debug word the shadow display starts with
    struct tt_simple_shadow *shadow_record;        // the record whose image is being drawn
    tt_display *shadow_main;                       // the display the shadow display draws for
    void (*shadow_saved_start_update)(tt_display *display);
    void (*shadow_saved_init_picture)(tt_net_rendition *rendition);
};

/* Called by a running update of `display`: -1 when the update must stop
 * (its time limit was reached, or input arrived while the display accepts
 * input interrupts), else the display's interrupted word (0 to go on). A
 * display whose "update interrupts" driver option is 0 answers 0. Reads the
 * clock only when the calling thread's update is time-limited, and the
 * event queue only after the update interrupt thread raised the thread's
 * flag (runtime/events.h). */
inline int32_t check_update_interrupt(tt_display *display)
{
    return check_update_interruption(&display->interruption, display->options.update_interrupts == 0);
}

/* Runs of a drawing loop between two polls while no interrupt thread runs. */
constexpr int32_t UPDATE_POLL_PERIOD = 512;

/* The interrupt poll of a drawing loop, before each of its runs (rows,
 * strips, runs of items): check_update_interrupt at once when the update
 * interrupt thread raised the calling thread's flag; while no such thread
 * runs, on the first poll and then every UPDATE_POLL_PERIOD-th, counted in
 * `counter` (the loop's own thread-local count, 0 before its first poll);
 * else 0. */
int32_t poll_update_interrupt(tt_display *display, int32_t &counter);


/* Allocates a zeroed display record for `driver` (its owner), sets its initial values
 * (options: border, control area and gamma correction -1, light scaling,
 * pen speed and selection proximity 1.0, physical size unset, subscreen
 * -1, 1, -1, 1, update interrupts 1; device gamma allowed -1; the work
 * word -1; the widest native line weight 1; the queues and the first two
 * quick-move lists empty), creates
 * its critical section, stores it in the driver, makes the own actions the
 * table in use, fills them (fill_default_actions with `filler`), makes the
 * default request handler the driver's handler, and answers -1. Answers 0
 * and changes nothing for a null driver or one that has a display. */
int32_t create_display_record(tt_driver *driver, tt_driver_filler filler);

/* Returns the display record and its critical section to the pool after
 * detaching it from its driver (the driver's display becomes null).
 * Frees nothing else: request 5 frees the record's owned fields first. */
void destroy_display_record(tt_display *display);

/* The first started display driver (flags 0x1 and 0x800) of the world's
 * two lists, in list order, whose display's window or second window is
 * `window`; null when none (and for window 0). */
tt_display *find_display_by_window(tt_window_handle window);

/* Releases the display's per-segment drawing state: the driver cache
 * records (cached renditions, spatial indexes, window deferrals, captured
 * items) of its instance segment and of every segment below it, included
 * segments too. Request 1 runs it before the device stops, so that no
 * cached rendition outlives the display it names. Null, or a display
 * without an instance segment, does nothing. */
void release_display_segment_state(tt_display *display);

/* Drops the selection's root rendition kept between picks, and what it
 * was folded from; the next selection folds it again. */
void release_selection_root(tt_display *display);

/* Shuts a display down after a fatal device failure (its window could not
 * be made, or was closed under it): the driver's state becomes exactly
 * dead (DRIVER_DEAD, the started bit and every other bit cleared), its
 * segment no longer has a window of its own, every thread context is
 * asked to interrupt its update and the display is marked interrupted;
 * the window deferral records of the segments of its tree are released
 * (included segments only where the include stands for instances); and
 * every action of the display's own table, and of any derived table in
 * use, becomes the no-op of its type except those that close the device
 * and free what the driver holds (stop_device, destroy_window,
 * free_driver_font, release_image, free_display_list,
 * delete_occlusion_query, free_window_image), so that later requests draw
 * nothing and the stop and free requests still release the device. The
 * record itself stays until request 5. Null does nothing. */
void disable_driver(tt_display *display);

/* Writes "<segment %p>, <driver name> Window = <window>" into `buffer`
 * (at most `size` bytes, NUL-terminated): the value of the special events
 * the drivers queue for their windows. */
void format_window_name(char *buffer, int32_t size, const tt_segment *driver_segment, const char *driver_name,
                        tt_window_handle window);
