/*
 * view_folding.h - folding the attributes that set the view into a net
 * rendition: camera, modelling matrix, handedness, window, window frame,
 * window pattern, clip region, driver and driver options; and, from
 * rendering_option_folding.cpp, the rendering options with their "mask
 * transform".
 *
 * Each fold takes the rendition and the attribute record and answers the
 * rendition to use from then on: the one passed in when nothing differs,
 * or one whose parts were made writable through the copy-on-write
 * modifiers of update/net_rendition.h (a new root of count 1 that the
 * caller then owns, when the given root was shared). Every write is
 * preceded by a comparison, so folding values equal to the current ones
 * allocates nothing. The attribute folding loop calls these for
 * attributes whose lock bit is clear.
 *
 * The complete matrix of the transform part goes from object space to
 * normalised window coordinates, or, in device mode (a window under a
 * camera), to device pixels; folds that change what it is made of read it
 * out and load it again through update/device_projection.h.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_net_rendition;
struct tt_camera;
struct tt_matrix;
struct tt_light_list;
struct tt_window_region;
struct tt_rendering_options;

/* ---- camera and matrices ---- */

/* Folds a camera (type 10). The eye offset is the stereo separation of
 * the transform part's stereo mode (minus for the left eye, plus for the
 * right) for a perspective camera on a display that can do stereo or
 * folds its ancestors, else 0. A camera whose position is its target
 * changes nothing. Otherwise the transform part refers to the camera
 * (counted), takes its near limit (its magnitude; 0.01 for 0), its matrix
 * (after the modelling matrix when one is in effect) and a projection
 * mode that follows the camera (orthographic 3 or 0, perspective 5 or 4,
 * the depth-writing forms kept; modes 1 and 2 a driver set are left);
 * a percentage cut-geometry tolerance follows a changed field; local
 * cutting planes that wait to be transformed are transformed; when the
 * camera moved, the light lists are rebuilt for it (copy_camera_light_list,
 * parts that shared a list keep sharing the new one); and the parts whose
 * sizes are in object or world units forget the pixel sizes they cached. */
tt_net_rendition *rendition_apply_camera(tt_net_rendition *rendition, tt_camera *camera);

/* Fills `new_list` (made by the caller, count 1) with a copy of every
 * entry of `list` (point arrays copied), each pushed on the front, so the
 * new list holds the entries in reverse order; each copy's half vector is
 * set again for the camera's view direction. The list's distant-light word
 * and scale are copied. `list` is not changed. */
void copy_camera_light_list(const tt_light_list *list, const tt_camera *camera, tt_light_list *new_list);

/* The light lists of the face, edge, marker and vertex parts copied
 * afresh for the camera (new serials, so that colours lit against the old
 * lists are computed again; parts that shared a list share its copy; the
 * entries keep their order). Answers the rendition given when its parts
 * could be written in place, else a new root the caller owns beside it. */
tt_net_rendition *rebuild_light_lists(tt_net_rendition *rendition, const tt_camera *camera);

/* Folds a modelling matrix attribute (type 24) or any record carrying a
 * modelling matrix record. A matrix with flags 0 (the identity) changes
 * nothing. Otherwise the complete and the modelling matrix each become
 * matrix x current (the attribute's matrix applies to points first), in
 * place when the part holds the record alone, else in a new record; the
 * modelling record takes the display's next serial; the transform flags
 * gain TRANSFORM_OUT_OF_PLANE for a matrix that leaves z = 0, and
 * TRANSFORM_MODELLING, and lose TRANSFORM_MATRICES_CHANGED. */
tt_net_rendition *rendition_apply_modelling_matrix(tt_net_rendition *rendition, const tt_object_header *attribute);

/* The same with a bare matrix record (the mask transforms use it). */
tt_net_rendition *rendition_apply_modelling_record(tt_net_rendition *rendition, const tt_matrix *matrix);

/* Folds a handedness attribute (type 17: 0 right, 1 left). When it
 * differs from TRANSFORM_RIGHT_HANDED, the flag is toggled with the
 * complete matrix read out before and loaded again after (the device
 * mapping mirrors x), local cutting planes waiting to be transformed are
 * transformed, and the first window-space clip region is mirrored about
 * the middle of the pixel extents (a shared region, and every shared one
 * before it in the chain, is copied first; the mirrored region's edge
 * planes are dropped, to be built again). */
tt_net_rendition *rendition_apply_handedness(const tt_object_header *attribute, tt_net_rendition *rendition);

/* ---- windows ---- */

/* Folds a window (type 8): the extent part takes the window part's image,
 * pattern and colours, its flags (framed, reaching outside the parent,
 * the parent's cleared bit), and extents mapped from the parent's
 * (centre + half size x the window's edges). Unless the display folds its
 * ancestors: pixel extents rounded inwards (a left or bottom edge up from
 * .501, a right or top edge down at .5; never inverted), moved off the
 * parent's frame when the parent is framed and the window is not, visible
 * pixel extents clipped to the parent's, frame widths 0, the window's
 * aspect (height over width times the display's pixel aspect); device mode
 * under a camera with the matrix loaded again, the saved-rendition record
 * dropped, an automatic shadow marked stale and the near limit taken from
 * the camera again. Then flag word 1 gains RENDITION_WINDOW_SET and a text
 * part sized in object, window or world units is made anew. */
tt_net_rendition *rendition_apply_window(tt_net_rendition *rendition, const tt_object_header *attribute);

/* The window fold for a given region in the parent's coordinates. */
tt_net_rendition *rendition_apply_window_region(tt_net_rendition *rendition, const tt_window_region &region);

/* Folds a window frame (type 6): a non-zero value sets, zero clears, the
 * window part's WINDOW_DRAW_FRAME (only when it changes). */
tt_net_rendition *rendition_apply_window_frame(tt_net_rendition *rendition, const tt_object_header *attribute);

/* Folds a window pattern (type 7) that differs from the window part's
 * pattern code: "blend" (WINDOW_PATTERN_BLEND) makes the window
 * transparent and keeps the code; any other pattern makes it opaque and
 * becomes the code. */
tt_net_rendition *rendition_apply_window_pattern(tt_net_rendition *rendition, const tt_object_header *attribute);

/* Folds a clip region (type 11) of at least one point: its points taken
 * to device pixels (world-space regions through the camera-to-device
 * matrix, built when missing; window-space regions, and world-space ones
 * without a camera, from -1..1 onto the pixel extents) become a new
 * draw-side region in front of the transform part's chain, holding the
 * attribute. Up to CLIP_REGION_LOCAL_POINTS points are transformed in a
 * buffer on the stack, more in a pool buffer freed at once. A region of
 * no points folds nothing. */
constexpr int32_t CLIP_REGION_LOCAL_POINTS = 32;
tt_net_rendition *rendition_apply_clip_region(tt_net_rendition *rendition, const tt_object_header *attribute);

/* Whether a draw-side clip region came from a world-space clip region. */
struct tt_draw_clip_region;
bool clip_region_in_world_space(const tt_draw_clip_region *region);

/* Folds a driver attribute (type 12): the full window (-1, 1, -1, 1) as
 * rendition_apply_window_region, RENDITION_WINDOW_SET included. */
tt_net_rendition *rendition_apply_driver(tt_net_rendition *rendition, const tt_object_header *attribute);

/* Folds driver options (type 13), only while the display folds its
 * ancestors: the record is applied to the display
 * (apply_driver_options_to_display); when that changed the display's
 * colour state (forced black-and-white or greyscale), every colour of the
 * rendition is resolved again without locks. */
tt_net_rendition *rendition_apply_driver_options(tt_net_rendition *rendition, const tt_object_header *attribute);

/* ---- rendering options (rendering_option_folding.cpp) ---- */

/* Folds a rendering options attribute (type 1): every option the
 * attribute names whose value differs from the rendition's, into the
 * part that holds it (flag words, displacements in depth units, join
 * cutoff, display lists, NURBS curve and tessellation values, geometry
 * options, cut geometry, simple shadow, depth and screen range, image
 * scale and tint, attenuation, debug, quantization, technology, software
 * frame buffer, hidden-line options, level of detail, the hidden-surface
 * algorithm, anti-aliasing, transparency, stereo). A change of the
 * hidden-line options under a hidden-line algorithm (or on a display that
 * asks for it) sets state->resolve_colors, so that the list's end
 * resolves the colours; `state` may be null. The attribute locks and
 * "mask transform" are the definitions pass's. */
struct tt_fold_state;
tt_net_rendition *rendition_apply_rendering_options(tt_net_rendition *rendition, const tt_object_header *attribute,
                                                   tt_fold_state *state);

/* A displacement of the rendering options in depth-buffer units: d x
 * (s / 2^b) for a display with b depth bits (b not 0) and depth scale s,
 * else d. */
float displacement_in_depth_units(const tt_net_rendition *rendition, float displacement);

/* The "mask transform" of a rendering options attribute, in the
 * definitions pass (the attribute turns it on with a non-zero mask): the
 * modelling matrix and camera parts the mask names are taken out of the
 * transform (as the net modelling matrix does). Sets *scale_at_end when
 * the fixed-size scaling of a perspective camera is due after the list.
 * Answers the rendition to use. */
tt_net_rendition *rendition_apply_mask_transform(tt_net_rendition *rendition, const tt_object_header *attribute,
                                                 bool *scale_at_end);

/* The fixed-size scaling at the end of a list whose mask transform asked
 * for it: a uniform scale by the depth of the modelling origin along the
 * camera's view over the eye-to-target distance, when it exceeds the near
 * limit, so that the object keeps its size on the screen. */
tt_net_rendition *rendition_finish_mask_transform(tt_net_rendition *rendition);
