/*
 * driver_actions.h - the driver action table: the one seam between the
 * device-independent core and a device.
 *
 * Every display draws through a tt_driver_actions table of named function
 * slots. A display record embeds its own copy, filled when the driver
 * answers its creation request: first every slot receives the standard
 * action (fill_default_actions), then the driver's own filler overwrites the
 * slots its device does better. A slot a driver leaves alone keeps the
 * standard action, which in the end breaks every primitive down into the few
 * device-coordinate primitives each driver supplies.
 *
 * Besides the display's own copy there is the table in use: normally the
 * own copy, but a drawing pass (cut geometry, transparency, text bounding
 * ...) may put a derived table in use for the time of the pass. Callers
 * call device-level slots (start and stop, update, windows, events, fonts,
 * colour map, request-driven hooks) through the display's own copy, and
 * drawing slots through the table in use, so that a pass can intercept them.
 *
 * A slot says the device lacks a feature by holding the shared no-op, the
 * shared return-0 action of its type, or null; action_is_no_op and
 * action_is_return_0 compare a slot against them. A few standard entries
 * disable themselves on their first call (they overwrite their own slot in
 * the display's own copy with the no-op or return-0 action).
 *
 * Calling convention: the slots from start_device to set_window_title,
 * set_color_map_entry, the driver-font slots that take a display, the event
 * slots and the request-driven hooks receive the display record first;
 * every drawing slot receives the rendition (whose first word is the
 * display) first.
 *
 * Standard actions of the drawing subsystem register themselves into the
 * standard table (set_standard_action) from their own units; a slot whose
 * standard action is not registered holds the no-op of its type.
 */
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

struct tt_display;
struct tt_net_rendition;
struct tt_segment;
struct tt_object_header;
struct tt_selection_event;
struct tt_polygon;
struct tt_polyedge;
struct tt_polymarker;
struct tt_tristrip;
struct tt_image;
struct tt_light_list;
struct tt_material;
struct tt_drawn_text;
struct tt_display_font;
struct tt_driver_font;
struct tt_font_request;
struct tt_glyph_bitmap;
struct tt_window_image;

/* A device-coordinate point: x and y in pixels, z in device depth units. */
struct tt_dc_point {
    float x, y, z;
};

/* A pixel rectangle, edges included. */
struct tt_pixel_rectangle {
    int32_t left, right, bottom, top;
};

/* Window handles are small integers of the window layer (0: none). */
using tt_window_handle = uint32_t;

/*
 * Colours passed to device-coordinate slots are packed 32-bit words (bytes
 * blue, green, red, alpha in memory order). Counts follow one convention:
 * for polylines a positive count n is one connected line of n points and a
 * count of 0 or less is -count/2 separate segments; for polytriangles a
 * positive count n is one strip (n - 2 triangles) and 0 or less is -count/3
 * separate triangles. A "single" flag that is non-zero means one colour for
 * everything.
 */

/* The slot list, in table order: X(name, return type, parameter list).
 * The order is the device interface's and never changes; the spare slots
 * keep their places. */
#define TT_DRIVER_ACTION_SLOTS(X)                                                                               \
    X(start_device, int32_t, (tt_display * display))                                                            \
    X(stop_device, void, (tt_display * display))                                                                \
    X(get_device_info, void, (tt_display * display))                                                            \
    X(get_physical_info, void, (tt_display * display))                                                          \
    X(update, int32_t, (tt_display * display))                                                                  \
    X(draw_segment_tree, void, (tt_net_rendition * rendition, tt_segment * segment))                            \
    X(draw_segment, void, (tt_net_rendition * rendition, tt_object_header * first_item))                        \
    X(select, int32_t, (tt_display * display, tt_selection_event * event))                                      \
    X(start_update, void, (tt_display * display))                                                               \
    X(finish_update, void, (tt_display * display))                                                              \
    X(init_picture, void, (tt_net_rendition * rendition))                                                       \
    X(finish_picture, void, (tt_net_rendition * rendition, int32_t show))                                       \
    X(create_window, tt_window_handle, (tt_display * display))                                                  \
    X(destroy_window, void, (tt_display * display))                                                             \
    X(move_window, int32_t, (tt_display * display))                                                             \
    X(set_window_title, int32_t, (tt_display * display))                                                        \
    X(draw_3d_ellipse, void, (tt_net_rendition * rendition, tt_object_header * item))                           \
    X(draw_3d_elliptical_arc, void, (tt_net_rendition * rendition, tt_object_header * item))                    \
    X(draw_3d_grid, void, (tt_net_rendition * rendition, tt_object_header * item))                              \
    X(draw_3d_marker, void, (tt_net_rendition * rendition, tt_object_header * item))                            \
    X(draw_3d_mesh, void, (tt_net_rendition * rendition, tt_object_header * item))                              \
    X(draw_3d_polyline, void, (tt_net_rendition * rendition, tt_object_header * line))                          \
    X(draw_3d_nurbs_curve, void, (tt_net_rendition * rendition, tt_object_header * item))                       \
    X(draw_3d_nurbs_surface, void, (tt_net_rendition * rendition, tt_object_header * item))                     \
    X(draw_3d_cylinder, void, (tt_net_rendition * rendition, tt_object_header * item))                          \
    X(draw_3d_polycylinder, void, (tt_net_rendition * rendition, tt_object_header * item))                      \
    X(draw_3d_sphere, void, (tt_net_rendition * rendition, tt_object_header * item))                            \
    X(draw_3d_polygon, void, (tt_net_rendition * rendition, tt_polygon * polygon))                              \
    X(draw_3d_polygon_with_holes, void, (tt_net_rendition * rendition, tt_object_header * record))              \
    X(draw_3d_image, void, (tt_net_rendition * rendition, tt_object_header * item))                             \
    X(draw_3d_shell, void, (tt_net_rendition * rendition, tt_object_header * item))                             \
    X(draw_3d_text, void, (tt_net_rendition * rendition, tt_object_header * item))                              \
    X(draw_3d_light, void, (tt_net_rendition * rendition, tt_object_header * item))                             \
    X(draw_3d_glyph_bitmap, void,                                                                               \
      (tt_net_rendition * rendition, const tt_dc_point *corners, const tt_glyph_bitmap *glyph))                 \
    X(draw_3d_polyedge, void, (tt_net_rendition * rendition, tt_polyedge * edges))                              \
    X(draw_3d_tristrip, void, (tt_net_rendition * rendition, tt_tristrip * strips))                             \
    X(draw_3d_polymarker, void, (tt_net_rendition * rendition, tt_polymarker * markers))                        \
    X(draw_3d_silhouette_edges, void, (tt_net_rendition * rendition, tt_polyedge * edges))                      \
    X(draw_3d_nonculled_edges, void, (tt_net_rendition * rendition, tt_polyedge * edges))                       \
    X(draw_3d_fast_edges, void, (tt_net_rendition * rendition, tt_object_header * item))                        \
    X(draw_3d_polyedge_variant, void,                                                                           \
      (tt_net_rendition * rendition, tt_polyedge * edges, const int32_t *per_run))                              \
    X(draw_3d_tristrip_variant, void,                                                                           \
      (tt_net_rendition * rendition, tt_tristrip * strips, const int32_t *per_strip))                           \
    X(draw_window, void, (tt_net_rendition * rendition, const tt_pixel_rectangle *area))                        \
    X(draw_window_frame, void,                                                                                  \
      (tt_net_rendition * rendition, const tt_pixel_rectangle *area, int32_t *margins, int32_t measure_only))    \
    X(fill_window_rectangle, void,                                                                              \
      (tt_net_rendition * rendition, int32_t left, int32_t right, int32_t bottom, int32_t top))                 \
    X(draw_dc_polytriangle, void, (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points))     \
    X(draw_dc_colorized_polytriangle, void,                                                                     \
      (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points, const uint32_t *colors,          \
       int32_t single))                                                                                          \
    X(draw_dc_gouraud_polytriangle, void,                                                                       \
      (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points, const uint32_t *colors))         \
    X(draw_dc_phong_polytriangle, void,                                                                         \
      (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points, const float *first,              \
       const float *second))                                                                                     \
    X(draw_dc_textured_polytriangle, void,                                                                      \
      (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points, const float *first,              \
       const float *second, const float *parameters, int32_t width, intptr_t extra))                            \
    X(draw_dc_polyline, void, (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points))         \
    X(draw_dc_colorized_polyline, void,                                                                         \
      (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points, const uint32_t *colors,          \
       int32_t single))                                                                                          \
    X(draw_dc_gouraud_polyline, void,                                                                           \
      (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points, const uint32_t *colors))         \
    X(draw_dc_phong_polyline, void,                                                                             \
      (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points, const float *first,              \
       const float *second))                                                                                     \
    X(draw_dc_textured_polyline, void,                                                                          \
      (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points, const float *colors,             \
       const float *planes, const float *parameters, int32_t width, intptr_t extra))                            \
    X(draw_dc_polymarker, void,                                                                                 \
      (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points, const float *rotations,          \
       const float *sizes))                                                                                      \
    X(draw_dc_colorized_polymarker, void,                                                                       \
      (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points, const uint32_t *colors,          \
       int32_t single, const float *rotations, const float *sizes))                                             \
    X(draw_dc_dots, void, (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points))             \
    X(draw_dc_colorized_dots, void,                                                                             \
      (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points, const uint32_t *colors,          \
       int32_t single))                                                                                          \
    X(draw_dc_face, void, (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points))             \
    X(draw_dc_polygon, void, (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points))          \
    X(draw_dc_colorized_polygon, void,                                                                          \
      (tt_net_rendition * rendition, int32_t count, const tt_dc_point *points, uint32_t color))                 \
    X(draw_dc_ellipse, void,                                                                                    \
      (tt_net_rendition * rendition, const tt_dc_point *centre, const tt_dc_point *radii))                      \
    X(draw_dc_elliptical_arc, void,                                                                             \
      (tt_net_rendition * rendition, const tt_dc_point *centre, const tt_dc_point *radii, float start,          \
       float end))                                                                                               \
    X(draw_dc_outline_ellipse, void,                                                                            \
      (tt_net_rendition * rendition, const tt_dc_point *centre, const tt_dc_point *radii))                      \
    X(draw_dc_image, void,                                                                                      \
      (tt_net_rendition * rendition, const tt_dc_point *start, const tt_dc_point *end, int32_t row_offset,      \
       int32_t format, int32_t row_stride, const void *const *rows, const void *extra1, const void *extra2,     \
       const void *extra3))                                                                                      \
    X(draw_dc_text, void,                                                                                       \
      (tt_net_rendition * rendition, const tt_dc_point *position, int32_t count, const char16_t *characters))   \
    X(draw_dc_glyph_bitmap, void,                                                                               \
      (tt_net_rendition * rendition, const tt_dc_point *corners, const tt_glyph_bitmap *glyph))                 \
    X(spare_slot_1, void, (tt_net_rendition * rendition))                                                       \
    X(spare_slot_2, void, (tt_net_rendition * rendition))                                                       \
    X(spare_slot_3, void, (tt_net_rendition * rendition))                                                       \
    X(spare_slot_4, void, (tt_net_rendition * rendition))                                                       \
    X(draw_dc_bitmap_row, void,                                                                                 \
      (tt_net_rendition * rendition, const tt_dc_point *start, const tt_dc_point *end, const uint8_t *bits))    \
    X(draw_dc_mapped_rows, void,                                                                                \
      (tt_net_rendition * rendition, const tt_dc_point *start, const tt_dc_point *end, const uint8_t *pixels))  \
    X(draw_dc_mapped_image, void,                                                                               \
      (tt_net_rendition * rendition, const tt_dc_point *start, const tt_dc_point *end, int32_t row_stride,      \
       const uint8_t *pixels))                                                                                   \
    X(spare_slot_8, void, (tt_net_rendition * rendition))                                                       \
    X(draw_dc_true_color_image, void,                                                                           \
      (tt_net_rendition * rendition, const tt_dc_point *start, const tt_dc_point *end, int32_t row_stride,      \
       const uint32_t *pixels))                                                                                  \
    X(draw_text, void, (tt_net_rendition * rendition, const tt_drawn_text *text))                               \
    X(draw_font_text, void, (tt_net_rendition * rendition, const tt_drawn_text *text))                          \
    X(draw_quick_moves, void, (tt_net_rendition * rendition))                                                   \
    X(undraw_quick_moves, void, (tt_net_rendition * rendition))                                                 \
    X(get_location_event, int32_t, (tt_display * display, float *x, float *y, int32_t *buttons))               \
    X(get_keyboard_event, int32_t, (tt_display * display, int32_t *key, int32_t *state))                        \
    X(set_color_map_entry, void,                                                                                \
      (tt_display * display, float red, float green, float blue, int32_t index))                               \
    X(define_default_driver_fonts, void, (tt_display * display))                                                \
    X(enumerate_driver_fonts, void, (tt_display * display))                                                     \
    X(define_driver_font, int32_t, (tt_display * display, const char *name))                                    \
    X(load_driver_font, tt_driver_font *, (tt_display * display, const char *name, tt_font_request *request))   \
    X(free_driver_font, void, (tt_display * display, tt_driver_font * font))                                    \
    X(measure_driver_character, int32_t,                                                                        \
      (tt_display * display, tt_font_request * request, int32_t character, float *width, int32_t *missing,      \
       int32_t *measured))                                                                                       \
    X(draw_driver_font_text, void,                                                                              \
      (tt_net_rendition * rendition, tt_driver_font * font, const tt_dc_point *position, int32_t count,        \
       const char16_t *characters, const float *scales))                                                        \
    X(choose_driver_font_name, int32_t, (tt_net_rendition * rendition, char *name, tt_font_request *request))   \
    X(map_driver_character, int32_t, (tt_net_rendition * rendition, int32_t character))                         \
    X(size_driver_font, void, (tt_net_rendition * rendition, tt_display_font * font))                           \
    X(render_driver_glyph, int32_t,                                                                             \
      (tt_net_rendition * rendition, int32_t character, tt_driver_font * font, tt_glyph_bitmap * glyph))        \
    X(clear_depth_rectangle, void,                                                                              \
      (tt_net_rendition * rendition, int32_t left, int32_t right, int32_t bottom, int32_t top))                 \
    X(compute_lit_color, void,                                                                                  \
      (tt_net_rendition * rendition, const tt_light_list *lights, const tt_material *material,                  \
       const float *normal, const float *point, float *color))                                                  \
    X(spare_slot_5, void, (tt_net_rendition * rendition))                                                       \
    X(spare_slot_6, void, (tt_net_rendition * rendition))                                                       \
    X(create_image, int32_t,                                                                                    \
      (tt_net_rendition * rendition, int32_t width, int32_t height, int32_t format, tt_image * *image,          \
       intptr_t * handle))                                                                                       \
    X(draw_image_rows, void,                                                                                    \
      (tt_net_rendition * rendition, const tt_dc_point *first, const tt_dc_point *second, tt_image *image,      \
       int32_t source_x, int32_t source_y, intptr_t handle))                                                    \
    X(release_image, void, (tt_net_rendition * rendition, tt_image * image, intptr_t handle))                   \
    X(optional_hook_1, int32_t, ())                                                                             \
    X(optional_hook_2, int32_t, ())                                                                             \
    X(optional_hook_3, int32_t, ())                                                                             \
    X(free_display_list, void, (tt_display * display, void *cache_entry))                                       \
    X(spare_slot_7, void, (tt_net_rendition * rendition))                                                       \
    X(begin_occlusion_query, int32_t, (tt_net_rendition * rendition, int32_t writes_off))                       \
    X(end_occlusion_query, void, (tt_net_rendition * rendition))                                                \
    X(get_occlusion_query_result, int32_t, (tt_net_rendition * rendition, int32_t query))                       \
    X(delete_occlusion_query, void, (tt_net_rendition * rendition, intptr_t query))                             \
    X(create_window_image, void,                                                                                \
      (tt_net_rendition * rendition, const tt_pixel_rectangle *area, tt_window_image **color,                   \
       tt_window_image **depth))                                                                                 \
    X(save_window_image, void,                                                                                  \
      (tt_net_rendition * rendition, const tt_pixel_rectangle *area, tt_window_image *color,                    \
       tt_window_image *depth))                                                                                  \
    X(restore_window_image, void,                                                                               \
      (tt_net_rendition * rendition, const tt_pixel_rectangle *area, tt_window_image *color,                    \
       tt_window_image *depth))                                                                                  \
    X(free_window_image, void, (tt_net_rendition * rendition, tt_window_image * color, tt_window_image * depth)) \
    X(draw_peeled_transparency, void, (tt_net_rendition * rendition))                                           \
    X(read_pixels, int32_t,                                                                                     \
      (tt_net_rendition * rendition, int32_t columns, int32_t rows, void *pixels))                              \
    X(flush_deferred_items, void, (tt_display * display))

/*
 * The saved-region slots keep pixels of a window so that it can be
 * repaired without drawing it again. create_window_image makes the colour
 * image and/or the depth image of a pixel rectangle (a null out pointer
 * asks for none of that kind); save_window_image copies the rectangle of
 * the window into the images given (null: that kind is not saved);
 * restore_window_image copies them back (a null area: the whole saved
 * rectangle); free_window_image releases them. How the driver holds them
 * is its own business. A driver without these slots leaves them null and
 * windows are drawn without saving or restoring pixels.
 *
 * read_pixels copies the picture of the display's window into a buffer of
 * columns x rows pixels as RGB bytes, top row first; it answers 1 when
 * copied and 0 when the buffer is too small.
 *
 * flush_deferred_items draws and frees the display's deferred item list
 * (update/deferred_items.h).
 */

/*
 * Other names of the slots. Descriptions of the device interface written
 * for the original 32-bit table name a slot by its byte offset: the
 * parent and name words take bytes 0 and 4, so the n-th slot of the list
 * above (counting from 1: start_device is 1, update 5) lies at byte
 * (n + 1) x 4. The code never indexes the table by offset; the offsets
 * met in those descriptions are these slots:
 *
 *   24 update                      212 draw_dc_colorized_polyline
 *   28 draw_segment_tree           216 draw_dc_gouraud_polyline
 *   32 draw_segment                228 draw_dc_polymarker
 *   36 select                      236 draw_dc_dots
 *   40 start_update                240 draw_dc_colorized_dots
 *   44 finish_update               244 draw_dc_face
 *   48 init_picture                248 draw_dc_polygon
 *   52 finish_picture              252 draw_dc_colorized_polygon
 *   72 draw_3d_ellipse             256 draw_dc_ellipse
 *   76 draw_3d_elliptical_arc      264 draw_dc_outline_ellipse
 *   84 draw_3d_marker              268 draw_dc_image
 *   92 draw_3d_polyline            276 draw_dc_glyph_bitmap
 *   96 draw_3d_nurbs_curve         312 draw_dc_true_color_image
 *  100 draw_3d_nurbs_surface       316 draw_text
 *  104 draw_3d_cylinder            320 draw_font_text
 *  108 draw_3d_polycylinder        324 draw_quick_moves
 *  112 draw_3d_sphere              328 undraw_quick_moves
 *  116 draw_3d_polygon             372 choose_driver_font_name
 *  124 draw_3d_image               388 clear_depth_rectangle
 *  140 draw_3d_glyph_bitmap        428 free_display_list
 *  144 draw_3d_polyedge            436 begin_occlusion_query
 *  148 draw_3d_tristrip            440 end_occlusion_query
 *  152 draw_3d_polymarker          444 get_occlusion_query_result
 *  164 draw_3d_fast_edges          452 create_window_image
 *  168 draw_3d_polyedge_variant    456 save_window_image
 *  172 draw_3d_tristrip_variant    460 restore_window_image
 *  184 fill_window_rectangle       464 free_window_image
 *  188 draw_dc_polytriangle        468 draw_peeled_transparency
 *  192 draw_dc_colorized_polytriangle  472 read_pixels
 *  196 draw_dc_gouraud_polytriangle
 *  204 draw_dc_textured_polytriangle
 *  208 draw_dc_polyline
 *
 * flush_deferred_items, added after read_pixels, has no offset in those
 * descriptions.
 *
 * Some descriptions name slots otherwise; the names above are the ones
 * used here:
 *   draw_dc_outlined_polygon (a filled polygon with its edge outline) is
 *     draw_dc_face;
 *   draw_dc_triangle_strip, draw_dc_colorized_triangle_strip,
 *     draw_dc_gouraud_triangle_strip, draw_dc_quad_triangle_strip and
 *     draw_dc_parameter_triangle_strip are draw_dc_polytriangle,
 *     draw_dc_colorized_polytriangle, draw_dc_gouraud_polytriangle,
 *     draw_dc_phong_polytriangle and draw_dc_textured_polytriangle; the
 *     quad and parameter polylines are draw_dc_phong_polyline and
 *     draw_dc_textured_polyline;
 *   draw_dc_polydot and draw_dc_colorized_polydot are draw_dc_dots and
 *     draw_dc_colorized_dots; draw_dc_raster_text is draw_dc_glyph_bitmap;
 *     draw_text_by_font is draw_font_text;
 *   draw_3d_polyedge_set is draw_3d_polyedge; draw_3d_polyhedron_edges and
 *     draw_3d_nonculled_polyedge are draw_3d_silhouette_edges and
 *     draw_3d_nonculled_edges; draw_3d_polyedge_set_own_data and
 *     draw_3d_tristrip_own_data are the variants draw_3d_polyedge_variant
 *     and draw_3d_tristrip_variant (the latter also called
 *     draw_3d_color_index_tristrip, offset 172); draw_3d_tristrip_edges
 *     (offset 164) is draw_3d_fast_edges;
 *   set_palette_entry is set_color_map_entry; create_saved_region,
 *     save_region, restore_region and free_saved_region are the window
 *     image slots; free_image is release_image;
 *   the font actions find_driver_fonts, find_outline_fonts, load_font,
 *     unload_font, measure_font_char, draw_font_string, font_char_index,
 *     prepare_font_size and make_raster_glyph are
 *     define_default_driver_fonts, enumerate_driver_fonts,
 *     load_driver_font, free_driver_font, measure_driver_character,
 *     draw_driver_font_text, map_driver_character, size_driver_font and
 *     render_driver_glyph.
 */

/* The table: its parent (null in a display's own copy; in a derived table,
 * the table that was in use when it was made), its name ("driver" for a
 * display's own copy, the pass name for a derived one), then the slots. */
#define TT_DRIVER_ACTION_TYPE(name, result, parameters) using name##_action = result(*) parameters;
namespace driver_action_types {
TT_DRIVER_ACTION_SLOTS(TT_DRIVER_ACTION_TYPE)
}
#undef TT_DRIVER_ACTION_TYPE

struct tt_driver_actions {
    tt_driver_actions *parent;
    const char *name;
#define TT_DRIVER_ACTION_FIELD(name, result, parameters) driver_action_types::name##_action name;
    TT_DRIVER_ACTION_SLOTS(TT_DRIVER_ACTION_FIELD)
#undef TT_DRIVER_ACTION_FIELD
};

#define TT_DRIVER_ACTION_ONE(name, result, parameters) +1
constexpr int DRIVER_ACTION_SLOT_COUNT = 0 TT_DRIVER_ACTION_SLOTS(TT_DRIVER_ACTION_ONE);
#undef TT_DRIVER_ACTION_ONE
static_assert(DRIVER_ACTION_SLOT_COUNT == 118, "the action table has 118 slots");
static_assert(sizeof(tt_driver_actions) == (DRIVER_ACTION_SLOT_COUNT + 2) * sizeof(void *),
              "the table is a plain record of words");

/* The name of a display's own table. */
extern const char *const DRIVER_ACTIONS_NAME;  // "driver"

/* ---- the absent values ----
 * One shared no-op and one shared return-0 action per slot type: the no-op
 * does nothing (a slot with a result answers 0 from it as well); the return-0
 * action answers 0. Both take any arguments of their type. */
template <typename Action>
struct driver_action_absent;
template <typename Result, typename... Args>
struct driver_action_absent<Result (*)(Args...)> {
    static Result no_op(Args...)
    {
        if constexpr (!std::is_void_v<Result>) {
            static volatile int no_op_marker = 0;  // keeps no_op and return_0 distinct functions
            (void)no_op_marker;
            return Result{};
        }
    }
    static Result return_0(Args...)
    {
        if constexpr (!std::is_void_v<Result>)
            return Result{};
    }
};

template <typename Action>
constexpr Action no_op_action()
{
    return &driver_action_absent<Action>::no_op;
}
template <typename Action>
constexpr Action return_0_action()
{
    return &driver_action_absent<Action>::return_0;
}

/* Whether a slot holds the shared no-op, the shared return-0 action, or
 * any of the three absent values (those two or null). */
template <typename Action>
bool action_is_no_op(Action action)
{
    return action == no_op_action<Action>();
}
template <typename Action>
bool action_is_return_0(Action action)
{
    return action == return_0_action<Action>();
}
template <typename Action>
bool action_is_absent(Action action)
{
    return !action || action_is_no_op(action) || action_is_return_0(action);
}

/* ---- the standard table ----
 * A driver filler takes the table being filled, overwrites slots and
 * answers the table. */
using tt_driver_filler = tt_driver_actions *(*)(tt_driver_actions *actions);

/* Writes name := "driver" and every slot with its standard action (the
 * absent value for slots whose standard is absent; spare_slot_7 and
 * delete_occlusion_query are not written and keep what the cleared record
 * holds); the parent word stays as found. Then calls `filler` with the
 * table (a null filler is skipped) and answers its result (the table when
 * there is no filler). */
tt_driver_actions *fill_default_actions(tt_driver_actions *actions, tt_driver_filler filler);

/* The template fill_default_actions copies; units of the drawing subsystem
 * set their standard actions into it once, from their registration
 * (set_standard_action). Read-only for everyone else. */
const tt_driver_actions &standard_driver_actions();

/* Installs `action` as the standard action of the slot `slot` (a member
 * pointer such as &tt_driver_actions::draw_3d_polyline) for every display
 * filled from then on; answers the action it replaces. */
tt_driver_actions &standard_actions_for_registration();
template <typename Action>
Action set_standard_action(Action tt_driver_actions::*slot, Action action)
{
    tt_driver_actions &table = standard_actions_for_registration();
    Action old = table.*slot;
    table.*slot = action;
    return old;
}

/* ---- derived tables ----
 * A pass that must intercept drawing pushes a derived table: a pool copy
 * of the table in use whose parent is that table, named `pass_name`, made
 * the display's table in use. The pass overwrites slots of the answered
 * table, draws through it, and pops it: the parent becomes the table in use
 * again and the copy returns to the pool. Derived tables nest; popping a
 * display whose table in use has no parent does nothing. Null display:
 * push answers null, pop does nothing.
 *
 * While tables are lifted (below), pop never frees the table that was in
 * use when the innermost lift was made, nor anything under it: a
 * replaced action that hands a primitive down cannot lose the table it
 * must return to. */
tt_driver_actions *push_derived_actions(tt_display *display, const char *pass_name);
void pop_derived_actions(tt_display *display);

/* ---- handing a primitive to a table below ----
 * A replaced action in a derived table passes a primitive on to the same
 * slot of an older table by lifting the newer tables off for the time of
 * the call: each lifted table goes onto the display's side stack (its
 * parent word links the stack meanwhile) and its parent becomes the table
 * in use, so that whatever the called action draws goes through the older
 * table too. When the call returns, tables its callee pushed and left are
 * popped, and the lifted tables are put back in the opposite order, each
 * made the table in use again with its parent word restored. A display's
 * own table (no parent) is never lifted. A lifted table is never freed.
 *
 * invoke_parent_action lifts the table in use (when it has a parent) and
 * calls `slot` of the table then in use with `arguments`;
 * invoke_below_named_table lifts tables one by one until the table just
 * lifted is named `name` (or no table is left to lift) and calls `slot`
 * of the table then in use (a null name lifts every derived table).
 * Both answer what the slot answers; an absent
 * (null) slot answers the zero value of its result. A null display calls
 * the standard action of the slot. Run on the thread that draws. */
class lifted_actions_scope {
public:
    /* Lifts one table (`name` null) or tables down to the one named. */
    lifted_actions_scope(tt_display *display, const char *name);
    ~lifted_actions_scope();
    lifted_actions_scope(const lifted_actions_scope &) = delete;
    lifted_actions_scope &operator=(const lifted_actions_scope &) = delete;
    /* The table in use while lifted (the standard table for a null
     * display). */
    const tt_driver_actions *in_use() const;
    /* How many tables were lifted. */
    int32_t count() const { return count_; }

private:
    tt_display *display_;
    tt_driver_actions *previous_floor_ = nullptr;
    int32_t count_ = 0;
};

template <typename Action, typename... Args>
auto call_lifted_action(const lifted_actions_scope &lifted, Action tt_driver_actions::*slot, Args &&...arguments)
{
    const Action action = lifted.in_use()->*slot;
    using result = decltype(action(std::forward<Args>(arguments)...));
    if (!action) {
        if constexpr (std::is_void_v<result>)
            return;
        else
            return result{};
    }
    return action(std::forward<Args>(arguments)...);
}

template <typename Action, typename... Args>
auto invoke_parent_action(tt_display *display, Action tt_driver_actions::*slot, Args &&...arguments)
{
    lifted_actions_scope lifted(display, nullptr);
    return call_lifted_action(lifted, slot, std::forward<Args>(arguments)...);
}

template <typename Action, typename... Args>
auto invoke_below_named_table(tt_display *display, const char *name, Action tt_driver_actions::*slot,
                              Args &&...arguments)
{
    lifted_actions_scope lifted(display, name ? name : "");
    return call_lifted_action(lifted, slot, std::forward<Args>(arguments)...);
}

/* The display of a rendition (its first word); null for a null rendition. */
tt_display *rendition_display(const tt_net_rendition *rendition);

/* ---- standard actions of the driver interface itself ---- */

/* The default of move_window and set_window_title: recreates the window
 * (destroy_window, free the display's caches, create_window), sets the display's change word and pending-change word to every
 * update bit (DISPLAY_REDRAW_ALL) and answers it. */
int32_t recreate_display_window(tt_display *display);

/* size_driver_font sets the size a driver font of the display draws at
 * for the rendition: its current (raster) size in whole pixels and its
 * draw scale, the ratio of the exact size to that. A driver font takes the
 * display's own action when it is prepared for a text; the standard action
 * is the default size preparation of every font (compute_font_draw_size,
 * text/font_matching.h): with "transforms" the size the character size
 * takes through the modelling scale and the camera's field, quantized to
 * the glyph cache's sizes; otherwise the character size truncated. */

/* The default of map_driver_character: answers `character` unchanged. */
int32_t identity_driver_character(tt_net_rendition *rendition, int32_t character);
