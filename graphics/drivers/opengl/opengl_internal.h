/*
 * opengl_internal.h - what the files of the OpenGL driver call of one
 * another.
 *
 * Files of the driver:
 *   opengl_driver.cpp       entry "OpenGL", action filler, device start and
 *                           stop, device information, the image window and
 *                           its context, the picture cycle;
 *   opengl_data.cpp         reset, GL defaults, forgetting and release of
 *                           tt_opengl_data, buffer limits;
 *   opengl_probe.cpp        the capability probe;
 *   opengl_strings.cpp      the version and extension strings;
 *   opengl_queries.cpp      the occlusion-query actions the probe installs;
 *   opengl_state.cpp        3D and device-coordinate state, culling, depth
 *                           modes, clip planes, the clip-region mask,
 *                           polygon triangles;
 *   opengl_lights.cpp       lights, the specular cube map, materials, line
 *                           state;
 *   opengl_prepare.cpp      the shared preparation of every primitive;
 *   opengl_dc_lines.cpp     device-coordinate polylines;
 *   opengl_dc_triangles.cpp device-coordinate triangles and the window
 *                           rectangle;
 *   opengl_dc_polygons.cpp  device-coordinate polygons and the user stipple;
 *   opengl_window.cpp       the own and the program window, their procedures,
 *                           input and the pump of an update;
 *   opengl_formats.cpp      the card's row, pixel formats, palettes, the
 *                           release of a context;
 *   opengl_bitmap.cpp       bitmap rendering into a DIB section and the
 *                           hidden window of the image kinds.
 * Everything here runs on the thread that updates the display, with the
 * display's GL context current.
 */
#pragma once

#include <cstdint>

#include "opengl/opengl_data.h"
#include "update/driver_actions.h"

struct tt_display;
struct tt_driver;
struct tt_net_rendition;
struct tt_transform_rendition;
struct tt_plane_list;
struct tt_draw_clip_region;
struct tt_light_entry;
struct tt_image;

/* ============================ driver (opengl_driver.cpp) ============================ */

/* The entry function, registered under the driver name "OpenGL": request
 * 4 builds the display record with opengl_fill_actions; every other
 * request answers 0. */
int32_t opengl_driver_entry(tt_driver *driver, int32_t request);

/* The action filler of the OpenGL table. */
tt_driver_actions *opengl_fill_actions(tt_driver_actions *actions);

/* The display's OpenGL record; null for a null display or one not started. */
tt_opengl_data *opengl_data(const tt_display *display);

/* The display owning a rendition's record (rendition->display's). */
tt_opengl_data *opengl_data(const tt_net_rendition *rendition);

/* The first word of the display's "debug" driver option (0 when unset). */
int32_t opengl_debug_word(const tt_display *display);

/* ============================ data (opengl_data.cpp) ============================ */

/* Before the rendering context is made current: points the record at the
 * display, installs the state functions, forgets the cached state, clears
 * the capability flags and counters, and takes a fresh configuration row
 * for the renderer "DEFAULT", version "*". */
void reset_opengl_data(tt_display *display);

/* Once the context is current: GL to the driver's defaults, the capability
 * probe and the device information. */
void init_opengl_defaults(tt_display *display);

/* Every cache to its unknown marker; GL is not touched. */
void forget_opengl_state(tt_opengl_data *gl);

/* Stencil, depth, lights, clip planes and texture size from GL, copied into
 * the display's device information. */
void read_buffer_limits(tt_display *display);

/* Frees the display's GL resources (the context is still current). */
void release_opengl_data(tt_display *display);

/* A scratch buffer of the record (0..4), allocated on first use; null for
 * a bad index. */
void *opengl_scratch(tt_opengl_data *gl, int32_t index);

/* ============================ probe (opengl_probe.cpp) ============================ */

/* What the probe reads of GL; tests hand in their own answers. */
struct tt_opengl_probe_source {
    const char *(*get_string)(uint32_t name);        // glGetString
    void *(*get_proc)(const char *name);             // the filtered entry-point lookup
    void (*get_integer)(uint32_t name, int32_t *value);
};

/* The probe's reading of the current context. */
const tt_opengl_probe_source &opengl_probe_gl();

/* Fills the capability block and installs the capability-dependent actions
 * into the display's own table. */
void probe_opengl_capabilities(tt_opengl_data *gl);
void probe_opengl_capabilities(tt_opengl_data *gl, const tt_opengl_probe_source &source);


/* The occlusion-query actions (opengl_queries.cpp): the ARB or the NV
 * variant into a table, and which variant a table holds. */
void opengl_install_occlusion_queries(tt_driver_actions &actions, bool nv);
bool opengl_occlusion_queries_are_arb(const tt_driver_actions &actions);
bool opengl_occlusion_queries_are_nv(const tt_driver_actions &actions);

/* ============================ 3D and DC state (opengl_state.cpp) ============================ */

void opengl_set_3d_state(tt_opengl_data *gl, tt_net_rendition *rendition);
void opengl_set_dc_state(tt_opengl_data *gl, tt_net_rendition *rendition);

/* Flag 0x400 forces culling; with it, 0x80 swaps the two handedness bits. */
constexpr uint32_t OPENGL_CULL_FORCE = 0x400;
constexpr uint32_t OPENGL_CULL_SWAP_HANDEDNESS = 0x80;
void opengl_set_culling(tt_opengl_data *gl, const tt_transform_rendition *transform, uint32_t flags);

/* The transform's device-coordinate depth test (its depth mode word), and
 * the depth shift of a mode: the line shift (general displacement), plus
 * the face displacement for OPENGL_DEPTH_FACES; 0 for the other modes.
 * The depth range near and far are transform->depth_range[0] and [1]. */
bool opengl_depth_test(const tt_transform_rendition *transform);

/* The depth scale of the 3D projection and of depth shifts: the
 * transform's near limit (its magnitude), with which GL's window depth is
 * the core's device depth over the depth range. */
float opengl_depth_scale(const tt_transform_rendition *transform);
float opengl_depth_shift(const tt_transform_rendition *transform, int32_t mode);

/* The draw-buffer selector of a transform (0 plain, 1 left eye, 2 right
 * eye, from its stereo mode) and the draw buffer of a selector for the
 * record's buffering (GL_BACK, GL_BACK_LEFT, GL_BACK_RIGHT or the
 * front ones). */
int32_t opengl_draw_buffer_selector(const tt_transform_rendition *transform);
uint32_t opengl_draw_buffer_for(const tt_opengl_data *gl, int32_t selector);

/* Mode OPENGL_DEPTH_OFF, _LINES, _FACES or _PLAIN. */
void set_depth_mode(tt_opengl_data *gl, tt_net_rendition *rendition, int32_t mode);

/* Loads one plane set as GL clip planes from GL_CLIP_PLANE0 on (the planes
 * negated, d of exactly 0 as 1e-8), counting them in clip_planes_loaded.
 * Device-coordinate planes take the transformed plane; 3D planes the source
 * plane under the viewing matrix. */
void load_dc_clip_planes(const tt_plane_list *planes, tt_opengl_data *gl);
void load_3d_clip_planes(const tt_plane_list *planes, tt_opengl_data *gl);

/* Draws one clip region into stencil bit 0x80. */
void mask_clip_region(tt_net_rendition *rendition, const tt_draw_clip_region *region);

/* Repairs a 4 x 4 matrix whose upper 3 x 3 part has determinant 0. */
void fix_singular_matrix(float *matrix);
float determinant_3x3(const float *matrix);

/* The record handed to draw_polygon_triangles. */
struct tt_opengl_polygon {
    int32_t set_first_colour;         // the colour is set before the first triangle
    const float *points;              // x, y, z per point
    uint32_t colour;                  // packed colour (blue, green, red, alpha)
    uint32_t contrast_colour;         // the pattern's colour
    int32_t pattern;                  // 0 none, 1..17 a display pattern, 127 the user pattern
    void (*triangle)(tt_opengl_data *gl, const tt_opengl_polygon *polygon, const float *a, const float *b,
                     const float *c);
};

/* Triangulates a simple polygon of `count` points and draws each triangle
 * through the record's triangle function. */
void draw_polygon_triangles(tt_net_rendition *rendition, tt_opengl_polygon *polygon, int32_t count);
/* Loads polygon stipple `pattern` (1..17, or 127 the user stipple) with
 * glPolygonStipple; a display stipple already in force is not loaded
 * again. */
void opengl_load_stipple(tt_opengl_data *gl, int32_t pattern);
void draw_plain_triangle(tt_opengl_data *gl, const tt_opengl_polygon *polygon, const float *a, const float *b,
                         const float *c);
void draw_stippled_triangle(tt_opengl_data *gl, const tt_opengl_polygon *polygon, const float *a,
                            const float *b, const float *c);

/* Sends a packed colour by the alpha rule (glColor3ub for alpha 255, else
 * glColor4ub; set_index_colour in colour-index mode), without the cache. */
void opengl_send_colour(tt_opengl_data *gl, uint32_t colour);

/* Viewport and scissor through their caches. */
void opengl_viewport(tt_opengl_data *gl, int32_t x, int32_t y, int32_t width, int32_t height);
void opengl_scissor(tt_opengl_data *gl, int32_t x, int32_t y, int32_t width, int32_t height);
void opengl_scissor_enable(tt_opengl_data *gl, bool on);

/* ============================ lights and lines (opengl_lights.cpp) ============================ */

void opengl_lights_off(tt_opengl_data *gl);
void opengl_load_lights(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_light_list *lights);
void load_single_light(const tt_light_entry *light, tt_opengl_data *gl);
int32_t enable_specular_cube_map(tt_net_rendition *rendition, const tt_light_list *lights,
                                 const tt_material_rendition *material);
void cube_map_off(tt_opengl_data *gl);
void cube_map_on(tt_opengl_data *gl);
void opengl_set_material(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_material_rendition *material,
                         const float *diffuse, const float *specular);
void opengl_set_texture_material(tt_opengl_data *gl, tt_net_rendition *rendition,
                                 const tt_material_rendition *material);
void opengl_set_line_state(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_line_rendition *line);

/* The GL width a line part draws with: its pixels (opengl_line_pixels), 0
 * taken as 1. */
float opengl_line_width(tt_net_rendition *rendition, const tt_line_rendition *line);

/* ============================ drawing side (glB) ============================ */

/* opengl_prepare.cpp: the shared preparation. */
/* opengl_dc_lines.cpp */
void opengl_draw_dc_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void opengl_draw_dc_gouraud_polyline(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                     const uint32_t *colors);
/* opengl_dc_triangles.cpp */
void opengl_draw_dc_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void opengl_draw_dc_colorized_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                           const uint32_t *colors, int32_t single);
void opengl_draw_dc_gouraud_polytriangle(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                         const uint32_t *colors);
void opengl_fill_window_rectangle(tt_net_rendition *rendition, int32_t left, int32_t right, int32_t bottom,
                                  int32_t top);
/* opengl_dc_polygons.cpp */
void opengl_draw_dc_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points);
void opengl_draw_dc_colorized_polygon(tt_net_rendition *rendition, int32_t count, const tt_dc_point *points,
                                      uint32_t color);

/* ============================ windows (opengl_window.cpp) ============================ */

/* The class of the driver's own windows. */
constexpr const char *OPENGL_WINDOW_CLASS = "TolvarWClassOGL";

/* create_window and destroy_window of output kinds 1 (the driver's own
 * window) and 2 (the program's window, subclassed): the window, its
 * drawable and a current context with the state set up; 0 after disabling
 * the driver. Destroying restores a program window's procedure and
 * destroys only the driver's own window. */
tt_window_handle opengl_create_own_window(tt_display *display);
void opengl_destroy_own_window(tt_display *display);

/* move_window, set_window_title, get_location_event, get_keyboard_event. */
void opengl_install_window_actions(tt_driver_actions *actions);

/* Handles every waiting message of the calling thread, leaving a quit
 * message for the program's own loop; clears location_queued first. */
void pump_opengl_messages(tt_opengl_data *gl);

/* The keyboard and mouse messages of a window of the display. */
void map_opengl_key(uint32_t key, tt_opengl_data *gl, intptr_t key_data);
void track_opengl_mouse(uint32_t message, intptr_t position, tt_opengl_data *gl);

/* The paint of a window: the redraw requests of a resize and of the
 * painted area; with `invalidate` the area stays invalid for the
 * program's own procedure. */
void paint_opengl_window(platform::Handle window, tt_opengl_data *gl, bool own_window, bool invalidate);

/* The procedure of the class and the subclass procedure of a program
 * window. */
intptr_t opengl_window_procedure(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t opengl_subclass_procedure(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam);


/* ============================ formats and contexts (opengl_formats.cpp) ============================ */

/* Finds the card's configuration row (replacing a "FORCE_DEFAULT_SOFTWARE"
 * row by the "GDI Generic" row) and what the window-system binding offers,
 * from a throw-away context; sets the record's binding type text
 * ("WGL_Hardware" or "WGL_Software") and the software flag. False, with
 * the driver disabled, when the probe context cannot be made. */
bool probe_opengl_support(tt_display *display);

/* Puts `format` on the drawable the choice is for; false when the drawable
 * refuses it. */
using opengl_set_format_fn = bool (*)(tt_opengl_data *gl, int format);

/* The attribute-query choice over the binding's formats (draw to pbuffer
 * for kind 4, else draw to window). A format `set` refuses is skipped for
 * the rest of the search. The format set, with its buffers recorded; 0
 * when none could be set. Null `set`: the format goes on gl->window_dc. */
int choose_pixel_format_arb(tt_display *display, opengl_set_format_fn set = nullptr);

/* The descriptor-based choice for gl->window_dc; falls back to
 * choose_bitmap_pixel_format. The format set, 0 when none. */
int choose_pixel_format_pfd(tt_display *display);

/* Records what a format set on the display's drawable gives: buffering,
 * stereo, accumulation, depth, stencil and samples, and the swap
 * behaviour (1 the back buffer survives a swap, 2 it does not). */
void opengl_record_format(tt_display *display, int format);

/* A format drawing to a bitmap, set on gl->window_dc; 0 when none. */
int choose_bitmap_pixel_format(tt_display *display);

/* One palette component: `index` shifted right by `shift`, masked to
 * `bits`, through the 1-, 2- or 3-bit table (0 for other widths). */
uint8_t palette_component(uint32_t index, int32_t shift, int32_t bits);

/* The 2^colour-bits palette of a colour-index format (the fixed entries
 * replaced for the 8-bit 3-3-2 layout) into `entries` (red, green, blue
 * per entry); false for formats that need no palette. When the record has
 * a GDI device context, the palette is made, selected and realised. */
bool create_opengl_palette(tt_opengl_data *gl, int format, uint8_t (*entries)[3] = nullptr);

/* No context current afterwards; the palette, pbuffer, context and the
 * window's drawable of the record are released. */
void release_opengl_context(tt_display *display);

/* ============================ bitmap rendering (opengl_bitmap.cpp) ============================ */

/* A DIB section made by create_dib_section: its handle, its pixels (owned
 * by the section), bits per pixel and row stride (rows bottom-up). */
struct tt_dib_section {
    platform::Handle section = platform::kNullHandle;
    uint8_t *bits = nullptr;
    int32_t bits_per_pixel = 0;
    int32_t stride = 0;
};

/* A DIB section of width x height matching the pixel layout of the memory
 * DC `dc` (8, 24 or 32 bits per pixel); an 8-bit section takes its colour
 * table from `palette`, or from the system palette without one. False
 * (out empty) for a DC that is not a memory DC or a size below 1. */
bool create_dib_section(platform::Handle dc, platform::Handle palette, int32_t width, int32_t height,
                        tt_dib_section &out);

/* Bitmap rendering: a memory DC of the device of `reference` (none: the
 * screen) with a section of width x height (at least 1 x 1) selected, a
 * GL bitmap drawable over the section's pixels as the record's drawable,
 * and a bitmap pixel format set on it. False, with everything released,
 * on failure. The context is not touched. */
bool open_bitmap_surface(tt_display *display, platform::Handle reference, int32_t width, int32_t height);

/* Releases the drawable, the section and the memory DC of bitmap
 * rendering (the drawable first, so its last pixels reach the section). */
void close_bitmap_surface(tt_opengl_data *gl);

/* The section made again at a new size (nothing when the size is the
 * same); the context is released from the old drawable. False on failure
 * (bitmap rendering is then off). */
bool resize_bitmap_surface(tt_display *display, platform::Handle reference, int32_t width, int32_t height);

/* Writes the picture drawn into the section into `image`, top row first,
 * alpha 255. The drawable must be current. */
void read_back_section(tt_opengl_data *gl, tt_image *image);

/* Copies the section to the client area of the record's window. */
void show_bitmap_surface(tt_opengl_data *gl);

/* The hidden window "ogl_image_hwnd" of the image kinds, made so that its
 * client area is width x height; stored as the record's image window. */
platform::Handle create_image_window(tt_opengl_data *gl, int32_t width, int32_t height);

/* Writes RGBA rows read from GL (bottom row first) into the image, top row
 * first, in the image's pixel layout (opengl_driver.cpp). */
void write_image_rows(tt_image *image, const uint8_t *rgba, int32_t width, int32_t height);

/* Registers the class "TolvarWClassOGL" once per process; false when it
 * cannot be registered (opengl_window.cpp). */
bool opengl_register_window_class();

/* The frame margins (left, right, top, bottom) of the driver's own
 * window from the system metrics: the thick frame with "border", else the
 * thin border, the caption added at the top (opengl_window.cpp). */
void opengl_frame_margins(const tt_display *display, tt_opengl_data *gl);

/* Whether the record's configuration row is a software one (the row's
 * "software" option bit: binding type "WGL_Software"). */
bool opengl_software_row(const tt_opengl_data *gl);

/* ============================ pixels (opengl_pixels.cpp) ============================ */

/* An orthographic projection addressing the pixel rectangle (left, right,
 * bottom, top) with depths 0..depth. */
void load_pixel_projection(const int32_t rectangle[4], float depth);

/* The read_pixels action: the window's picture as RGB bytes, top row first,
 * into a buffer of columns x rows pixels. 1 when copied; 0 for a buffer too
 * small or a size of 0 or below (then nothing else happens). */
int32_t read_opengl_pixels(tt_net_rendition *rendition, int32_t columns, int32_t rows, void *buffer);

/* ============================ device (opengl_driver.cpp) ============================ */

/* The physical size of a screen in centimetres from its pixel counts and
 * its width in millimetres: width = millimetres / 10 (30 when 0), height by
 * the pixel aspect (equal to the width without a horizontal count), the
 * two exchanged when the screen is taller than wide. */
void opengl_screen_size(int32_t horizontal_pixels, int32_t vertical_pixels, int32_t horizontal_mm, float size[2]);

/* ============================ saved regions (opengl_regions.cpp) ============================ */

/* The four saved-region actions (slots create_window_image ...
 * free_window_image) into a table. */
void opengl_install_region_actions(tt_driver_actions *actions);
void create_frame_buffer_regions(tt_net_rendition *rendition, const tt_pixel_rectangle *area,
                                 tt_window_image **colour, tt_window_image **depth);
void save_frame_buffer_regions(tt_net_rendition *rendition, const tt_pixel_rectangle *area,
                               tt_window_image *colour, tt_window_image *depth);
void restore_frame_buffer_regions(tt_net_rendition *rendition, const tt_pixel_rectangle *area,
                                  tt_window_image *colour, tt_window_image *depth);
void free_frame_buffer_regions(tt_net_rendition *rendition, tt_window_image *colour, tt_window_image *depth);

/* The method a region of `width` pixels is held by: from the preferred
 * method upwards, passing over what the card lacks (KTX and the binding's
 * regions also without colour, the binding's beyond 1023 pixels with the
 * row's 1024 limit; 5 names none). OPENGL_REGION_SAVE_NONE: no region. */
int32_t opengl_choose_region_method(tt_opengl_data *gl, bool colour, int32_t width);

/* Makes the depth-copy program and its shader (held in depth_write_program
 * and depth_write_shader): OPENGL_REGION_SAVE_SHADER when the rectangle
 * form compiled, OPENGL_REGION_SAVE_TEXTURE_2D when the 2D form serves. */
int32_t build_depth_copy_program(tt_opengl_data *gl);

/* Deletes the kept region textures and forgets their size (at the stop,
 * and before they grow). */
void opengl_release_region_textures(tt_opengl_data *gl);

/* The method a region record is held by (OPENGL_REGION_SAVE_NONE for
 * none). */
int32_t opengl_region_method(const tt_window_image *record);

/* Tests only: the rectangle form of the depth-copy program reports a
 * compile log, as a card without it would. */
void opengl_set_failing_rectangle_depth_copy(bool failing);

/* ============================ depth peeling (opengl_depth_peel.cpp) ============================ */

/* The draw_peeled_transparency action: the display's depth-peeling list in
 * up to 16 layers, or by the two-pass fallback for one layer. */
void opengl_depth_peel(tt_net_rendition *rendition);

/* Whether the card offers what peeling needs: ARB vertex and fragment
 * programs with fragment-program shadow, depth textures, shadow
 * comparison and rectangle textures. */
bool opengl_depth_peeling_usable(const tt_opengl_data *gl);
