/*
 * opengl_data.h - tt_opengl_data, the private record every display of the
 * OpenGL driver owns.
 *
 * The display record points at it through driver_private (and
 * opengl_private); the record points back at the display. It holds the
 * window and context handles, the state functions through which every
 * drawing action sets GL state, the cache of GL state in force (each setter
 * compares with its cache and skips the GL call when the value is already
 * in force), the device limits and the capability block decided once per
 * rendering context by the probe, and the GL objects the display owns.
 *
 * Cache conventions: enumerations, packed colours and texture names hold
 * OPENGL_UNKNOWN (0xFEEEEEED) when the value in force is not known; float
 * caches -1.0; identity caches (the serial of the rendition part last
 * applied) -1. Device-coordinate set-up stores the negated transform
 * serial, so that a switch between 3D and device-coordinate drawing always
 * applies the transform again. Enabled flags hold exactly 0 or 1.
 *
 * Fields are listed in the order of their groups; every word is 32 bits
 * unless its type says otherwise.
 */
#pragma once

#include <cstdint>

#include "opengl/opengl_options.h"
#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"

struct tt_display;
struct tt_net_rendition;
struct tt_transform_rendition;
struct tt_line_rendition;
struct tt_light_list;
struct tt_material_rendition;
struct tt_driver_config;
struct tt_image;
struct tt_object_header;
struct GLUquadric;
struct GLUnurbs;

/* The unknown-value marker of enumeration, colour and name caches. */
constexpr uint32_t OPENGL_UNKNOWN = 0xFEEEEEEDu;
constexpr int32_t OPENGL_UNKNOWN_INT = static_cast<int32_t>(OPENGL_UNKNOWN);

/* Output kinds. 3 and 4 are the off-screen kinds. */
constexpr int32_t OPENGL_NO_WINDOW = 1;
constexpr int32_t OPENGL_APPLICATION_WINDOW = 2;
constexpr int32_t OPENGL_BITMAP = 3;
constexpr int32_t OPENGL_IMAGE = 4;

/* Lighting state. */
constexpr int32_t OPENGL_LIGHTING_OFF = 0;
constexpr int32_t OPENGL_LIGHTING_ON = 1;
constexpr int32_t OPENGL_LIGHTING_CUBE_MAP = 2;     // with the specular cube map on texture unit 1
constexpr int32_t OPENGL_LIGHTING_NO_CUBE_MAP = -1; // the cube map cannot serve the lights in force

/* Depth-range modes. */
constexpr int32_t OPENGL_DEPTH_OFF = 0;
constexpr int32_t OPENGL_DEPTH_LINES = 1;
constexpr int32_t OPENGL_DEPTH_FACES = 2;
constexpr int32_t OPENGL_DEPTH_PLAIN = 3;

constexpr int32_t OPENGL_TEXTURE_UNITS = 8;
constexpr int32_t OPENGL_SPOT_FLAGS = 32;
constexpr int32_t OPENGL_STIPPLES = 18;               // display patterns 1..17, then the user pattern 127
constexpr int32_t OPENGL_USER_STIPPLE = 17;           // index of stipple 127 in the stipple array
constexpr int32_t OPENGL_SCRATCH_BUFFERS = 5;
constexpr int32_t OPENGL_SPOT_FALLOFF_TEXTURES = 21;
constexpr int32_t OPENGL_QUADRICS = 4;
constexpr int32_t OPENGL_LARGEST_DC_LINE_WIDTH = 2;   // widest device-coordinate line GL draws itself

/* Sizes of the five scratch buffers; the second is the colour scratch of
 * the immediate-mode code. */
constexpr int32_t OPENGL_SCRATCH_SIZES[OPENGL_SCRATCH_BUFFERS] = {16 * 1024, 48 * 1024, 48 * 1024, 48 * 1024,
                                                                   32 * 1024};

/* Region-save methods chosen by the probe. */
constexpr int32_t OPENGL_REGION_SAVE_NONE = 0;
constexpr int32_t OPENGL_REGION_SAVE_KTX = 1;
constexpr int32_t OPENGL_REGION_SAVE_SHADER = 2;
constexpr int32_t OPENGL_REGION_SAVE_TEXTURE_2D = 3;  // as 2, through 2D textures of a power-of-two size
constexpr int32_t OPENGL_REGION_SAVE_WGL = 4;
constexpr int32_t OPENGL_REGION_SAVE_PBUFFER = 5;
constexpr int32_t OPENGL_REGION_SAVE_DRAW_PIXELS = 6;

/* Further display debug-option bits the driver reads (the options word's
 * bits are in opengl_options.h). */
constexpr int32_t OPENGL_DEBUG_NO_TWO_SIDED_LIGHTING = 0x1;
constexpr int32_t OPENGL_DEBUG_NO_FIRST_CLEAR = 0x2000;
constexpr int32_t OPENGL_DEBUG_BLACK_FIRST_CLEAR = 0x4000;

struct tt_opengl_data;

/* The state functions. The set-up functions take the rendition drawn. */
struct tt_opengl_state_functions {
    void (*set_3d_state)(tt_opengl_data *gl, tt_net_rendition *rendition);
    void (*set_dc_state)(tt_opengl_data *gl, tt_net_rendition *rendition);
    void (*lights_off)(tt_opengl_data *gl);
    void (*load_lights)(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_light_list *lights);
    void (*set_culling)(tt_opengl_data *gl, const tt_transform_rendition *transform, uint32_t flags);
    void (*set_line_state)(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_line_rendition *line);
    void (*set_material)(tt_opengl_data *gl, tt_net_rendition *rendition, const tt_material_rendition *material,
                         const float *diffuse, const float *specular);
    void (*set_texture_material)(tt_opengl_data *gl, tt_net_rendition *rendition,
                                 const tt_material_rendition *material);
    void (*set_index_colour)(tt_opengl_data *gl, uint32_t colour);
    int32_t (*load_texture)(tt_opengl_data *gl, tt_net_rendition *rendition, void *texture, int32_t usage,
                            int32_t unit);
    int32_t (*set_interpolation_texture)(tt_opengl_data *gl, tt_net_rendition *rendition);
};

/* A group of entry points, fetched through the filtered lookup. */
using tt_gl_proc = void (*)();

/* The capability block: WGL entries are answered by the window-system
 * binding, the rest by probe_opengl_capabilities. A partly present group
 * of entry points is cleared whole, so callers test a group's flag. */
struct tt_opengl_capabilities {
    int32_t wgl_multisample;               // WGL_ARB_multisample present
    int32_t clip_volume_hint;              // GL_EXT_clip_volume_hint
    int32_t mirrored_repeat;               // GL_ARB_texture_mirrored_repeat
    int32_t version_1_0_or_1_1;
    int32_t version_1_2_or_later;
    int32_t texture_env_combine;           // GL_EXT_texture_env_combine
    int32_t major_version;
    int32_t minor_version;
    int32_t anisotropic_filter;            // GL_EXT_texture_filter_anisotropic
    int32_t wgl_buffer_region;             // WGL buffer region usable
    int32_t pbuffer;                       // pbuffer usable
    int32_t second_pbuffer;                // a second pbuffer condition; nothing sets it
    int32_t bgra;                          // GL_EXT_bgra
    int32_t display_lists;                 // display lists usable
    int32_t non_power_of_two;              // GL_ARB_texture_non_power_of_two
    int32_t texture_rectangle;
    int32_t s3tc;                          // S3TC compression
    int32_t depth_texture;                 // GL_ARB_depth_texture
    int32_t shadow;                        // GL_ARB_shadow
    int32_t wgl_pixel_format;              // WGL_ARB_pixel_format present
    int32_t ktx_buffer_region;             // KTX buffer region usable
    tt_gl_proc ktx_new, ktx_delete, ktx_read, ktx_draw;
    tt_gl_proc active_texture, client_active_texture, multi_tex_coord_2fv;
    int32_t texture_units;
    int32_t vertex_program;                // GL_ARB_vertex_program
    int32_t fragment_program;              // GL_ARB_fragment_program
    int32_t fragment_program_shadow;       // GL_ARB_fragment_program_shadow
    tt_gl_proc gen_programs, delete_programs, program_string, bind_program;
    int32_t shader_objects;                // shader objects usable
    tt_gl_proc shader_source, compile_shader, get_info_log, attach_object, detach_object, delete_shader,
        link_program, create_shader_object, create_program_object, delete_program, use_program_object,
        get_object_parameter_fv, get_object_parameter_iv;
    tt_gl_proc program_env_parameter;      // glProgramEnvParameter4fARB
    tt_gl_proc arb_get_queryiv, arb_gen_queries, arb_delete_queries, arb_begin_query, arb_end_query,
        arb_get_query_object_uiv;
    tt_gl_proc nv_gen_queries, nv_delete_queries, nv_begin_query, nv_end_query, nv_get_query_uiv;
    int32_t query_ended;                   // a query ended since the last flush
    int32_t fences;                        // GL_NV_fence
    tt_gl_proc gen_fences, delete_fences, set_fence, test_fence, finish_fence, is_fence, get_fence_iv;
    int32_t point_parameters;              // point parameters usable
    tt_gl_proc point_parameter_f, point_parameter_fv;
    int32_t texture_compression;           // texture compression usable
    tt_gl_proc compressed_tex_image_2d;
};

struct tt_opengl_data {
    // ---- window and context ----
    platform::Handle window_dc;            // the window's drawable
    platform::Handle drawing_dc;           // the drawable drawn into (the pbuffer of an image)
    int32_t offscreen_context;             // -1: the context draws off screen
    platform::Handle offscreen_dc;
    platform::Handle context;              // the GL rendering context
    intptr_t previous_window_procedure;
    int32_t output_kind;                   // OPENGL_NO_WINDOW ... OPENGL_IMAGE

    // ---- state functions ----
    tt_opengl_state_functions functions;

    // ---- buffer description ----
    int32_t double_buffered;
    int32_t stereo;
    tt_image *target_image;                // output kind 4 (one reference held by the display)
    tt_display *display;

    // ---- device limits ----
    int32_t stencil_bits;
    int32_t depth_bits;                    // at most 24
    uint32_t largest_depth;                // 2^bits - 1
    int32_t largest_dc_line_width;         // widest device-coordinate line GL draws (2)
    int32_t stencil_available;
    int32_t multisampling;
    int32_t sample_count;

    // ---- capabilities decided here ----
    int32_t specular_cube_map_usable;

    // ---- enabled caches ----
    int32_t fog_enabled;
    int32_t blending_requested;            // blending requested for transparency
    int32_t line_smoothing;

    // ---- region save ----
    int32_t region_save_method;            // OPENGL_REGION_SAVE_
    int32_t quick_moves_drawn;             // quick moves drawn in the last update

    // ---- buffers ----
    void *vertex_buffers[2];               // the display-list vertex buffers
    int32_t vertex_buffer_sizes[2];
    void *scratch[OPENGL_SCRATCH_BUFFERS]; // OPENGL_SCRATCH_SIZES bytes each, or null until needed

    // ---- lights ----
    int32_t largest_light_count;
    int32_t lights_enabled;
    int32_t lighting_state;                // OPENGL_LIGHTING_
    int32_t spot_flags[OPENGL_SPOT_FLAGS]; // GL light n was loaded as a spot light
    int32_t spot_lights_by_gl[2];          // spot lights go through GL lighting: [0] from the configuration
                                           // and options at the start of a picture, [1] while a segment draws

    // ---- more limits ----
    int32_t largest_clip_planes;
    int32_t largest_texture_size;
    int32_t projection_reloaded;

    // ---- clip planes ----
    int32_t clip_planes_loaded;
    int32_t clip_planes_enabled;

    // ---- matrices ----
    int32_t modelview_is_viewing;          // the model-view holds the viewing matrix alone
    float viewing_matrix[16];
    float modelview_matrix[16];            // viewing times modelling

    // ---- identities in force ----
    int32_t transform_identity;            // minus the serial in device-coordinate state
    int32_t line_identity;                 // also keyed by the face part's identity
    int32_t light_list_identity;
    int32_t modelling_identity;
    int32_t fog_identity;
    int32_t clip_region_identity;

    // ---- texture and colour state ----
    int32_t active_texture_unit;
    int32_t colour_material;               // colour material enabled
    uint32_t colour_material_face;
    int32_t stipple;                       // polygon stipple in force (1..17, 127, or unknown)
    uint32_t line_pattern;                 // line pattern in force
    float line_width;
    uint32_t colour;                       // packed colour in force (blue, green, red, alpha)
    uint32_t clear_colour;                 // 4 bytes
    int32_t depth_mode;                    // OPENGL_DEPTH_
    float depth_near, depth_far, depth_shift;
    uint32_t shade_model;
    int32_t colour_index_mode;
    int32_t xor_mode;

    // ---- material caches ----
    float front_diffuse[3];
    float specular[3];
    float emission[3];
    float ambient[3];                      // the ambient light
    float shininess;
    float back_diffuse[3];

    // ---- more caches ----
    uint32_t local_viewer;
    int32_t culling;                       // face culling enabled
    uint32_t culled_face;
    int32_t scissor_enabled;
    int32_t scissor[4];                    // x, y, width, height
    int32_t viewport[4];                   // x, y, width, height
    int32_t normalize;
    uint32_t front_face;
    int32_t two_sided_lighting;
    int32_t colour_array, vertex_array, normal_array, texture_coord_array;

    // ---- textures ----
    uint32_t bound_texture;                // 2D texture bound
    uint32_t interpolation_texture;        // colour-index interpolation texture
    uint32_t plain_colour_texture;
    int32_t interpolation_colour_map;      // colour-map identity of the interpolation texture

    // ---- per texture unit ----
    uint32_t wrap_s[OPENGL_TEXTURE_UNITS];
    uint32_t wrap_t[OPENGL_TEXTURE_UNITS];
    uint32_t texture_env_mode[OPENGL_TEXTURE_UNITS];
    uint32_t texture_gen_mode[OPENGL_TEXTURE_UNITS];
    int32_t texture_gen_enabled[OPENGL_TEXTURE_UNITS];
    uint32_t perspective_hint[OPENGL_TEXTURE_UNITS];
    int32_t texture_2d_enabled[OPENGL_TEXTURE_UNITS];

    // ---- buffer state ----
    int32_t stencil_test;
    int32_t draw_buffer_selector;          // 0 plain, 1 left eye, 2 right eye
    float stereo_angle;
    uint32_t draw_buffer;
    uint32_t antialiasing;                 // antialiasing on (or unknown)
    uint32_t cube_map_texture;             // the specular cube-map texture
    float cube_map_gloss;
    const void *cube_map_camera;
    uint32_t depth_function;
    int32_t depth_writes;
    int32_t colour_writes;

    // ---- blending ----
    uint32_t clip_volume_hint;
    uint32_t blend_source, blend_destination;
    int32_t blending;                      // GL_BLEND enabled

    // ---- cache list ----
    void *cache_list;                      // textures and display lists of the display

    // ---- vertex arrays ----
    int32_t vertex_arrays_allowed;
    int32_t vertices_unflushed;            // strip vertices sent since GL was last flushed

    // ---- stipples: 32 rows of 32 bits each ----
    uint32_t stipples[OPENGL_STIPPLES][32];

    // ---- configuration ----
    tt_driver_config *config;              // the driver configuration row (owned)
    GLUnurbs *nurbs;

    // ---- projection caches ----
    int32_t dc_projection_pushed;
    int32_t dc_projection_depth_test;      // the transform's device-coordinate depth test when loaded
    const void *projection_camera;
    float projection_depth_scale;
    float projection_aspect;
    int32_t projection_width, projection_height;  // viewport size of the 3D projection in force
    int32_t window_width, window_height;          // the window in pixels
    int32_t dc_projection_width, dc_projection_height;
    int32_t projection_handedness;
    int32_t projection_modelling;          // modelling identity of the projection in force
    int32_t stencil_shared;                // the stencil has another user

    // ---- capability block ----
    tt_opengl_capabilities caps;

    // ---- owned objects ----
    GLUquadric *quadrics[OPENGL_QUADRICS]; // filled, outline, filled, outline
    int32_t software_renderer;
    tt_object_header *spot_falloff[OPENGL_SPOT_FALLOFF_TEXTURES];
    int32_t depth_peeling_pass;            // set by the depth-peeling action while it draws
    uint32_t depth_write_program;
    uint32_t depth_write_shader;

    // ---- additions of the drawing side ----
    int32_t shadow_map_pass;               // the primitives never enable blending while set
    int32_t face_identity;                 // face part identity in force (flat face colour)
    uint32_t target_image_key;             // the image's key as the window option gave it
    int32_t image_width, image_height;     // size of the drawable of an image target
    uint8_t *read_back;                    // read-back buffer of an image target, or null
    int32_t read_back_size;
    int32_t suppress_drawing;              // non-zero: the primitives draw nothing, change no state or statistic
    int32_t user_stipple_key;              // what stipple 127 holds: minus a screen-door level, or a face identity

    // ---- pixel format, palette and the device (device start, formats) ----
    const char *binding_type;              // "WGL_Hardware" or "WGL_Software", set by the probe
    int32_t pixel_format;                  // the format chosen, 0 before
    int32_t accumulation_bits;
    platform::Handle palette;              // the colour-index palette, or none
    platform::Handle previous_palette;     // selected before it
    platform::Handle gdi_dc;               // a GDI device context of the target, or none
    int32_t screen_height_minus_one;
    int32_t frame_margins[4];              // left, right, top, bottom
    int32_t damaged[4];                    // left, right, bottom, top; empty when right < left

    // ---- windows and input (opengl_window.cpp) ----
    platform::Handle window;               // the own window (kind 1) or the program's (kind 2)
    int32_t resized;                       // a program window's client size changed since its last paint
    int32_t device_lost;                   // the window was closed: the running update's end tears down
    int32_t buttons;                       // 0x1 left, 0x2 right, 0x4 middle
    int32_t pointer_x, pointer_y;          // last pointer position in pixels, y counted upwards
    int32_t location_queued;               // a mouse message went to the event queue in the last pump
    int32_t remembered_x, remembered_y;    // the own window's outer rectangle, top-down screen pixels
    int32_t remembered_width, remembered_height;
    int32_t creation_width, creation_height;  // outer size at creation: the aspect ratio kept
    int32_t client_last_line;              // client height - 1

    // ---- bitmap rendering and the image window (opengl_bitmap.cpp) ----
    int32_t bitmap_rendering;              // GL draws into the DIB section of memory_dc
    platform::Handle memory_dc;            // the GDI memory DC holding the DIB section
    platform::Handle dib_section;          // selected into memory_dc
    platform::Handle previous_bitmap;      // selected into memory_dc before the section
    uint8_t *dib_bits;                     // the section's pixels (owned by the section)
    int32_t dib_bits_per_pixel;            // 24 or 32
    int32_t dib_stride;                    // bytes per row, rows bottom-up
    int32_t dib_width, dib_height;
    platform::Handle image_window;         // the hidden "ogl_image_hwnd" window of kinds 3 and 4
    int32_t client_width, client_height;   // a window's client size at the last start_update

    // ---- 3D lines and polygons (opengl_polylines.cpp) ----
    int32_t segment_run;                   // set by segment drawing: the action draws the item's run of its kind
    float polygon_eye[4];                  // the eye in object coordinates, for turning polygon normals
    int32_t polygon_eye_key;               // transform serial it was computed for (0: none)

    // ---- textured device-coordinate triangles (opengl_dc_textured.cpp) ----
    int32_t textured_dc;                   // set while their temporary strip set is drawn

    // ---- pixel transfer in force (opengl_images.cpp); 0 unknown ----
    int32_t pack_alignment, unpack_alignment;
    float pixel_zoom[2];

    // ---- segment drawing and line display lists (opengl_segments.cpp) ----
    int32_t compiling_line_list;           // a segment's line list is being compiled: primitives record vertices only
    int32_t list_base;                     // the value last given to glListBase (0 at start)

    // ---- saved regions and depth peeling (opengl_regions.cpp, opengl_depth_peel.cpp) ----
    uint32_t region_colour_texture;        // the kept colour texture of methods 2 and 3 (0: none)
    uint32_t region_depth_texture;         // the kept depth texture
    int32_t region_texture_width, region_texture_height;  // their size (grown, never shrunk)
    int32_t region_texture_method;         // the method they were made for (2 rectangle, 3 2D)
    int32_t region_power_of_two;           // method 3: the power-of-two size, else 0
    int32_t peeled_layers;                 // layers the last depth peeling drew (0: the two-pass fallback)

    // ---- display lists of strip, edge and marker sets (opengl_display_list_cache.cpp) ----
    int32_t compiling_list;                // a set's list is being recorded

    // ---- triangle strips (opengl_tristrips.cpp, opengl_strip_emitters.cpp) ----
    uint32_t *strip_indices;               // the 4096-entry triangle index buffer, made at first use
    float *strip_scratch[4];               // positions, normals, colours (3 floats), coordinates (2), 4096 vertices each
    float strip_eye[4];                    // the eye in object coordinates for normal orientation
    int32_t strip_eye_key;                 // transform serial it was computed for (0: none)
};

/* ---- the strings of a context (opengl_strings.cpp) ---- */

/* Whether `name` is one of the blank-separated words of `extensions`
 * (false for null or empty texts). */
bool opengl_extension_listed(const char *extensions, const char *name);

/* Reads a GL version string into the block's major and minor version and
 * its two version flags; null reads as "1.1", and so does a text that
 * does not start with two numbers. */
void read_opengl_version(const char *version, tt_opengl_capabilities &caps);
