/*
 * net_rendition.h - the draw-time attribute state: the root record
 * tt_net_rendition, its reference-counted parts, and the records the parts
 * hold (materials, light lists, cutting-plane sets, draw-side clip
 * regions, pixel blocks).
 *
 * For the segment being drawn on one display, a rendition is the result of
 * folding the attributes of every ancestor onto the display's defaults.
 * The update builds one root per pass (new_display_rendition); the walk of
 * the segment tree derives each child's rendition from its parent's and
 * releases it when it leaves the child. Every driver action takes a
 * rendition first.
 *
 * Copy on write: a rendition is a small root over 21 parts, each a pool
 * record with its own count. Renditions share parts freely; a part (or a
 * material record) is written only by a holder of its only reference.
 * Code that changes a part calls the part's modifier and uses the
 * rendition the modifier answers from then on, never the pointer it
 * passed in. A record with a count above 1 is immutable.
 *
 * Every record made for a display (root, part, material, matrix, light
 * list, cutting-plane set) takes the next value of the display's
 * rendition serial counter, so a serial names one record from the moment
 * it is made; a record keeps its serial while it is changed in place.
 *
 * Counts of renditions and of the records below them are plain integers:
 * these records belong to the thread that updates the display. Database
 * objects they reference (cameras, textures, the text font attribute, the
 * window image) are counted with add_reference / release_reference, which
 * take the world's reference-count section when threading is on.
 *
 * Workload: a segment whose attributes change nothing costs no
 * allocation; one that changes one colour costs one root and one part.
 * Records come from the world's pool and are copied whole on clone, never
 * zero-filled.
 */
#pragma once

#include <cstdint>

#include "attributes/material.h"
#include "runtime/object.h"
#include "runtime/word_checks.h"

struct tt_display;
struct tt_segment;
struct tt_camera;
struct tt_matrix;
struct tt_texture;
struct tt_line_style;
struct tt_glyph;
struct tt_display_font;

/* ---- named words ---- */

/* Bits of the transform part's flags word. */
#define TT_TRANSFORM_FLAGS(X)                                                                             \
    X(TRANSFORM_HARDWARE_LIGHTING, 0x1)     /* the driver lights what is drawn */                          \
    X(TRANSFORM_SOFTWARE_LIGHTING, 0x2)     /* lit colours and per-face colour work in software: faces go  \
                                               through the lit face triangles */                           \
    X(TRANSFORM_OUT_OF_PLANE, 0x4)          /* a modelling matrix carries points out of z = 0 */           \
    X(TRANSFORM_RIGHT_HANDED, 0x8)          /* clear: left-handed, the default */                          \
    X(TRANSFORM_DEVICE_MODE, 0x10)          /* the complete matrix includes the window-to-device map */    \
    X(TRANSFORM_DEVICE_MATRIX_BUILT, 0x20)  /* the camera-to-device matrix is built */       \
    X(TRANSFORM_MODELLING, 0x40)            /* a modelling matrix is in effect */                          \
    X(TRANSFORM_CULL_BACK_FACES, 0x80)      /* backplane cull with a polygon handedness */                 \
    X(TRANSFORM_HARDWARE_CLIP_PLANES, 0x100) /* the driver clips by the cutting planes */                 \
    X(TRANSFORM_CUTTING_PLANES, 0x200)      /* local cutting planes in force: the actions cut */           \
    X(TRANSFORM_PLANES_UNTRANSFORMED, 0x400) /* local cutting planes need transforming */                  \
    X(TRANSFORM_TEXT_SELECTION, 0x1000)     /* read by the text font selection; set while hidden lines     \
                                               are captured */                                             \
    X(TRANSFORM_HIDDEN_LINE_SECOND, 0x2000) /* the second hidden-line capture bit: clear in every capture */ \
    X(TRANSFORM_SOME_OF_WINDOW, 0x4000)     /* some of the current window is drawn in this pass */         \
    X(TRANSFORM_ALL_OF_WINDOW, 0x8000)      /* all of it is */                                             \
    X(TRANSFORM_NO_CLIPPING_NEEDED, 0x10000) /* all points known inside: no clip codes, no culling tests */ \
    X(TRANSFORM_SELECTION_RECORDING, 0x20000) /* a selection walks: the standard device polyline reports    \
                                                 its hits piece by piece to the selection hit record */       \
    X(TRANSFORM_PROJECTION_MATRIX_BUILT, 0x80000) /* the combined projection matrix is built */              \
    X(TRANSFORM_RECTANGLE_FIXED, 0x80000000u) /* the pixel rectangle is fixed: windows below keep it      \
                                                 (the window redraw and the selection path) */

/* Bits of the extent part's flags word. */
#define TT_EXTENT_FLAGS(X)                                                                     \
    X(EXTENT_FRAMED, 0x1)          /* the window is framed */                                    \
    X(EXTENT_OUTSIDE_PARENT, 0x2)  /* the window or an enclosing one reaches outside its parent */ \
    X(EXTENT_CLEARED, 0x4)         /* the window was cleared */                                  \
    X(EXTENT_PARENT_CLEARED, 0x8)  /* copied from EXTENT_CLEARED of the parent */ \
    X(EXTENT_NOT_SAVED, 0x8000)    /* the window is drawn without its saved image */

/* Bits of the window part's frame flags. */
#define TT_WINDOW_FRAME_FLAGS(X) X(WINDOW_DRAW_FRAME, 0x1) /* draw the window frame */

/* Bits of a cutting-plane set record's flags. */
#define TT_CUTTING_PLANE_FLAGS(X) X(CUTTING_PLANES_HARDWARE, 0x100) /* the record asks for hardware planes */

#define TT_RENDITION_DEFINE_WORD(name, value) constexpr uint32_t name = value;
TT_TRANSFORM_FLAGS(TT_RENDITION_DEFINE_WORD)
TT_EXTENT_FLAGS(TT_RENDITION_DEFINE_WORD)
TT_WINDOW_FRAME_FLAGS(TT_RENDITION_DEFINE_WORD)
TT_CUTTING_PLANE_FLAGS(TT_RENDITION_DEFINE_WORD)
#undef TT_RENDITION_DEFINE_WORD

/* Both bits that a change of the matrices clears. */
constexpr uint32_t TRANSFORM_MATRICES_CHANGED = TRANSFORM_DEVICE_MATRIX_BUILT | TRANSFORM_PROJECTION_MATRIX_BUILT;

/* The word of the options part's option_flags that holds the switches
 * (RO_SWITCH_), and the switch that, like atmospheric attenuation, has
 * faces drawn as lit triangles one colour each. */
constexpr int OPTIONS_SWITCH_WORD = 1;
constexpr uint32_t RO_SWITCH_FACE_TRIANGLES = 0x40000000u;

/* Values of the face part's drawing mode. */
#define TT_FACE_DRAWING_MODES(X)                                                        \
    X(FACE_DRAW_FACES, 1)            /* faces visible without the edge kinds below */      \
    X(FACE_DRAW_NONE, 2)             /* faces not visible */                               \
    X(FACE_DRAW_FACES_AND_EDGES, 3)  /* faces with generic, perimeter or adjacent edges */

/* Values of the transform part's projection mode: the arithmetic the
 * complete matrix needs, which also picks the point-transform routine
 * (update/point_transforms.h). The camera folding sets the affine and
 * perspective modes and leaves identity and planar alone. */
#define TT_PROJECTION_MODES(X)                                                      \
    X(PROJECTION_MODE_AFFINE_DEPTH, 0)      /* affine, depth kept */                  \
    X(PROJECTION_MODE_IDENTITY, 1)          /* points are device points already */    \
    X(PROJECTION_MODE_PLANAR, 2)            /* x and y of a flat view, depth 0 */     \
    X(PROJECTION_MODE_AFFINE, 3)            /* affine, depth 0; a new root's */       \
    X(PROJECTION_MODE_PERSPECTIVE_DEPTH, 4) /* divided by w, depth kept */            \
    X(PROJECTION_MODE_PERSPECTIVE, 5)       /* divided by w, depth 0 */

/* Values of the transform part's stereo mode. */
#define TT_STEREO_MODES(X)                                   \
    X(STEREO_NONE, 0)                                         \
    X(STEREO_LEFT_EYE, 1)  /* eye offset minus the separation */ \
    X(STEREO_RIGHT_EYE, 2) /* eye offset plus the separation */

/* Values of the transform part's ordered-drawing mode. */
#define TT_ORDERED_DRAWING_MODES(X) \
    X(ORDERED_DRAWING_FIRST, 1)     \
    X(ORDERED_DRAWING_SECOND, 5) /* the second ordered-drawing bit follows */

#define TT_RENDITION_DEFINE_VALUE(name, value) constexpr int32_t name = value;
TT_FACE_DRAWING_MODES(TT_RENDITION_DEFINE_VALUE)
TT_PROJECTION_MODES(TT_RENDITION_DEFINE_VALUE)
TT_STEREO_MODES(TT_RENDITION_DEFINE_VALUE)
TT_ORDERED_DRAWING_MODES(TT_RENDITION_DEFINE_VALUE)
#undef TT_RENDITION_DEFINE_VALUE

/* Words that are -1 for "yes" and 0 for "no" (the material's texture
 * flag, the window's transparent flag, the depth-writes-off word ...). */
constexpr int32_t RENDITION_YES = -1;
constexpr int32_t RENDITION_NO = 0;

/* Callback slots of the callback part, indexed by callback point code
 * (codes 1 to 69; slot 0 is never used). */
constexpr int RENDITION_CALLBACK_SLOTS = 70;

/* Numbers of fixed arrays of the parts. */
constexpr int RENDITION_LOD_VALUES = 8;          // level-of-detail ratios, thresholds, cutoffs
constexpr int RENDITION_TESSELLATION_LEVELS = 8; // cylinder and sphere tessellation levels
constexpr int RENDITION_LOCK_WORDS = 21;         // attribute locks of the options part
constexpr int RENDITION_SPARE_WORDS = 13;        // words of the spare part

/* ---- records held by parts ---- */

/* A counted block of data shared by parts (the cached data block of the
 * face and extent parts): element_size * element_count bytes. */
struct tt_pixel_block {
    uint32_t reference_count;
    int32_t element_size;
    int32_t element_count;
    void *data;  // pool memory of element_size * element_count bytes, or null
};

/* A new block with count 1 and `element_size * element_count` zeroed bytes
 * (none for a count of 0). */
tt_pixel_block *new_pixel_block(int32_t element_size, int32_t element_count);
/* Drops one reference; at 0 frees the data and the block. Null does
 * nothing. */
void release_pixel_block(tt_pixel_block *block);

/* The material record of the face, line-type, marker-type and text parts.
 * `material` holds the colour values, opacity, the six texture references
 * and the colour-specification items (the diffuse texture list: each a
 * counted texture with its name), exactly as attributes/material.h keeps
 * them; copying and releasing go through copy_material and
 * release_material. */
struct tt_material_rendition {
    int32_t serial;
    tt_material material;    // opacity 1.0 (opaque) in a new record
    int32_t texture_flag;    // RENDITION_YES when the record refers to any texture or item
    uint32_t reference_count;
};

/* One light of a light list, placed in world space and reduced to what the
 * shading code uses. */
struct tt_light_entry {
    tt_light_entry *next;
    uint8_t kind;               // 0 distant, 1 local, 2 spot, 3 area (the light item's kind)
    float color[3];
    float ambient[3];           // zero unless the light's own colour names the ambient target
    float position[3];          // area: the centroid of its points
    float second_point[3];      // spot: the target; area: centroid plus normal
    float direction[3];         // unit length
    float half_vector[3];       // direction minus the camera's view direction, normalised
    float inner_half_angle;     // degrees
    float outer_half_angle;
    float cos_inner;
    float cos_outer;
    float concentration;
    int32_t point_count;        // area lights
    float *points;              // point_count * 3 floats owned by the entry, or null
    int32_t unused;             // left 0
    int32_t bright_side;        // area lights
    uint32_t lit_kinds;         // visibility bits for faces, edges and markers it lights
    uint32_t walk_flags;        // taken from the walk state
};

/* The lights that apply to one lit part (face, edge or marker). */
struct tt_light_list {
    int32_t serial;             // from the display's counter
    tt_light_entry *entries;
    uint32_t reference_count;
    int32_t non_distant;        // RENDITION_YES when some entry is not a distant light
    float scale;                // the colour scale factor applied to the entries (and to the ambient light)
};

/* A new empty list with count 1, the display's next serial and scale 1
 * (its colours as given). */
tt_light_list *new_light_list(tt_display *display);
/* Frees every entry with its point array, then the list (the caller has
 * seen the count reach 0). Null does nothing. */
void free_light_list(tt_light_list *list);
/* Drops one reference; at 0 free_light_list. Null does nothing. */
void release_light_list(tt_light_list *list);

/* One plane of a plane list. The same node serves cutting planes and the
 * edge planes of clip regions; a point is outside when a*x + b*y + c*z + d
 * is above 0. */
struct tt_plane_node {
    tt_plane_node *next;
    float plane[4];             // the source plane a, b, c, d
    float transformed[4];       // the plane in device space, when transformed
    int32_t serial;             // cutting planes: from the record's plane counter
    int32_t tag;                // clip planes: -1 window rectangle, 0 clip-region edge
};

/* A list of planes: one cutting section, or one set to draw through. */
struct tt_plane_list {
    tt_plane_list *next;
    tt_plane_node *planes;
    int32_t plane_count;
};

/* The cutting planes of a transform part. */
struct tt_cutting_planes {
    int32_t serial;             // the record's identifier, from the display's counter
    tt_plane_list *sections;    // one per cutting section, one-plane sections first
    tt_plane_list *sets;        // intersections of half-spaces; geometry is drawn once per set
    tt_plane_list *disjoint_sets; // the same, so that no point is drawn through two sets
    int32_t largest_set;
    int32_t largest_disjoint_set;
    int32_t plane_counter;      // the serial the next plane receives
    uint32_t flags;             // CUTTING_PLANES_ bits
    uint32_t reference_count;
};

/* A new empty record with count 1 and the display's next serial. */
tt_cutting_planes *new_cutting_planes(tt_display *display);
/* A copy of a plane-list chain, list by list and plane by plane (null for
 * null). */
tt_plane_list *copy_plane_lists(const tt_plane_list *lists);
/* Frees a plane-list chain: each list's plane nodes, then the list. */
void free_plane_lists(tt_plane_list *lists);
/* Frees a chain of plane nodes (cutting planes, or the window and
 * clip-region planes the clippers make). Null does nothing. */
void free_clip_plane_nodes(tt_plane_node *nodes);
/* Frees the three lists and the record (the caller has seen the count
 * reach 0). Null does nothing. */
void free_cutting_planes(tt_cutting_planes *planes);
/* Drops one reference; at 0 free_cutting_planes. Null does nothing. */
void release_cutting_planes(tt_cutting_planes *planes);

/* The clip region of a transform part, in device coordinates (made by the
 * draw side from the clip region attribute). Regions form a chain, the
 * innermost first; a part holds one count on the first region and each
 * region one on the next. */
struct tt_draw_clip_region {
    tt_draw_clip_region *next;  // the enclosing region, counted, or null
    uint32_t reference_count;   // the use count
    int32_t serial;
    int32_t point_count;
    float *points;              // point_count * 3 floats (x, y, 0), owned
    float bounds[4];            // left, right, bottom, top
    tt_plane_node *edge_planes; // null until built from the points
    tt_object_header *owner;    // the clip region attribute it came from (one reference), or null
};

/* Drops one reference of a region; at 0 frees its points, its edge planes,
 * its owner reference and the record, then drops the reference it held on
 * the next region. Null does nothing. */
void release_draw_clip_region(tt_draw_clip_region *region);

/* ---- the parts ----
 * Every part carries its serial (int32) and its count (uint32); the order
 * of the other fields follows the design of the part. */

struct tt_flags_rendition {
    uint32_t words[2];          // flag words 0 and 1: special handling the state below needs
    int32_t serial;
    uint32_t reference_count;
};

struct tt_callback_rendition {
    int32_t serial;
    uint32_t reference_count;
    void (*routines[RENDITION_CALLBACK_SLOTS])();    // null: the driver's own action
    tt_segment *owners[RENDITION_CALLBACK_SLOTS];    // the segment that set the routine
    intptr_t data[RENDITION_CALLBACK_SLOTS];         // the data word given with it
};

/* The face and cut-face parts. Front and back may be one material record,
 * which then carries one count per reference. */
struct tt_face_rendition {
    tt_material_rendition *front;   // counted
    tt_material_rendition *back;    // counted
    tt_light_list *lights;          // counted, or null
    tt_pixel_block *cached;         // counted, or null
    uint32_t reference_count;
    int32_t serial;
    uint32_t front_color;           // device colour words: the effective ones drivers draw with
    uint32_t contrast_color;
    uint32_t back_color;
    uint32_t second_front_color;    // the front colour as the colour attribute set it (saved)
    uint32_t second_back_color;     // the back colour as set (saved)
    int32_t pattern;                // face pattern code
    int32_t drawing_mode;           // FACE_DRAW_
    uint32_t visibility_bits;       // visibility in force (what the drawing mode follows)
    uint32_t visibility;            // visibility as set: a copy of the options part's visibility word
    float ambient[3];               // the ambient colour the lights scale with
    uint32_t contrast_saved;        // the contrast colour as set
    // The user face pattern (pattern code 127): one byte a pattern pixel,
    // non-zero where it is set, element_size the width and element_count
    // the height (counted, or null); whether its rows run bottom-up, and
    // its mode (1: only set pixels drawn, in the pattern colour; 2: only
    // clear pixels drawn; else set pixels take the pattern colour).
    tt_pixel_block *user_pattern;
    int32_t user_pattern_flipped;
    int32_t user_pattern_mode;
    // A screen-door user pattern: 1 to 64 of every 64 pixels left out by
    // an ordered dither, in place of the bitmap; 0: none.
    int32_t user_pattern_level;
};

/* The line, edge and cut-edge parts. The cached parts are derived
 * renditions that belong to this part and are dropped on clone. */
struct tt_line_rendition {
    tt_material_rendition *material;  // counted
    tt_light_list *lights;            // counted, or null
    tt_line_style *style;             // counted, or null
    tt_face_rendition *cached_face;   // counted, or null
    tt_line_rendition *cached_lines[2]; // counted, or null
    int32_t serial;
    uint32_t reference_count;
    uint32_t color;
    uint32_t contrast_color;
    uint16_t pattern;                 // value of the pattern attribute
    int32_t pixel_weight;             // -1: the draw actions compute it
    float join_cutoff;                // angle
    float weight;
    uint8_t weight_units;             // SIZE_UNIT_ code
    float ambient[3];
    uint32_t color_saved;             // colour and contrast as the colour attribute set them;
    uint32_t contrast_saved;          // color and contrast_color are the effective words
    uint32_t draw_flags;              // LINE_DRAW_ bits (draw/styled_polyline.h); 0 in a new part
};

/* The marker and vertex parts. */
struct tt_marker_rendition {
    tt_material_rendition *material;  // counted
    tt_light_list *lights;            // counted, or null
    tt_line_rendition *cached_lines[2]; // counted, or null; dropped on clone
    tt_glyph *glyph;                  // counted, or null
    int32_t serial;
    uint32_t reference_count;
    uint32_t color;
    uint32_t contrast_color;
    float half_width;                 // pixels; -1.0: the draw actions compute it
    float half_height;
    float size;
    uint8_t size_units;
    float ambient[3];
    uint32_t color_saved;             // colour and contrast as the colour attribute set them;
    uint32_t contrast_saved;          // color and contrast_color are the effective words
    uint8_t symbol;                   // the symbol byte: 8 scales the size by distance in perspective
    int32_t mirror;                   // non-zero: glyph x is mirrored about the reference point
};

/* The text part. Boolean words are RENDITION_YES or RENDITION_NO. */
struct tt_text_rendition {
    int32_t serial;
    tt_material_rendition *material;  // counted
    uint32_t color;                   // effective colour words
    uint32_t contrast_color;
    uint32_t second_color;            // the colour as the colour attribute set it (saved)
    int32_t alignment[2];             // horizontal and vertical reference
    float spacing;
    float path[3];
    tt_display_font *cached_font;     // the font selected last, or null; both words are cleared
    intptr_t cached_font_data;        // whenever a text font is applied
    tt_object_header *font;           // the text font attribute in effect (counted)
    float size;
    float size_tolerance;
    float extra_space;
    float greeking_limit;
    tt_line_rendition *cached_line;   // counted, or null
    float rotation;                   // degrees
    float width_scale;
    float line_spacing;
    float slant;
    float renderer_limit;
    float preference_limit;
    int32_t rotation_follows_path;
    int32_t even_spacing;
    int32_t uniform_spacing;
    int32_t outline;
    int32_t underline;
    int32_t strikethrough;
    int32_t fill_edges;
    int32_t overline;
    int32_t bold;
    int32_t italic;
    uint32_t reference_count;
    uint8_t transforms_mode;          // 1 on, 2 off, 3 character position only
    uint8_t renderers[2];
    uint8_t preferences[2];
    uint8_t greeking_mode;
    uint8_t size_units;
    uint8_t size_tolerance_units;
    uint8_t extra_space_units;
    uint8_t greeking_units;
    uint8_t renderer_limit_units;
    uint8_t preference_limit_units;
    int32_t name_index;               // the font-name index of the cached font; 0 in a new part
    int32_t fallback;                 // the fallback flag of the cached font
    uint32_t contrast_saved;          // the contrast colour as set
};

/* The colour map of a window part. */
struct tt_color_map_rendition {
    int32_t serial;
    uint32_t *entries;                // entry_count 32-bit colour entries, or null
    uint16_t base_slot;               // colour-mapped displays
    int32_t entry_count;              // entries of the colour-map attribute (up to 65536)
    tt_object_header *source;         // the colour-map attribute the entries came from (not counted)
    uint32_t reference_count;
};

struct tt_window_rendition {
    int32_t serial;
    tt_color_map_rendition *color_map;  // counted
    int32_t frame_buffer[3];            // software frame buffer flags, size limit and colour depth
    int32_t hidden_line_flags;          // HIDDEN_LINE_ bits (update/device_colors.h)
    float hidden_line_values[3];        // the hidden-line colour, when HIDDEN_LINE_COLOR_GIVEN
    tt_line_style *hidden_line_pattern; // counted, or null
    float hidden_line_dim;              // dim factor
    float hidden_line_displacement;     // face displacement
    float hidden_line_weight;
    uint8_t hidden_line_weight_units;
    int32_t hidden_line_word;
    uint32_t color[2];                  // window colour: [0] effective, [1] as set (saved)
    uint32_t contrast_color[2];         // window contrast colour: [0] effective, [1] saved
    float color_rgb[3];
    float contrast_rgb[3];
    tt_object_header *image;            // window image (counted), or null
    tt_line_rendition *line;            // line-type part (counted), or null
    int32_t pattern;                    // window pattern code
    int32_t transparent;                // RENDITION_YES when the pattern is the clear pattern
    uint32_t frame_flags;               // WINDOW_DRAW_FRAME
    uint32_t *conditions;               // condition bits, condition_words words, owned
    int32_t condition_words;
    uint32_t reference_count;
    int32_t pixel_rectangle[4];         // left, right, bottom, top
    float aspect;                       // the window's aspect ratio
    float clip_rectangle[4];            // written by the guarded window rectangle
};

struct tt_geometry_rendition {
    int32_t serial;
    uint32_t lod_flags;
    float lod_ratios[RENDITION_LOD_VALUES];
    float lod_thresholds[RENDITION_LOD_VALUES];
    int32_t lod_minimum_triangles;
    int32_t lod_clamp;
    int32_t lod_levels;
    int32_t lod_maximum_degree;
    float lod_tolerance;
    float lod_bounding[6];              // a cuboid in world space: minimum then maximum corner
    float lod_cutoffs[RENDITION_LOD_VALUES];
    int32_t lod_usefulness;
    int32_t lod_fallback;
    int32_t lod_algorithm;
    int32_t nurbs_budget;
    int32_t nurbs_continued_budget;
    float nurbs_maximum_deviation;
    float nurbs_maximum_angle;
    float nurbs_maximum_length;
    int32_t nurbs_view_dependent;
    int32_t further_words[4];
    int32_t cylinder_levels[RENDITION_TESSELLATION_LEVELS];
    int32_t sphere_levels[RENDITION_TESSELLATION_LEVELS];
    float image_scale[2];
    float image_tint[3];                // 1.0, 1.0, 1.0 in a new part
    int32_t geometry_options;           // the cylinder-inversion bits
    float hard_edge_angle;
    uint32_t reference_count;
};

/* The glyph and line-style definition parts: newer definitions first, so
 * a lookup from the front finds the innermost definition of a name. The
 * name hash of a definition is its name length in the low byte plus the
 * sum of its bytes (as signed values) shifted left by 8. */
struct tt_glyph_rendition {
    int32_t serial;
    tt_glyph **glyphs;                  // entry_count definitions, each counted
    int32_t *hashes;
    int32_t entry_count;
    uint32_t reference_count;
};

struct tt_line_style_rendition {
    int32_t serial;
    tt_line_style **styles;             // entry_count definitions, each counted
    int32_t *hashes;
    int32_t entry_count;
    tt_line_style *solid;               // the solid style "-" (counted), looked up on first use
    uint32_t reference_count;
};

/* The texture definitions in scope. */
struct tt_texture_rendition {
    int32_t serial;
    tt_texture **textures;              // entry_count definitions, each counted
    int32_t *hashes;
    int32_t entry_count;
    uint32_t reference_count;
};

struct tt_options_rendition {
    int32_t serial;
    uint32_t visibility;                // visibility as set
    uint32_t visible_and_selectable;    // visibility in force (with selection: or the forced word)
    uint32_t visibility_sub[2];
    uint32_t option_flags[3];           // one rendering-option flag word per option group
    uint32_t debug;
    int32_t quantization;
    int32_t technology;
    int32_t hsr_algorithm;
    tt_object_header *texture_matrix;   // the texture matrix attribute in effect (not counted)
    uint32_t locks[RENDITION_LOCK_WORDS]; // word 0: one bit per attribute type; then sub-kinds
    float ambient[3];
    float light_color[3];
    uint32_t selectability[3];
    int32_t heuristics[7];              // related selection limit, two internal limits, four culling values
    int32_t display_lists;
    int32_t further_word;
    int32_t depth_only;                 // RENDITION_YES: draw depth only, without writing colour
    uint16_t anti_alias;
    uint32_t reference_count;
};

struct tt_transform_rendition {
    int32_t serial;
    tt_matrix *complete;                // object to device (counted)
    int32_t projection_mode;            // PROJECTION_MODE_
    uint32_t flags;                     // TRANSFORM_ bits
    int32_t depth_adjustment;           // the depth mode: non-zero, drivers apply the depth range and
                                        // displacement; 0, a depth scale of 0 maps into 65535 units
    int32_t depth_writes_off;           // RENDITION_YES: draw without writing depth
    int32_t hidden_line_dimming;        // RENDITION_YES during the dimmed hidden-line pass
    tt_camera *camera;                  // counted, or null
    intptr_t cached;                    // cleared on clone
    int32_t pixel_rectangle[4];         // left, right, bottom, top; -1, 1, -1, 1 in a new part
    int32_t unframed_rectangle[4];      // the rectangle before a window frame narrowed it
    uint32_t heuristics;
    tt_matrix *modelling;               // object to world (counted)
    tt_matrix *matrices[2];             // two further matrices (counted)
    float near_limit;                   // never below 0.01 in magnitude
    float depth_scale;                  // copied from the display
    float depth_range[2];               // near and far; 0.0 and 1.0 in a new part
    float screen_range[4];
    float face_displacement;            // depth-buffer units
    float general_displacement;
    int16_t stereo_mode;                // STEREO_
    int16_t eye_selection;              // 2: stereo mode 2 when stereo turns on; else 1
    float stereo_separation;
    tt_cutting_planes *cutting_planes;  // counted, or null
    tt_draw_clip_region *clip_region;   // the innermost region (counted), or null
    int32_t further_word;
    int32_t ordered_drawing;            // ORDERED_DRAWING_
    int32_t depth_clamp;                // RENDITION_YES: the depth-keeping modes clamp z to [0, maximum_depth]
    float maximum_depth;                // far end of the device depth range
    uint32_t reference_count;
    int32_t marker_flag;                // non-zero: set up for marker glyphs (face displacement 0)
    int32_t change_key;                 // raised when the part is changed for drawing in place
};

/* The horizontal eye offset of the transform part's stereo mode: minus the
 * separation for the left eye, plus it for the right, else 0. */
inline float stereo_eye_offset(const tt_transform_rendition *transform)
{
    switch (transform->stereo_mode) {
    case STEREO_LEFT_EYE:
        return -transform->stereo_separation;
    case STEREO_RIGHT_EYE:
        return transform->stereo_separation;
    default:
        return 0.0f;
    }
}

/* (key, value) pairs sorted by key. */
struct tt_user_option_pair {
    int32_t key;
    intptr_t value;  // pointer-sized, as the user index values it is folded from
};

struct tt_user_options_rendition {
    tt_user_option_pair *pairs;
    int32_t pair_count;
    int32_t serial;
    uint32_t reference_count;
};

struct tt_effects_rendition {
    int32_t serial;
    float shadow_plane[4];              // the light on its positive side
    float shadow_light[3];
    uint8_t shadow_color[4];            // blue, green, red, alpha 255
    float shadow_opacity;
    int32_t shadow_resolution;
    int32_t shadow_blurring;
    int32_t auto_shadow[2];
    int32_t shadow_stale;               // RENDITION_YES: the automatic shadow must be computed again
    uint32_t transparency_flags;
    int32_t transparency_style;
    int32_t transparency_hsr_algorithm;
    int32_t depth_peeling_layers;
    float depth_peeling_resolution;
    int32_t transparency_deferred;      // RENDITION_YES on geometry deferred for transparency ordering
    int32_t cut_geometry_level;
    float cut_tolerance_world;
    float cut_tolerance;
    int32_t cut_tolerance_percent;
    int32_t cut_match_color;
    float attenuation_hither;
    float attenuation_yon;
    float heuristics[6];
    uint32_t reference_count;
};

struct tt_extent_rendition {
    int32_t serial;
    uint32_t window_color;              // saved when the window was set
    uint32_t window_contrast_color;
    float window_color_rgb[3];
    float window_contrast_rgb[3];
    tt_object_header *image;            // window image (counted), or null
    tt_pixel_block *cached;             // counted, or null
    int32_t pattern;                    // window pattern code
    int32_t transparent;
    float extents[4];                   // left, right, bottom, top, display pixel coordinates
    float visible_extents[4];           // widened by half a pixel; -1, 1, -1, 1 in a new part
    int32_t pixel_extents[4];
    int32_t visible_pixel_extents[4];   // clipped by every enclosing window
    int32_t opaque_rectangle[4];        // pixel extents of the nearest opaque window
    int32_t frame_widths[4];
    float pixel_aspect;                 // 1.0 in a new part
    uint32_t flags;                     // EXTENT_ bits
    void *saved_rendition;              // the window segment's saved-rendition record
    int32_t further_word;
    uint32_t reference_count;
    float shadow_pixel_size;            // world units per simple-shadow pixel; 0 when none set
};

struct tt_spare_rendition {
    int32_t serial;
    int32_t words[RENDITION_SPARE_WORDS];
    uint32_t reference_count;
};

/* ---- the root ---- */

struct tt_net_rendition {
    tt_display *display;                // its rendition serial counter numbers every record made for it
    tt_flags_rendition *flags;
    tt_callback_rendition *callbacks;
    tt_face_rendition *cut_face;
    tt_line_rendition *cut_edge;
    tt_window_rendition *window;
    tt_line_rendition *edge;
    tt_face_rendition *face;
    tt_geometry_rendition *geometry;
    tt_glyph_rendition *glyphs;
    tt_line_rendition *line;
    tt_line_style_rendition *line_styles;
    tt_marker_rendition *marker;
    tt_options_rendition *options;
    tt_text_rendition *text;
    tt_texture_rendition *textures;
    tt_transform_rendition *transform;
    tt_user_options_rendition *user_options;
    tt_marker_rendition *vertex;
    tt_effects_rendition *effects;
    tt_extent_rendition *extent;
    tt_spare_rendition *spare;
    int32_t serial;
    uint32_t reference_count;
};

/* The number of part pointers of a root. */
constexpr int RENDITION_PART_COUNT = 21;

/* ---- serials ---- */

/* The next value of the display's rendition serial counter (incremented
 * before use, so serials on one display strictly increase). */
int32_t next_rendition_serial(tt_display *display);

/* ---- roots ---- */

/* A new root for the display with count 1, every part freshly made with
 * count 1 and its own serial: one line-type part for the line, edge and
 * cut-edge slots (count 3), one face-type part for the face and cut-face
 * slots (count 2), one marker-type part for the marker and vertex slots
 * (count 2), one material record held by the face part as front and back,
 * by the line-type, text and marker-type parts (count 5), one identity
 * matrix record referenced four times by the transform part. Defaults:
 * material opacity 1.0; image tint 1, 1, 1; projection mode 3; depth range
 * 0 to 1; window pixel rectangles and extents -1, 1, -1, 1; pixel aspect
 * 1.0; the display's depth scale; a fresh zero text font attribute (type
 * 26) with count 1. The caller owns the root. */
tt_net_rendition *new_display_rendition(tt_display *display);

/* A new root with count 1 and a fresh serial that shares every part of
 * `rendition` (each part's count raised by one). `rendition` is unchanged. */
tt_net_rendition *clone_net_rendition(tt_net_rendition *rendition);

/* Drops one reference of the root; at 0 drops one reference of each of its
 * 21 parts (one per slot, so a part in three slots loses three) and frees
 * the root. A part whose count reaches 0 is freed with what it holds.
 * Null does nothing. */
void free_net_rendition(tt_net_rendition *rendition);

/* ---- modifiers ----
 * Each answers a rendition in which the named part may be written: the
 * given root when its count is 1, else a clone (whose count the caller
 * then owns; the given root loses nothing); in the result the part is the
 * given one when its count is 1, else a clone of it with a fresh serial
 * (the old part's count lowered by one). The line, edge, marker and vertex
 * modifiers make the part's material writable the same way;
 * modify_face_rendition makes front and back writable: one material in
 * both slots is cloned only when its count is above 2 (the clone then
 * takes count 2 and both slots, the old one loses 2), otherwise each is
 * cloned when its count is above 1. The cut-face and cut-edge modifiers
 * leave the materials shared. The caller replaces its pointer with the
 * result and never writes through the pointer it passed in. */
tt_net_rendition *modify_face_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_cut_face_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_line_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_edge_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_cut_edge_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_marker_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_vertex_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_text_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_options_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_geometry_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_effects_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_window_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_extent_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_glyph_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_line_style_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_callback_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_user_options_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_transform_rendition(tt_net_rendition *rendition);
tt_net_rendition *modify_flags_rendition(tt_net_rendition *rendition);

/* ---- part clones ----
 * Each answers a copy of `record` with count 1 and a fresh serial from the
 * rendition's display; `record` keeps its count (the caller lowers it when
 * the copy replaces it). What a copy shares (one more count each) and what
 * it copies deep:
 *   face: shares front and back (one raise each), light list, cached block,
 *     user pattern;
 *   line type: shares material, light list, line style; the cached face
 *     part and both cached line parts are absent in the copy;
 *   marker type: shares material, light list, glyph; no cached line parts;
 *   text: shares material, text font attribute, cached line part;
 *   window: shares colour map, window image, line-type part, hidden-line
 *     pattern; the condition bits are copied;
 *   extent: shares window image and cached block;
 *   transform: shares the four matrices, camera, cutting planes and the
 *     first clip region; the cached word is 0;
 *   glyphs, line styles: share every definition and the solid style; the
 *     arrays are copied;
 *   textures: the arrays are copied, each entry counted once more;
 *   user options, colour map: the array is copied;
 *   material: shares the six textures; the colour-specification items are
 *     copied one by one, each texture counted once more, each name copied;
 *   options, geometry, effects, callbacks, spare, flags: plain copies;
 *   cutting planes: the three lists copied set by set and plane by plane,
 *     the sizes and the plane counter copied.
 * `rendition` supplies the display; it is not changed. */
tt_face_rendition *clone_face_rendition(tt_net_rendition *rendition, const tt_face_rendition *record);
tt_line_rendition *clone_line_rendition(tt_net_rendition *rendition, const tt_line_rendition *record);
tt_marker_rendition *clone_marker_rendition(tt_net_rendition *rendition, const tt_marker_rendition *record);
tt_text_rendition *clone_text_rendition(tt_net_rendition *rendition, const tt_text_rendition *record);
tt_options_rendition *clone_options_rendition(tt_net_rendition *rendition, const tt_options_rendition *record);
tt_geometry_rendition *clone_geometry_rendition(tt_net_rendition *rendition, const tt_geometry_rendition *record);
tt_effects_rendition *clone_effects_rendition(tt_net_rendition *rendition, const tt_effects_rendition *record);
tt_window_rendition *clone_window_rendition(tt_net_rendition *rendition, const tt_window_rendition *record);
tt_extent_rendition *clone_extent_rendition(tt_net_rendition *rendition, const tt_extent_rendition *record);
tt_glyph_rendition *clone_glyph_rendition(tt_net_rendition *rendition, const tt_glyph_rendition *record);
tt_line_style_rendition *clone_line_style_rendition(tt_net_rendition *rendition,
                                                    const tt_line_style_rendition *record);
tt_texture_rendition *clone_texture_rendition(tt_net_rendition *rendition, const tt_texture_rendition *record);
tt_callback_rendition *clone_callback_rendition(tt_net_rendition *rendition, const tt_callback_rendition *record);
tt_user_options_rendition *clone_user_options_rendition(tt_net_rendition *rendition,
                                                        const tt_user_options_rendition *record);
tt_transform_rendition *clone_transform_rendition(tt_net_rendition *rendition, const tt_transform_rendition *record);
tt_flags_rendition *clone_flags_rendition(tt_net_rendition *rendition, const tt_flags_rendition *record);
tt_spare_rendition *clone_spare_rendition(tt_net_rendition *rendition, const tt_spare_rendition *record);
tt_material_rendition *clone_material_rendition(tt_net_rendition *rendition, const tt_material_rendition *record);
tt_color_map_rendition *clone_color_map_rendition(tt_net_rendition *rendition,
                                                  const tt_color_map_rendition *record);
tt_cutting_planes *clone_cutting_planes(tt_net_rendition *rendition, const tt_cutting_planes *record);

/* ---- part releases ----
 * Each frees a record whose count the caller has seen reach 0, with one
 * reference dropped on everything it holds (and those freed in turn at
 * 0). The release_ forms drop one reference and free at 0; null does
 * nothing. */
void free_face_rendition(tt_face_rendition *part);
void free_line_rendition(tt_line_rendition *part);
void free_marker_rendition(tt_marker_rendition *part);
void free_text_rendition(tt_text_rendition *part);
void free_window_rendition(tt_window_rendition *part);
void free_transform_rendition(tt_transform_rendition *part);
void free_pixel_rendition(tt_extent_rendition *part);
void free_glyph_list_rendition(tt_glyph_rendition *part);
void free_line_style_list_rendition(tt_line_style_rendition *part);
void free_pair_array_part(tt_texture_rendition *part);
void free_pair_list_part(tt_user_options_rendition *part);
void free_index_array_part(tt_color_map_rendition *part);
void free_material_rendition(tt_material_rendition *material);

void release_face_rendition(tt_face_rendition *part);
void release_line_rendition(tt_line_rendition *part);
void release_marker_rendition(tt_marker_rendition *part);
void release_material_rendition(tt_material_rendition *material);

/* ---- definitions held by reference ----
 * Glyph definitions are counted by the glyph code: the two slots start as
 * its retain and release routines. While they are null, glyph references
 * in renditions are carried uncounted. */
struct tt_rendition_glyph_hooks {
    void (*retain)(tt_glyph *glyph);
    void (*release)(tt_glyph *glyph);  // drops one reference, freeing at 0
};
/* Installs the glyph hooks (null empties them); answers the ones replaced. */
tt_rendition_glyph_hooks set_rendition_glyph_hooks(const tt_rendition_glyph_hooks *hooks);

/* ---- compile-time checks of the word lists ---- */
namespace net_rendition_words_check {
#define TT_RENDITION_WORD_VALUE(name, value) value,
constexpr uint32_t transform_flags[] = {TT_TRANSFORM_FLAGS(TT_RENDITION_WORD_VALUE)};
constexpr uint32_t extent_flags[] = {TT_EXTENT_FLAGS(TT_RENDITION_WORD_VALUE)};
#undef TT_RENDITION_WORD_VALUE
static_assert(word_checks::single_distinct_bits(transform_flags), "each transform flag is one bit with one name");
static_assert(word_checks::single_distinct_bits(extent_flags), "each extent flag is one bit with one name");
static_assert(sizeof transform_flags / sizeof transform_flags[0] == 19, "transform flags: update the users");
static_assert(sizeof extent_flags / sizeof extent_flags[0] == 5, "extent flags: update the users");
} // namespace net_rendition_words_check
