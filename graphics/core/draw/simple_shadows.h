/*
 * simple_shadows.h - the soft shadow a segment casts on a plane by a
 * directional light ("simple shadow" rendering option): the record kept in
 * the segment's driver cache, the geometry of the shadow's quad and of the
 * camera that draws the shadow image, the blur of the coverage image, and
 * the decision whether a segment's shadow is drawn.
 */
#pragma once

#include <cstdint>

struct tt_image;
struct tt_texture;
struct tt_net_rendition;
struct tt_bounding;
struct tt_display;

/* The side of the image every shadow is first drawn into. */
constexpr int32_t SHADOW_DRAWING_SIDE = 1024;

struct tt_simple_shadow {
    tt_image *image;             // the shadow image (counted): square, side a power of two, format 7
    tt_texture *texture;         // made from the image (counted)
    float points[5][3];          // the quad's corners in strip order, then its centre, on the plane
    tt_net_rendition *owner;     // the shadowed segment's rendition while its image is drawn
    float texture_scale[2];      // fraction of the image's half size the quad covers (u, v)
    float pixel_size;            // world units per image pixel
    int32_t generated;           // non-zero: the image is valid
    int32_t walked;              // -1 when the camera walk ran to its end
    int32_t covered;             // -1 when the image has covered pixels after the blur
    int32_t placed;              // -1 when the quad is in place
};

/* A zeroed record. */
tt_simple_shadow *new_simple_shadow();

/* Releases the record's image and texture and frees it. Null does nothing. */
void free_simple_shadow(tt_simple_shadow *shadow);

/* The camera and quad of a shadow: what the shadow camera walk works out
 * before it draws. */
struct tt_shadow_frame {
    float target[3];             // T: the subtree's centre
    float centre[3];             // P: T carried along the light onto the plane
    float x_axis[3];             // X
    float y_axis[3];             // Y: the camera's up vector
    float q_axis[3];             // Q: the quad's second direction (Y, or (X x n) / k)
    float half_extents[2];       // h along X, w along Q
    float half_field;            // o
    int32_t side;                // the image side
};

/* Works out the frame for a plane (a, b, c, d), the direction towards the
 * light, the number of blur passes, the window's shadow pixel size (0:
 * none) and the subtree's bounds (`cuboid` and `sphere`, either may be
 * null when not computed). Fills the record's five points and texture
 * scales. Answers false, the record untouched, when the light lies within
 * 0.01 of the plane or the bound it needs is missing. */
bool compute_shadow_frame(const float plane[4], const float light[3], int32_t blurring, float pixel_size,
                          const tt_bounding *cuboid, const tt_bounding *sphere, tt_simple_shadow *record,
                          tt_shadow_frame *frame);

/* The world size of one image pixel: the subtree's extent across the light
 * over the usable pixels of an image of `image_side` (its resolution when
 * there is no image) less 4 per blur pass, at least 8. 0 when the bound
 * is missing or the light lies in the plane. */
float measure_shadow_pixel_size(const float plane[4], const float light[3], int32_t image_side, int32_t blurring,
                                const tt_bounding *cuboid, const tt_bounding *sphere);

/* Turns a drawn image (format 7: blue, green, red, alpha) into the white
 * shadow texture: alpha := the old green byte, then `blurring` passes of
 * the 5 x 5 binomial filter, then a 2-pixel transparent margin. -1 when
 * some pixel is covered; 0 when none is, or when the display's update is
 * interrupted (`display` may be null: no interrupt checks). */
int32_t blur_shadow_pixels(tt_image *image, int32_t blurring, tt_display *display);

/* The same with the blur passes and display of a rendition. */
int32_t blur_shadow_image(tt_image *image, tt_net_rendition *rendition);

/* Whether a segment's shadow is drawn after its subtree: "on" in force
 * (an enclosing "on" for a segment that asks with "auto"), no replay of
 * deferred windows (pass word not negative), a geometry redraw (change
 * word 0x2), a hidden-surface algorithm besides hidden lines alone, and
 * faces that are visible or callbacks in the subtree. */
bool simple_shadow_drawn(const tt_net_rendition *rendition, int32_t pass_word, uint32_t change_word,
                         uint32_t contains);

/* The quad's strip data: the four corners (12 floats) and per-vertex
 * (u, v, w) texture parameters (12 floats): (0,0,0) (1,0,0) (0,1,0)
 * (1,1,0), u mirrored for a left-handed transform, and each of u and v
 * narrowed about 0.5 by its texture scale when that is not 1. */
void shadow_quad_vertices(const tt_simple_shadow *shadow, bool left_handed, float points[12], float parameters[12]);

/* Moves the five points of the quad so that its centre is the subtree's
 * centre `target` carried along the light onto the plane; placed := -1.
 * False, nothing moved, when the light lies within 0.01 of the plane. */
bool place_shadow_quad(tt_simple_shadow *shadow, const float plane[4], const float light[3], const float target[3]);

/* ---- the shadow steps of the segment walk, and the shadow image ---- */

struct tt_segment;

/* The set-up of a segment's shadow, run by the segment walk after it has
 * taken the request word off the subtree's rendition: makes the segment's
 * driver cache and shadow record when missing, decides whether the shadow
 * is drawn after the subtree (`pass_word`: the passes in force), forgets
 * what a moved or changed subtree makes stale, and measures the pixel size
 * the window keeps for its shadows. Answers whether the shadow is drawn. */
bool set_up_simple_shadow(tt_net_rendition *rendition, tt_segment *segment, int32_t pass_word);

/* The walk's invalidation of a segment's shadow image (a transformed
 * subtree, a moved one under cutting planes, or the segment's own shadow
 * change): the image goes and is drawn again. Nothing while a shadow image
 * is being drawn, or for a segment without a record. */
void invalidate_simple_shadow(tt_net_rendition *rendition, tt_segment *segment);

/* Draws the segment's shadow quad after its subtree: the image is drawn
 * first when it is not valid, the quad moved when the subtree moved. */
void draw_simple_shadow(tt_net_rendition *rendition, tt_segment *segment);

/* Draws the shadow image of the segment's subtree through the display's
 * private OpenGL image display (made on first use; a display whose shadow
 * display failed to start draws no shadows), copies it into the record's
 * image, blurs it and makes the record's texture. */
void generate_simple_shadow(tt_net_rendition *rendition, tt_segment *segment);

/* Moves the record's quad to the subtree's present position. */
void place_simple_shadow(tt_segment *segment, tt_net_rendition *rendition);

/* Sets the record's pixel size from the subtree's bounds. */
void measure_simple_shadow(tt_segment *segment, tt_net_rendition *rendition);

/* Fills the shadow record's release slot (update/cache_release.h). Run
 * once by a static registration. */
void init_simple_shadow_hooks();
